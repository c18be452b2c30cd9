// ID3v2 tags come from any file a user opens: any bytes must load without harm, every frame must decode,
// and a loaded tag must serialise and load back with the same frames.
#include "formats/id3v2/ID3v2Tag.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    {
        // The listing's read steps through the bytes on its own; it must be as safe as the whole read.
        TID3v2Tag listing;
        listing.LoadFromStream(buffer, TPictureData::Skip);
        for (int i = 0; i < listing.FrameCount(); ++i)
            listing.GetUnicodeText(i);
        buffer.seek(0);
    }
    TID3v2Tag tag;
    if (tag.LoadFromStream(buffer) != 0)
        return 0;
    for (int i = 0; i < tag.FrameCount(); ++i) {
        TLanguageID language;
        QString description;
        QByteArray picture, mime, email;
        QStringList list;
        int type = 0;
        uint8_t rating = 0, version = 0;
        uint32_t counter = 0, channels = 0;
        tag.GetUnicodeText(i);
        tag.GetUnicodeContent(i, language, description);
        tag.GetUnicodeCoverPictureStream(i, picture, mime, description, type);
        tag.GetUnicodeUserDefinedURLLink(i, description);
        tag.GetUnicodeUserDefinedTextInformationMultiple(i, description, list);
        tag.GetUnicodeListFrame(i, list);
        tag.GetTime(i);
        tag.GetPopularimeter(i, email, rating, counter);
        tag.GetUFID(i, email);
        tag.GetSEBR(i);
        tag.GetAlbumColors(i, counter, channels);
    }
    tag.CalculateTagCRC32();
    TID3v2Tag copy;
    copy.Assign(tag);
    copy.RemoveUnsynchronisationOnAllFrames();
    copy.DeCompressAllFrames();
    if (copy.FrameCount() > 0) {
        uint8_t version = 0;
        uint32_t channels = 0;
        copy.GetSampleCache(0, true, version, channels);
    }

    const QByteArray written = tag.Serialise(16);
    if (written.isEmpty())
        return 0;
    QByteArray again = written;
    QBuffer second(&again);
    second.open(QIODevice::ReadOnly);
    TID3v2Tag reread;
    if (reread.LoadFromStream(second) != 0)
        std::abort();
    int writable = 0;
    for (int i = 0; i < tag.FrameCount(); ++i)
        if (ValidFrameID(tag.Frame(i).ID) && !tag.Frame(i).Stream.isEmpty())
            ++writable;
    if (reread.FrameCount() != writable)
        std::abort();
    return 0;
}
