#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <ostream>
#include <sys/stat.h>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace testing_support {

TRunResult Run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    TRunResult result;
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(30000)) {
        result.Output = p.errorString();
        return result;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(600000);
    result.StdOut = QString::fromUtf8(p.readAllStandardOutput());
    result.StdErr = QString::fromUtf8(p.readAllStandardError());
    result.Output = result.StdOut + result.StdErr;
    result.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}

QString RequireTool(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        ADD_FAILURE() << "the tool '" << name.toStdString()
                      << "' is not installed; the test command (scripts/test.sh) installs it";
    return path;
}

TRunResult TagLibProperties(const QString& path, const QStringList& sets, const QStringList& removes)
{
#ifdef LYREVANE_TAGLIB_PROPS
    QStringList args{path};
    for (const QString& s : sets)
        args << QStringLiteral("--set") << s;
    for (const QString& r : removes)
        args << QStringLiteral("--remove") << r;
    TRunResult r = Run(QStringLiteral(LYREVANE_TAGLIB_PROPS), args);
    EXPECT_TRUE(r.Ok()) << "taglib_props " << args.join(QLatin1Char(' ')).toStdString() << ": "
                        << r.StdErr.toStdString();
    return r;
#else
    ADD_FAILURE() << "taglib_props was not built: install libtag1-dev (scripts/deps.sh test)";
    return {};
#endif
}

QString SystemPython()
{
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return QStringLiteral("/usr/bin/python3");
    return RequireTool(QStringLiteral("python3"));
}

TRunResult RunPython(const QString& script, const QStringList& args)
{
    QStringList full{QStringLiteral("-c"), script};
    full << args;
    TRunResult r = Run(SystemPython(), full);
    EXPECT_TRUE(r.Ok()) << "python failed: " << r.Output.toStdString();
    return r;
}

namespace {

bool RunTool(const QString& tool, const QStringList& arguments)
{
    const QString path = RequireTool(tool);
    if (path.isEmpty())
        return false;
    const TRunResult r = Run(path, arguments);
    if (!r.Ok())
        ADD_FAILURE() << tool.toStdString() << " failed (" << r.ExitCode << "): " << r.Output.toStdString();
    return r.Ok();
}

QString Num(double v) { return QString::number(v, 'f', 3); }

// A tone that both channels share, through sox.
bool Tone(const QString& path, double seconds, int rate, int channels)
{
    return RunTool(QStringLiteral("sox"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                    QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), path,
                    QStringLiteral("synth"), Num(seconds), QStringLiteral("sine"), QStringLiteral("440"),
                    QStringLiteral("vol"), QStringLiteral("0.5")});
}

}   // namespace

bool MakeWav(const QString& path, double seconds, int rate, int channels)
{
    return Tone(path, seconds, rate, channels);
}

bool MakeMp3(const QString& path, double seconds, const QStringList& lameExtra)
{
    const QString wav = path + QStringLiteral(".src.wav");
    if (!Tone(wav, seconds, 44100, 2))
        return false;
    QStringList args{QStringLiteral("--quiet")};
    args << lameExtra << wav << path;
    const bool ok = RunTool(QStringLiteral("lame"), args);
    QFile::remove(wav);
    return ok;
}

bool MakeFlac(const QString& path, double seconds, const QStringList& flacExtra)
{
    const QString wav = path + QStringLiteral(".src.wav");
    if (!Tone(wav, seconds, 44100, 2))
        return false;
    QStringList args{QStringLiteral("--silent"), QStringLiteral("-f")};
    args << flacExtra << QStringLiteral("-o") << path << wav;
    const bool ok = RunTool(QStringLiteral("flac"), args);
    QFile::remove(wav);
    return ok;
}

bool MakeOggVorbis(const QString& path, double seconds, const QStringList& oggencExtra)
{
    const QString wav = path + QStringLiteral(".src.wav");
    if (!Tone(wav, seconds, 44100, 2))
        return false;
    QStringList args{QStringLiteral("--quiet")};
    args << oggencExtra << QStringLiteral("-o") << path << wav;
    const bool ok = RunTool(QStringLiteral("oggenc"), args);
    QFile::remove(wav);
    return ok;
}

bool MakeOpus(const QString& path, double seconds, const QStringList& opusencExtra)
{
    const QString wav = path + QStringLiteral(".src.wav");
    if (!Tone(wav, seconds, 48000, 2))
        return false;
    QStringList args{QStringLiteral("--quiet")};
    args << opusencExtra << wav << path;
    const bool ok = RunTool(QStringLiteral("opusenc"), args);
    QFile::remove(wav);
    return ok;
}

bool MakeM4a(const QString& path, double seconds, const QString& codec, const QStringList& ffmpegExtra)
{
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(Num(seconds)),
                     QStringLiteral("-ac"),
                     QStringLiteral("2"),
                     QStringLiteral("-c:a"),
                     codec};
    args << ffmpegExtra << path;
    return RunTool(QStringLiteral("ffmpeg"), args);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray HashRange(const QString& path, qint64 offset, qint64 length)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 left = length < 0 ? f.size() - offset : length;
    while (left > 0) {
        const QByteArray chunk = f.read(qMin<qint64>(left, 1 << 20));
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        left -= chunk.size();
    }
    return hash.result().toHex();
}

QByteArray DecodedPcmHash(const QString& path)
{
    const QString ffmpeg = RequireTool(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    const TRunResult r =
        Run(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
                     QStringLiteral("0:a"), QStringLiteral("-f"), QStringLiteral("hash"), QStringLiteral("-hash"),
                     QStringLiteral("sha256"), QStringLiteral("-")});
    if (!r.Ok()) {
        ADD_FAILURE() << "ffmpeg cannot decode " << path.toStdString() << ": " << r.Output.toStdString();
        return {};
    }
    return r.StdOut.trimmed().toUtf8();
}

QString SourceDir() { return QStringLiteral(LYREVANE_SOURCE_DIR); }

timespec FileModificationTime(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return st.st_mtim;
}

}   // namespace testing_support
