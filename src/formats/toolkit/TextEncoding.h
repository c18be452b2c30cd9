// The four text encodings of ID3v2 frames (also used where other formats store 8-bit or UTF-16 text).
#pragma once

#include <QByteArray>
#include <QString>

enum TTextEncoding : uint8_t {
    teAnsi = 0,      // ID3's "ISO-8859-1": here the 8-bit code page of the settings
    teUtf16 = 1,     // UTF-16 with byte-order mark
    teUtf16BE = 2,   // UTF-16 big-endian without mark
    teUtf8 = 3,
};

// Text of Bytes in Encoding, up to the first terminator (one zero byte, or a zero pair on an even
// offset for the UTF-16 forms). A UTF-16 text without mark is read as little-endian.
QString DecodeText(TTextEncoding encoding, const char* data, qsizetype size);
inline QString DecodeText(TTextEncoding encoding, const QByteArray& b)
{
    return DecodeText(encoding, b.constData(), b.size());
}
// Text in Encoding; UTF-16 gets the little-endian mark FF FE. With Terminate, the terminator follows.
QByteArray EncodeText(TTextEncoding encoding, const QString& text, bool terminate = false);
// Offset just past the terminator that ends the text starting at From, or Size when there is none.
qsizetype SkipText(TTextEncoding encoding, const char* data, qsizetype size, qsizetype from);
// Width of the terminator: 2 for the UTF-16 forms, else 1.
inline int TerminatorSize(TTextEncoding encoding) { return encoding == teUtf16 || encoding == teUtf16BE ? 2 : 1; }
