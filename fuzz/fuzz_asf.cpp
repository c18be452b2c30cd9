// The ASF header walk and our header model take whole files from anywhere: any bytes must read without
// harm, and a header we render must parse again with the same attributes.
#include "formats/toolkit/ByteOrder.h"
#include "formats/wma/WMATagIO.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TWMAProperty property;
    QString why;
    if (!ReadWMAPropertyFromDevice(buffer, property, &why) && why.isEmpty())
        std::abort();   // every refusal says why
    QByteArray whole;
    ReadAsfHeader(buffer, whole);
    if (whole.size() > kMaxAsfHeaderSize)
        std::abort();

    if (bytes.size() >= 30) {
        const uint64_t headerSize = Bytes::LE64(bytes.constData() + 16);
        TAsfHeader header;
        if (headerSize <= uint64_t(bytes.size()) && header.Parse(bytes.left(qsizetype(headerSize)))) {
            for (const TAsfAttribute& a : header.Attributes()) {
                TWMASyncLyrics lyrics;
                if (IsValidSyncLyrics(a, &lyrics))
                    TextToSyncLyrics(SyncLyricsToText(lyrics.Data));
                TWMAPicture picture;
                ParsePictureValue(a.Value, picture);
            }
            SetWMATextAttribute(header, QStringLiteral("Title"), QStringLiteral("fuzz"));
            SetWMATextAttribute(header, QStringLiteral("WM/Genre"), QString());
            TTagsData tags;
            tags.Author = QStringLiteral("fuzz author");
            tags.Album = QString(size % 300, QLatin1Char('a'));
            SetWMATexts(header, tags);
            TAsfHeader back;
            if (!back.Parse(header.Render(0)) || back.Attributes().size() != header.Attributes().size())
                std::abort();
        }
    }
    return 0;
}
