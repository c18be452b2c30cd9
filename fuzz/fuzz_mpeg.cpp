// Any file named .mp3 reaches the MPEG reader: it must finish on every input with sane derived values.
#include "formats/mpeg/MpegAudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where possible: every write is flushed to disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/lyrevane-fuzz-XXXXXX")
                                                                       : QString());
    static TMpegAudio mpeg;
    const QString path = dir.filePath(QStringLiteral("f.mp3"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    if (!mpeg.ReadFromFile(path))
        std::abort();
    mpeg.Version();
    mpeg.Layer();
    mpeg.ChannelMode();
    mpeg.Emphasis();
    mpeg.Encoder();
    mpeg.Frames();
    mpeg.Samples();
    const double ratio = mpeg.Ratio();
    const double duration = mpeg.Duration();
    if (std::isnan(ratio) || std::isnan(duration) || mpeg.MPEGStart() > mpeg.FileLength())
        std::abort();
    return 0;
}
