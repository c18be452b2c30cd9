// What tests share: temporary folders, files made by real encoders and taggers, hashes of byte ranges.
// A missing tool is a failure, never a skip: the test command installs every tool named here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <sys/resource.h>

// Lets GoogleTest print QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os);

namespace testing_support {

// Result of running a program: exit code (-1 when it could not start) and its merged output.
struct TRunResult {
    int ExitCode = -1;
    QString Output;
    QString StdOut;
    QString StdErr;
    bool Ok() const { return ExitCode == 0; }
};

// Runs Program (looked up on PATH) with Arguments; never through a shell.
TRunResult Run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray());
// The full path of a tool on PATH; adds a test failure naming the tool when it is missing.
QString RequireTool(const QString& name);

// Python with the system's mutagen (Debian's python3-mutagen lives beside /usr/bin/python3).
QString SystemPython();
// Runs a Python script with Args in sys.argv[1:]; fails the test when it exits non-zero.
TRunResult RunPython(const QString& script, const QStringList& args = {});

// TagLib as a peer (taglibprops/taglib_props.cpp): the file's property map as "KEY=value" lines, sorted by
// key, several lines for several values; with Sets ("KEY=VALUE") and Removes, writes them through TagLib
// instead and prints nothing. Fails the test when the tool is missing or fails.
TRunResult TagLibProperties(const QString& path, const QStringList& sets = {}, const QStringList& removes = {});

// Audio made by real tools. Each returns true on success and adds a failure with the tool's output
// otherwise. Seconds of a 440 Hz tone; Extra goes to the encoder.
bool MakeWav(const QString& path, double seconds = 1.0, int rate = 44100, int channels = 2);
bool MakeMp3(const QString& path, double seconds = 1.0, const QStringList& lameExtra = {});
bool MakeFlac(const QString& path, double seconds = 1.0, const QStringList& flacExtra = {});
bool MakeOggVorbis(const QString& path, double seconds = 1.0, const QStringList& oggencExtra = {});
bool MakeOpus(const QString& path, double seconds = 1.0, const QStringList& opusencExtra = {});
// ffmpeg with Codec "aac" or "alac"; Extra goes before the output name (e.g. "-movflags", "+faststart").
bool MakeM4a(const QString& path, double seconds = 1.0, const QString& codec = QStringLiteral("aac"),
             const QStringList& ffmpegExtra = {});

QByteArray ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);
// SHA-256 of Length bytes from Offset (to the end when Length < 0), hex.
QByteArray HashRange(const QString& path, qint64 offset = 0, qint64 length = -1);
// SHA-256 of the decoded PCM of any audio file, by ffmpeg; empty (and a failure) when it cannot decode.
QByteArray DecodedPcmHash(const QString& path);
// A file's modification time, to the nanosecond; zero when it cannot be read.
timespec FileModificationTime(const QString& path);
inline bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The source tree, for fixtures kept next to the tests.
QString SourceDir();

// Runs Body while the files this process writes may not grow beyond Limit bytes: a write past it fails with
// EFBIG, the way a full disk makes writes fail. The limit is lifted afterwards.
template <typename Body>
auto WithFileSizeLimit(qint64 limit, Body body)
{
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = rlim_t(limit);
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = body();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

}   // namespace testing_support
