// Byte-exact ID3v2 tags for tests: frames and headers of each version, built from plain bytes.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace id3_bytes {

inline QByteArray B(const char* s, int n) { return QByteArray(s, n); }

inline QByteArray SynchSafe(uint32_t v)
{
    QByteArray b(4, '\0');
    b[0] = char((v >> 21) & 0x7F);
    b[1] = char((v >> 14) & 0x7F);
    b[2] = char((v >> 7) & 0x7F);
    b[3] = char(v & 0x7F);
    return b;
}

inline QByteArray BE(uint64_t v, int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[n - 1 - i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

inline QByteArray LE(uint64_t v, int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

inline QByteArray Frame2(const char* id, const QByteArray& data)
{
    return QByteArray(id, 3) + BE(uint32_t(data.size()), 3) + data;
}
inline QByteArray Frame3(const char* id, const QByteArray& data, uint16_t flags = 0)
{
    return QByteArray(id, 4) + BE(uint32_t(data.size()), 4) + BE(flags, 2) + data;
}
inline QByteArray Frame4(const char* id, const QByteArray& data, uint16_t flags = 0)
{
    return QByteArray(id, 4) + SynchSafe(uint32_t(data.size())) + BE(flags, 2) + data;
}
// "ID3", version, revision 0, flags, synch-safe size, then Body and Padding zero bytes.
inline QByteArray Tag(int version, const QByteArray& body, int padding = 0, uint8_t flags = 0)
{
    QByteArray t("ID3", 3);
    t += char(version);
    t += '\0';
    t += char(flags);
    t += SynchSafe(uint32_t(body.size() + padding));
    return t + body + QByteArray(padding, '\0');
}

}   // namespace id3_bytes
