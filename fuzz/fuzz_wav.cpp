// The WAV reader, trimming and the silence scan take any file: none of them may crash or run away; and a tag
// said to be saved into any container must read back.
#include "FuzzSupport.h"
#include "formats/wav/WavAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.wav"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    TWAVfile wav;
    wav.ReadFromFile(path);
    wav.Duration();
    wav.Ratio();
    wav.FindSilence(true, true);
    wav.TrimFromBeginning(1);
    wav.TrimFromEnd(1);
    wav.ReadFromFile(path);

    CheckTitleReadsBack(path);
    return 0;
}
