// What the fuzz targets share: a scratch file to write into, a property check that names its line, and the
// property the container targets check (a title reported as saved must be read back).
#pragma once

#include "formats/id3v2/ID3v2Tag.h"
#include "formats/toolkit/TagStatus.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

// A property that failed names its line.
#define Check(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)

// This process's scratch file, named after the first Name asked for; removed at exit.
inline QString ScratchFile(const QString& name)
{
    // Never destroyed, so that removing it at exit finds it still there.
    static const QString* path = [&] {
        const auto* p = new QString(QDir::temp().filePath(QStringLiteral("%1-%2").arg(::getpid()).arg(name)));
        std::atexit([] { QFile::remove(ScratchFile(QString())); });
        return p;
    }();
    return *path;
}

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
    Check(back.LoadFromFile(path) == tsDone && back.GetUnicodeText("TIT2") == QStringLiteral("fuzz title"));
}
