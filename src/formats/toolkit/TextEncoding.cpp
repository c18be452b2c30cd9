#include "formats/toolkit/TextEncoding.h"

#include "platform/CodePage.h"

namespace {

qsizetype FindTerminator(TTextEncoding encoding, const char* data, qsizetype size, qsizetype from)
{
    if (TerminatorSize(encoding) == 1) {
        for (qsizetype i = from; i < size; ++i)
            if (data[i] == 0)
                return i;
        return size;
    }
    for (qsizetype i = from; i + 1 < size; i += 2)
        if (data[i] == 0 && data[i + 1] == 0)
            return i;
    return size;
}

QString Utf16(const char* p, qsizetype bytes, bool bigEndian)
{
    const qsizetype n = bytes / 2;
    QString s(n, Qt::Uninitialized);
    QChar* out = s.data();
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t a = uint8_t(p[2 * i]), b = uint8_t(p[2 * i + 1]);
        out[i] = QChar(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    return s;
}

}   // namespace

QString DecodeText(TTextEncoding encoding, const char* data, qsizetype size)
{
    const qsizetype end = FindTerminator(encoding, data, size, 0);
    switch (encoding) {
    case teAnsi: return AnsiToUnicode(data, end);
    case teUtf8: {
        qsizetype start = 0;
        if (end >= 3 && uint8_t(data[0]) == 0xEF && uint8_t(data[1]) == 0xBB && uint8_t(data[2]) == 0xBF)
            start = 3;
        return QString::fromUtf8(data + start, end - start);
    }
    case teUtf16:
    case teUtf16BE: {
        bool big = encoding == teUtf16BE;
        qsizetype start = 0;
        if (end >= 2) {
            const uint8_t a = uint8_t(data[0]), b = uint8_t(data[1]);
            if (a == 0xFF && b == 0xFE) {
                big = false;
                start = 2;
            } else if (a == 0xFE && b == 0xFF) {
                big = true;
                start = 2;
            }
        }
        return Utf16(data + start, end - start, big);
    }
    }
    return {};
}

QByteArray EncodeText(TTextEncoding encoding, const QString& text, bool terminate)
{
    QByteArray out;
    switch (encoding) {
    case teAnsi: out = UnicodeToAnsi(text); break;
    case teUtf8: out = text.toUtf8(); break;
    case teUtf16:
    case teUtf16BE: {
        const bool big = encoding == teUtf16BE;
        out.reserve(2 + text.size() * 2 + 2);
        if (!big)
            out.append("\xFF\xFE", 2);
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (big) {
                out.append(char(u >> 8));
                out.append(char(u));
            } else {
                out.append(char(u));
                out.append(char(u >> 8));
            }
        }
        break;
    }
    }
    if (terminate)
        out.append(TerminatorSize(encoding), '\0');
    return out;
}

qsizetype SkipText(TTextEncoding encoding, const char* data, qsizetype size, qsizetype from)
{
    const qsizetype end = FindTerminator(encoding, data, size, from);
    return end >= size ? size : end + TerminatorSize(encoding);
}
