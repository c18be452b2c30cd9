// Decoding and encoding the strings of ID3v2 frames.
#include "formats/id3v2/ID3v2Text.h"

#include "platform/CodePage.h"

QString DecodeID3String(uint8_t encoding, const char* data, qsizetype size, qsizetype& pos, bool& bigEndian)
{
    if (pos >= size) {
        pos = size;
        return {};
    }
    if (encoding == 1 || encoding == 2) {
        if (encoding == 2)
            bigEndian = true;
        if (pos + 1 < size) {
            const uint8_t a = uint8_t(data[pos]), b = uint8_t(data[pos + 1]);
            if (a == 0xFF && b == 0xFE) {
                bigEndian = false;
                pos += 2;
            } else if (a == 0xFE && b == 0xFF) {
                bigEndian = true;
                pos += 2;
            }
        }
        QString out;
        while (pos + 1 < size) {
            const uint8_t a = uint8_t(data[pos]), b = uint8_t(data[pos + 1]);
            pos += 2;
            const char16_t unit = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
            if (unit == 0)
                return out;
            out.append(QChar(unit));
        }
        pos = size;  // an odd last byte belongs to no character
        return out;
    }
    const qsizetype from = pos;
    while (pos < size && data[pos] != 0)
        ++pos;
    const qsizetype length = pos - from;
    if (pos < size)
        ++pos;
    if (encoding == 3)
        return QString::fromUtf8(data + from, length);
    return AnsiToUnicode(data + from, length);
}

QString DecodeID3TextValues(uint8_t encoding, const char* data, qsizetype size, qsizetype pos, bool nativeText)
{
    if (encoding == 3 && nativeText)
        encoding = 0;
    QString out;
    bool big = encoding == 2;
    bool first = true;
    while (pos < size) {
        const QString value = DecodeID3String(encoding, data, size, pos, big);
        if (!first)
            out += QStringLiteral("\r\n");
        out += value;
        first = false;
    }
    return out;
}

QByteArray Utf16LE(const QString& text, bool terminate)
{
    QByteArray out;
    out.reserve(text.size() * 2 + 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    if (terminate)
        out.append(2, '\0');
    return out;
}

QByteArray Utf16WithMark(const QString& text, bool terminate)
{
    return QByteArray("\xFF\xFE", 2) + Utf16LE(text, terminate);
}
