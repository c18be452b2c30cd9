#include "metadata/Covers.h"

#include "metadata/CoverPicture.h"
#include "metadata/SongIO.h"

bool ReadCover(const QString& fileName)
{
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format || !format->ReadCover)
        return false;
    const QByteArray jpeg = format->ReadCover(fileName);
    return !jpeg.isEmpty() && CoverPicture().LoadFromJpeg(jpeg);
}

namespace {

bool WriteOrDeleteCover(const QString& fileName, bool remove)
{
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format || !format->WriteCover)
        return false;
    // The picture is encoded first, also when deleting.
    const QByteArray jpeg = CoverPicture().JpegBytes();
    if (!remove && jpeg.isEmpty())
        return false;
    return format->WriteCover(fileName, jpeg, remove);
}

}  // namespace

bool WriteCover(const QString& fileName) { return WriteOrDeleteCover(fileName, false); }

bool DeleteCover(const QString& fileName) { return WriteOrDeleteCover(fileName, true); }
