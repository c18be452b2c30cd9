// Tag text in any of the four encodings, from any bytes.
#include "formats/toolkit/TextEncoding.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto encoding = static_cast<TTextEncoding>(data[0] % 4);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    const QString decoded = DecodeText(encoding, text, n);
    qsizetype at = 0;
    while (at < n)
        at = SkipText(encoding, text, n, at);
    EncodeText(encoding, decoded, true);
    return 0;
}
