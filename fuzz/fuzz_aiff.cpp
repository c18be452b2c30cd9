// The AIFF reader takes any file without crashing or running away; and a tag
// said to be saved into any container must read back.
#include "FuzzSupport.h"
#include "formats/wav/AiffAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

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

    CheckTitleReadsBack(path);
    return 0;
}
