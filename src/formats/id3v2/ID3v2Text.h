// Strings inside ID3v2 frame data in the four text encodings (0 the 8-bit code page, 1 UTF-16 with mark,
// 2 UTF-16 big-endian, 3 UTF-8); any other encoding byte reads as 0.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// One string from Pos up to its terminator; Pos moves past the terminator (or to Size). For UTF-16 a
// byte-order mark at the start sets BigEndian, which otherwise carries over from the previous string.
QString DecodeID3String(uint8_t encoding, const char* data, qsizetype size, qsizetype& pos, bool& bigEndian);
// The rest of the data from Pos as the values of a text frame, joined by CR LF; a final terminator is
// dropped. With NativeText, UTF-8 bytes are read through the 8-bit code page instead.
QString DecodeID3TextValues(uint8_t encoding, const char* data, qsizetype size, qsizetype pos, bool nativeText = false);
// The same values one by one, so that a value holding a line break stays one value.
QStringList DecodeID3TextValueList(uint8_t encoding, const char* data, qsizetype size, qsizetype pos,
                                   bool nativeText = false);
// $FF $FE and the text in UTF-16LE, with the two-byte terminator when Terminate.
QByteArray Utf16WithMark(const QString& text, bool terminate = true);
QByteArray Utf16LE(const QString& text, bool terminate = true);
