// The settings parser takes files users edit by hand: any bytes must load, and what we write must load
// back to the same document.
#include "platform/IniDocument.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TIniDocument ini;
    ini.SetText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QByteArray text = ini.Text();
    TIniDocument again;
    again.SetText(text);
    if (again.Text() != text)
        std::abort();
    return 0;
}
