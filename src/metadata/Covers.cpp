// The cover of a file among its pictures: the first front cover, else the first picture.
#include "metadata/Covers.h"

#include "metadata/CoverPicture.h"
#include "metadata/Pictures.h"
#include "metadata/SongIO.h"

#include <vector>

bool ReadCover(const QString& fileName)
{
    std::vector<TTagPicture> pictures;
    if (!ReadPictures(fileName, pictures))
        return false;
    const int cover = FrontCoverIndex(pictures);
    // A picture that does not decode (a GIF, a damaged JPEG) counts as no cover.
    return cover >= 0 && CoverPicture().LoadFromBytes(pictures[size_t(cover)].Data);
}

bool WriteCover(const QString& fileName)
{
    SetLastWriteError(QString());
    const QByteArray bytes = CoverPicture().Bytes();
    // An empty picture would be stored as a cover of no bytes.
    if (bytes.isEmpty())
        return false;
    const QByteArray mime = CoverPicture().MimeType();
    // A front cover is replaced, keeping its description; without one, the new cover comes first and the
    // pictures of other types (a back cover shown so far) stay.
    return EditPictures(fileName, [&](std::vector<TTagPicture>& pictures) {
        for (TTagPicture& picture : pictures)
            if (picture.Type == ptFrontCover) {
                picture.MimeType = mime;
                picture.Data = bytes;
                return;
            }
        pictures.insert(pictures.begin(), TTagPicture{ptFrontCover, mime, QString(), bytes});
    });
}

bool DeleteCover(const QString& fileName)
{
    SetLastWriteError(QString());
    return EditPictures(fileName, [](std::vector<TTagPicture>& pictures) {
        for (size_t i = 0; i < pictures.size(); ++i)
            if (pictures[i].Type == ptFrontCover) {
                pictures.erase(pictures.begin() + qsizetype(i));
                return;
            }
    });
}
