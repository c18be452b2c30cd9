// The AIFF reader takes any file without crashing or running away; and a tag
// said to be saved into any container must read back.
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/toolkit/TagStatus.h"
#include "formats/wav/AiffAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.aiff"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    TAIFFfile aiff;
    aiff.ReadFromFile(path);
    aiff.Duration();
    aiff.Bitrate();
    aiff.Format();

    TID3v2Tag tag;
    const int loaded = tag.LoadFromFile(path);
    if (loaded != tsDone && loaded != tsNoTag)
        return 0;
    tag.SetUnicodeText("TIT2", QStringLiteral("fuzz title"));
    if (tag.SaveToFile(path) == tsDone) {
        TID3v2Tag back;
        if (back.LoadFromFile(path) != tsDone || back.GetUnicodeText("TIT2") != QStringLiteral("fuzz title"))
            std::abort();   // reported as saved, but not there
    }
    return 0;
}
