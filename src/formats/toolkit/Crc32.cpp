#include "formats/toolkit/Crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeIeeeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> MakeOggTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kIeee = MakeIeeeTable();
constexpr auto kOgg = MakeOggTable();

}   // namespace

uint32_t Crc32Ieee(const char* data, qsizetype size, uint32_t previous)
{
    uint32_t c = ~previous;
    for (qsizetype i = 0; i < size; ++i)
        c = kIeee[(c ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32Ogg(const char* data, qsizetype size, uint32_t previous)
{
    uint32_t c = previous;
    for (qsizetype i = 0; i < size; ++i)
        c = (c << 8) ^ kOgg[((c >> 24) ^ static_cast<uint8_t>(data[i])) & 0xFF];
    return c;
}
