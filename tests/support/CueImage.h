// A disc image of three tracks with its cue sheet, and the decoded sound of files, for the tests that cut
// tracks out of images.
#pragma once

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace cue_image {

// Track 2 has a pregap (INDEX 00 00:02:10, INDEX 01 00:02:50), track 3 one of 32 frames; the image lasts 7.3 s.
inline constexpr qint64 kFrames[] = {0, 200, 408};   // where each track starts, in frames of 1/75 s
inline constexpr double kSeconds = 7.3;

inline const char* const kSheet = "PERFORMER \"Band\"\r\nTITLE \"Album\"\r\nREM DATE 1999\r\n"
                                  "FILE \"%1\" WAVE\r\n"
                                  "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                                  "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PERFORMER \"Guest\"\r\n"
                                  "    INDEX 00 00:02:10\r\n    INDEX 01 00:02:50\r\n"
                                  "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n"
                                  "    INDEX 00 00:05:01\r\n    INDEX 01 00:05:33\r\n";

// Image "image.EXT" (flac, wav or ape) at Rate beside "image.cue"; the sheet's path, empty on failure.
inline QString Make(const QString& folder, const QString& ext, int rate = 44100)
{
    using namespace testing_support;
    const QString wav = folder + QStringLiteral("/image.src.wav");
    const QString image = folder + QStringLiteral("/image.") + ext;
    const TRunResult made =
        Run(RequireTool(QStringLiteral("sox")),
            {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
             QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
             QString::number(kSeconds), QStringLiteral("sine"), QStringLiteral("200-2000")});
    if (!made.Ok())
        return {};
    bool ok = false;
    if (ext == QLatin1String("wav")) {
        ok = QFile::rename(wav, image);
    } else if (ext == QLatin1String("flac")) {
        ok = Run(RequireTool(QStringLiteral("flac")),
                 {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), image, wav})
                 .Ok();
    } else if (ext == QLatin1String("ape")) {
        ok = Run(RequireTool(QStringLiteral("java")),
                 {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"), QStringLiteral("c2000"), wav,
                  image})
                 .Ok() &&
             QFileInfo(image).size() > 0;
    }
    QFile::remove(wav);
    const QString sheet = folder + QStringLiteral("/image.cue");
    if (!ok || !WriteFileBytes(sheet, QString::fromLatin1(kSheet).arg(QFileInfo(image).fileName()).toUtf8()))
        return {};
    return sheet;
}

// The sound of a file as ffmpeg decodes it: 16-bit stereo samples, interleaved.
inline QByteArray Pcm(const QString& path)
{
    using namespace testing_support;
    const QString raw = path + QStringLiteral(".pcm");
    Run(RequireTool(QStringLiteral("ffmpeg")),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), path,
         QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("2"), raw});
    const QByteArray bytes = ReadFileBytes(raw);
    QFile::remove(raw);
    return bytes;
}

}   // namespace cue_image
