// The end of any file may look like an ID3v1 tag or a Lyrics3 block: reading must never fail on its bytes,
// and what we write back must read back the same.
#include "formats/id3v1/ID3v1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where possible: every write is flushed to disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/lyrevane-fuzz-XXXXXX")
                                                                       : QString());
    const QString path = dir.filePath(QStringLiteral("f.mp3"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TID3v1 tag;
    if (!tag.ReadFromFile(path))
        std::abort();
    tag.TagSize();
    tag.Genre();
    if (!tag.SaveToFile(path))
        std::abort();
    TID3v1 again;
    if (!again.ReadFromFile(path) || !again.Exists())
        std::abort();
    if (again.TrackString() != tag.TrackString() || again.GenreID() != tag.GenreID())
        std::abort();
    return 0;
}
