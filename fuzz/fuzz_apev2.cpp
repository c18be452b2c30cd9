// The APE tag reader takes the end of any file: any bytes must load, and a tag we render must load back
// with the same items.
#include "formats/apev2/APEv2Tag.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TAPEv2Tag tag;
    if (tag.LoadFromStream(buffer) != 0)
        return 0;
    for (int i = 0; i < tag.FrameCount(); ++i) {
        QByteArray picture;
        TAPEv2PictureFormat format;
        QString description;
        tag.GetPictureFromFrame(i, picture, format, description);
        QStringList list;
        tag.Frames[size_t(i)]->GetAsList(list);
    }
    QByteArray rendered = QByteArray("audio") + tag.Render();
    QBuffer again(&rendered);
    again.open(QIODevice::ReadOnly);
    TAPEv2Tag back;
    if (back.LoadFromStream(again) != 0 || back.FrameCount() != tag.FrameCount())
        std::abort();
    return 0;
}
