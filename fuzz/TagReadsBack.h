// The property the container fuzzers share: a title reported as saved into the file must be read back from it.
#pragma once

#include "formats/id3v2/ID3v2Tag.h"
#include "formats/toolkit/TagStatus.h"

#include <cstdlib>

inline void CheckTitleReadsBack(const QString& path)
{
    TID3v2Tag tag;
    const int loaded = tag.LoadFromFile(path);
    if (loaded != tsDone && loaded != tsNoTag)
        return;
    tag.SetUnicodeText("TIT2", QStringLiteral("fuzz title"));
    if (tag.SaveToFile(path) != tsDone)
        return;
    TID3v2Tag back;
    if (back.LoadFromFile(path) != tsDone || back.GetUnicodeText("TIT2") != QStringLiteral("fuzz title"))
        std::abort();   // reported as saved, but not there
}
