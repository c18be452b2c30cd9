// Ogg Vorbis and Opus comment headers from any bytes: loading gives a status code, never a crash or a
// hang, and whatever loaded can be built back into a comment packet.
#include "formats/ogg/OpusTag.h"

#include <QBuffer>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TOpusTag tag;
    tag.LoadFromStream(buffer);
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    for (int i = 0; i < tag.Count(); ++i) {
        tag.Frames[i].GetAsText();
        tag.GetPictureFromFrame(i, picture, info);
    }
    tag.BuildTag(0);
    tag.AdjustPadding(tag.Info.TagEndPos - tag.Info.SPagePos);
    return 0;
}
