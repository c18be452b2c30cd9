// Reading and writing fixed-width integers in both byte orders, and ID3's synch-safe integers.
// Readers take a pointer to at least N bytes; callers check bounds first.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace Bytes {

inline uint8_t U8(const char* p) { return static_cast<uint8_t>(*p); }

inline uint16_t BE16(const char* p) { return uint16_t(U8(p) << 8 | U8(p + 1)); }
inline uint32_t BE24(const char* p) { return uint32_t(U8(p)) << 16 | uint32_t(U8(p + 1)) << 8 | U8(p + 2); }
inline uint32_t BE32(const char* p) { return uint32_t(BE16(p)) << 16 | BE16(p + 2); }
inline uint64_t BE64(const char* p) { return uint64_t(BE32(p)) << 32 | BE32(p + 4); }

inline uint16_t LE16(const char* p) { return uint16_t(U8(p) | U8(p + 1) << 8); }
inline uint32_t LE24(const char* p) { return uint32_t(U8(p)) | uint32_t(U8(p + 1)) << 8 | uint32_t(U8(p + 2)) << 16; }
inline uint32_t LE32(const char* p) { return uint32_t(LE16(p)) | uint32_t(LE16(p + 2)) << 16; }
inline uint64_t LE64(const char* p) { return uint64_t(LE32(p)) | uint64_t(LE32(p + 4)) << 32; }

// Four 7-bit bytes, most significant first (ID3v2 sizes).
inline uint32_t SynchSafe32(const char* p)
{
    return uint32_t(U8(p) & 0x7F) << 21 | uint32_t(U8(p + 1) & 0x7F) << 14 | uint32_t(U8(p + 2) & 0x7F) << 7 |
           uint32_t(U8(p + 3) & 0x7F);
}

inline void PutBE16(char* p, uint16_t v)
{
    p[0] = char(v >> 8);
    p[1] = char(v);
}
inline void PutBE24(char* p, uint32_t v)
{
    p[0] = char(v >> 16);
    p[1] = char(v >> 8);
    p[2] = char(v);
}
inline void PutBE32(char* p, uint32_t v)
{
    PutBE16(p, uint16_t(v >> 16));
    PutBE16(p + 2, uint16_t(v));
}
inline void PutBE64(char* p, uint64_t v)
{
    PutBE32(p, uint32_t(v >> 32));
    PutBE32(p + 4, uint32_t(v));
}
inline void PutLE16(char* p, uint16_t v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
}
inline void PutLE32(char* p, uint32_t v)
{
    PutLE16(p, uint16_t(v));
    PutLE16(p + 2, uint16_t(v >> 16));
}
inline void PutLE64(char* p, uint64_t v)
{
    PutLE32(p, uint32_t(v));
    PutLE32(p + 4, uint32_t(v >> 32));
}
inline void PutSynchSafe32(char* p, uint32_t v)
{
    p[0] = char((v >> 21) & 0x7F);
    p[1] = char((v >> 14) & 0x7F);
    p[2] = char((v >> 7) & 0x7F);
    p[3] = char(v & 0x7F);
}

// Appending forms, for building blocks.
inline void AppendBE16(QByteArray& b, uint16_t v)
{
    char t[2];
    PutBE16(t, v);
    b.append(t, 2);
}
inline void AppendBE24(QByteArray& b, uint32_t v)
{
    char t[3];
    PutBE24(t, v);
    b.append(t, 3);
}
inline void AppendBE32(QByteArray& b, uint32_t v)
{
    char t[4];
    PutBE32(t, v);
    b.append(t, 4);
}
inline void AppendBE64(QByteArray& b, uint64_t v)
{
    char t[8];
    PutBE64(t, v);
    b.append(t, 8);
}
inline void AppendLE16(QByteArray& b, uint16_t v)
{
    char t[2];
    PutLE16(t, v);
    b.append(t, 2);
}
inline void AppendLE32(QByteArray& b, uint32_t v)
{
    char t[4];
    PutLE32(t, v);
    b.append(t, 4);
}
inline void AppendLE64(QByteArray& b, uint64_t v)
{
    char t[8];
    PutLE64(t, v);
    b.append(t, 8);
}
inline void AppendSynchSafe32(QByteArray& b, uint32_t v)
{
    char t[4];
    PutSynchSafe32(t, v);
    b.append(t, 4);
}

}   // namespace Bytes
