// Masks and names come from users and from file names: any text must expand, parse and case-convert
// without a crash or a runaway, and the cue reference rewrite must leave sheets' other lines alone.
#include "patterns/CueReferences.h"
#include "patterns/PatternEngine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first line is the mask, the rest the text (a name, or a sheet).
    const qsizetype cut = input.indexOf(QLatin1Char('\n'));
    const QString mask = cut < 0 ? input : input.left(cut);
    const QString text = cut < 0 ? QString() : input.mid(cut + 1);

    TSong song;
    song.FileName = text;
    song.Title = text;
    song.Track = text.left(12);
    song.Performance.Duration = double(size) * 37.5;
    song.Performance.FileSize = qint64(size) << 20;
    ResetPatternCounter();
    ExpandPattern(mask, song);
    AdvancePatternCounter();
    ExpandPattern(AddTrackWidth(mask, 3), song);

    TSong parsed;
    ParseNameByMask(mask, text, parsed);
    for (const QString& field : ReverseFieldNames())
        MaskHasField(mask, field);
    for (int mode = 0; mode <= 5; ++mode)
        if (ChangeCase(text, mode).isEmpty() != text.isEmpty())
            std::abort();

    int count = 0;
    const QString same = RewriteCueFileReferences(
        text, [](const QString& ref) { return ref; }, &count);
    if (same != text || count != 0)
        std::abort();
    QString sheet = text;
    SetCueTrackFileName(sheet, int(size % 4), mask);
    return 0;
}
