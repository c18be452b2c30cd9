// FLAC and Ogg FLAC metadata from any bytes: loading gives a status code, never a crash or a hang, and
// whatever loaded can be turned back into blocks.
#include "formats/flac/FlacTag.h"

#include <QBuffer>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    {
        TFlacTag listing;   // the listing's read, with its own steps through the bytes
        listing.LoadFromStream(buffer, TPictureData::Skip);
        for (int i = 0; i < listing.Count(); ++i)
            listing.Tag(i)->GetAsText();
        buffer.seek(0);
    }
    TFlacTag tag;
    tag.LoadFromStream(buffer);
    for (int i = 0; i < tag.Count(); ++i)
        tag.Tag(i)->GetAsText();
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    for (int i = 0; i < tag.CoverArtCount(); ++i)
        tag.GetCoverArt(i, picture, info);
    tag.CalculateTagSize(true);
    tag.Duration();
    tag.Bitrate();
    tag.Ratio();
    return 0;
}
