// CRC-32 in its two flavours: the IEEE one (ID3v2 extended header, zip) and Ogg's (no reflection, no final xor).
#pragma once

#include <QByteArray>

#include <cstdint>

uint32_t Crc32Ieee(const char* data, qsizetype size, uint32_t previous = 0);
inline uint32_t Crc32Ieee(const QByteArray& b) { return Crc32Ieee(b.constData(), b.size()); }
uint32_t Crc32Ogg(const char* data, qsizetype size, uint32_t previous = 0);
inline uint32_t Crc32Ogg(const QByteArray& b) { return Crc32Ogg(b.constData(), b.size()); }
