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
        // Find the terminator first, then convert in one pass into a string of the right size.
        const qsizetype from = pos;
        qsizetype end = from;
        while (end + 1 < size && (data[end] != 0 || data[end + 1] != 0))
            end += 2;
        QString out(qsizetype((end - from) / 2), Qt::Uninitialized);
        char16_t* units = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = from, k = 0; i < end; i += 2, ++k) {
            const uint8_t a = uint8_t(data[i]), b = uint8_t(data[i + 1]);
            units[k] = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
        }
        // Past the terminator; an odd last byte belongs to no character.
        pos = end + 1 < size ? end + 2 : size;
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
    return TagAnsiToUnicode(data + from, length);
}

QStringList DecodeID3TextValueList(uint8_t encoding, const char* data, qsizetype size, qsizetype pos, bool nativeText)
{
    if (encoding == 3 && nativeText)
        encoding = 0;
    QStringList out;
    bool big = encoding == 2;
    while (pos < size)
        out << DecodeID3String(encoding, data, size, pos, big);
    return out;
}

QString DecodeID3TextValues(uint8_t encoding, const char* data, qsizetype size, qsizetype pos, bool nativeText)
{
    const QStringList values = DecodeID3TextValueList(encoding, data, size, pos, nativeText);
    return values.size() == 1 ? values.front() : values.join(QStringLiteral("\r\n"));
}

QByteArray Utf16LE(const QString& text, bool terminate)
{
    QByteArray out(text.size() * 2 + (terminate ? 2 : 0), '\0');
    char* d = out.data();
    for (const QChar c : text) {
        *d++ = char(c.unicode() & 0xFF);
        *d++ = char(c.unicode() >> 8);
    }
    return out;
}

QByteArray Utf16WithMark(const QString& text, bool terminate)
{
    return QByteArray("\xFF\xFE", 2) + Utf16LE(text, terminate);
}
