// A lyrics site's page comes from the network as HTML and is only parsed, never run: the first line names the
// block ("class=NAME" or "id=NAME"), the rest is the page. The lyrics cut from it are trimmed lines joined by
// CR LF, without runs of white space.
#include "FuzzSupport.h"
#include "online/HtmlBlock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    const QString block = text.left(end);
    const QString page = end < 0 ? QString() : text.mid(end + 1);
    const QString lyrics = ExtractHtmlBlock(page, block);
    Check(lyrics == lyrics.trimmed());
    for (const QString& line : lyrics.split(QLatin1String("\r\n"))) {
        Check(line == line.trimmed());
        Check(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
        Check(!line.contains(QLatin1String("  ")));
    }
    return 0;
}
