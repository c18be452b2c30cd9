// lyrevane convert as a user runs it: one line per new file, tags carried, exit 1 and one line per failed
// song, JSON rows in the order of the files, nothing left behind by a failing encoder.
#include "support/CueImage.h"
#include "support/TestSupport.h"
#include "support/faultinject/FaultInject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/wait.h>

using namespace testing_support;

namespace {

class CliConvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("config")).toUtf8());
        Flac = Dir.filePath(QStringLiteral("song.flac"));
        Mp3 = Dir.filePath(QStringLiteral("other.mp3"));
        ASSERT_TRUE(MakeFlac(Flac, 0.4,
                             {QStringLiteral("-T"), QStringLiteral("TITLE=Заголовок"), QStringLiteral("-T"),
                              QStringLiteral("ARTIST=Кто-то")}));
        ASSERT_TRUE(MakeMp3(Mp3, 0.4));
        Out = Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(Tmp);
    }
    TRunResult Lyrevane(const QStringList& args, const QByteArray& path = QByteArray())
    {
        const QByteArray old = qgetenv("PATH");
        if (!path.isEmpty())
            qputenv("PATH", path + ':' + old);
        TRunResult r =
            testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH), QStringList{QStringLiteral("convert")} + args);
        qputenv("PATH", old);
        return r;
    }
    QStringList Lines(const QString& text) const { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // A started lyrevane convert with its own temporary folder (Tmp) and tools first on PATH.
    void Start(QProcess& p, const QStringList& args, const QString& tools = QString(),
               const faultinject::TFaultSettings* fault = nullptr)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), Tmp);
        if (!tools.isEmpty())
            env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        if (fault) {
            for (const auto& [name, value] : faultinject::FaultEnvironment(*fault))
                env.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LYREVANE_CLI_PATH), QStringList{QStringLiteral("convert")} + args);
        ASSERT_TRUE(p.waitForStarted());
    }
    // Exit status, -1 for a killed run.
    int Finish(QProcess& p)
    {
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QStringList Hidden(const QString& folder) const
    {
        return QDir(folder).entryList({QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList PrivateFolders() const
    {
        return QDir(Tmp).entryList({QStringLiteral("lyrevane-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // A tool that writes a little into its last argument (the output), tells its process id, then waits.
    QString HangingTool(const QString& folder, const QString& name, const QString& pidFile)
    {
        QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(WriteFileBytes(path, QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp' && mv '%1.tmp' '%1'\n"
                                                        "for last; do :; done\nhead -c 4000 /dev/urandom > \"$last\"\n"
                                                        "exec sleep 30\n")
                                             .arg(pidFile)
                                             .toUtf8()));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir Dir, Home;
    QString Flac, Mp3, Out;
    QString Tmp = Dir.filePath(QStringLiteral("tmp"));
};

bool ProcessGone(qint64 pid)
{
    for (int i = 0; i < 100; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "))
            return true;
        QThread::msleep(20);
    }
    return false;
}

}   // namespace

TEST_F(CliConvert, PrintsEachNewFileInOrderAndCarriesTheTags)
{
    const TRunResult r =
        Lyrevane({QStringLiteral("--to"), QStringLiteral("ogg"), QStringLiteral("--dir"), Out, QStringLiteral("--name"),
                  QStringLiteral("<artist>/<filename>"), QStringLiteral("--jobs"), QStringLiteral("2"), Flac, Mp3});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_EQ(Lines(r.StdOut),
              (QStringList{Out + QStringLiteral("/Кто-то/song.ogg"), Out + QStringLiteral("/other.ogg")}));
    const TRunResult tags = RunPython(QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                                     "print(f.tags['title'][0], f.info.length > 0.35)"),
                                      {Out + QStringLiteral("/Кто-то/song.ogg")});
    EXPECT_EQ(tags.StdOut.trimmed(), QStringLiteral("Заголовок True"));
}

TEST_F(CliConvert, EncoderOptionsAndTheDefaultName)
{
    const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--options"),
                                   QStringLiteral("-b 96 -m m"), QStringLiteral("--dir"), Out, Flac});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const TRunResult probe =
        testing_support::Run(RequireTool(QStringLiteral("ffprobe")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("stream=bit_rate,channels"), QStringLiteral("-of"),
                              QStringLiteral("default=nw=1"), Out + QStringLiteral("/song.mp3")});
    EXPECT_TRUE(probe.StdOut.contains(QStringLiteral("channels=1"))) << probe.StdOut.toStdString();
    EXPECT_TRUE(probe.StdOut.contains(QStringLiteral("bit_rate=96000"))) << probe.StdOut.toStdString();
}

TEST_F(CliConvert, FailingEncoderLeavesNothingAndExitsOne)
{
    QTemporaryDir stubs;
    const QString lame = stubs.filePath(QStringLiteral("lame"));
    ASSERT_TRUE(WriteFileBytes(lame,
                               "#!/bin/sh\nfor last; do :; done\nhead -c 4000 /dev/urandom > \"$last\"\nexit 1\n"));
    QFile::setPermissions(lame, QFile::ReadOwner | QFile::ExeOwner);
    const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--dir"), Out, Flac},
                                  stubs.path().toUtf8());
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.StdOut.isEmpty());
    ASSERT_EQ(Lines(r.StdErr).size(), 1) << r.StdErr.toStdString();
    EXPECT_TRUE(r.StdErr.startsWith(Flac +
                                    QStringLiteral(": song.flac (ошибка конвертирования: lame завершилась с кодом 1")))
        << r.StdErr.toStdString();
    EXPECT_TRUE(QDir(Out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(CliConvert, JsonRowsFollowTheFilesAndMissingFilesFail)
{
    const QString missing = Dir.filePath(QStringLiteral("missing.flac"));
    const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("wav"), QStringLiteral("--json"),
                                   QStringLiteral("--dir"), Out, missing, Flac});
    EXPECT_EQ(r.ExitCode, 1);
    const QJsonArray rows = QJsonDocument::fromJson(r.StdOut.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << r.StdOut.toStdString();
    EXPECT_EQ(rows[0].toObject()[QStringLiteral("Source")].toString(), missing);
    EXPECT_FALSE(rows[0].toObject()[QStringLiteral("Error")].toString().isEmpty());
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Output")].toString(), Out + QStringLiteral("/song.wav"));
    EXPECT_TRUE(rows[1].toObject()[QStringLiteral("Error")].toString().isEmpty());
}

// Splitting an image by its sheet: the tracks joined are the image sample for sample, each cut where its
// INDEX 01 is (the pregap before a track stays with the track before it), tags from the sheet.
TEST_F(CliConvert, CueSheetSplitsItsImageSampleExactly)
{
    struct Case {
        const char* Image;
        int Rate;
    };
    for (const Case& c : {Case{"flac", 44100}, Case{"flac", 48000}, Case{"wav", 44100}, Case{"ape", 44100}}) {
        SCOPED_TRACE(std::string(c.Image) + " " + std::to_string(c.Rate));
        QTemporaryDir folder;
        const QString sheet = cue_image::Make(folder.path(), QString::fromLatin1(c.Image), c.Rate);
        ASSERT_FALSE(sheet.isEmpty());
        const QString out = folder.filePath(QStringLiteral("out"));
        const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("flac"), QStringLiteral("--dir"), out,
                                       QStringLiteral("--jobs"), QStringLiteral("2"), sheet});
        ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        const QStringList made = {out + QStringLiteral("/01 - One.flac"), out + QStringLiteral("/02 - Two.flac"),
                                  out + QStringLiteral("/03 - Three.flac")};
        ASSERT_EQ(Lines(r.StdOut), made);
        const QByteArray image = cue_image::Pcm(folder.filePath(QStringLiteral("image.") + QLatin1String(c.Image)));
        const qint64 bytesPerFrame = qint64(c.Rate) / 75 * 4;
        QByteArray joined;
        for (int t = 0; t < 3; ++t) {
            const QByteArray track = cue_image::Pcm(made[t]);
            const qint64 expected = t < 2 ? (cue_image::kFrames[t + 1] - cue_image::kFrames[t]) * bytesPerFrame
                                          : image.size() - cue_image::kFrames[2] * bytesPerFrame;
            EXPECT_EQ(track.size(), expected) << "track " << t + 1;
            joined += track;
        }
        EXPECT_TRUE(joined == image) << joined.size() << " bytes against " << image.size();
        const TRunResult tags = RunPython(QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                                         "print(f['title'][0], f['artist'][0], f['album'][0], "
                                                         "f['tracknumber'][0], f['date'][0])"),
                                          {made[1]});
        EXPECT_EQ(tags.StdOut.trimmed(), QStringLiteral("Two Guest Album 2 1999"));
    }
}

TEST_F(CliConvert, OneCueTrackIsCutOutAndAMissingTrackFails)
{
    const QString sheet = cue_image::Make(Dir.path(), QStringLiteral("flac"));
    ASSERT_FALSE(sheet.isEmpty());
    const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("wav"), QStringLiteral("--json"),
                                   QStringLiteral("--dir"), Out, sheet + QStringLiteral("#2"),
                                   sheet + QStringLiteral("#7"), QStringLiteral("--name"), QStringLiteral("<title>")});
    EXPECT_EQ(r.ExitCode, 1);
    const QJsonArray rows = QJsonDocument::fromJson(r.StdOut.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << r.StdOut.toStdString();
    EXPECT_EQ(rows[0].toObject()[QStringLiteral("Source")].toString(), sheet + QStringLiteral("#2"));
    EXPECT_EQ(rows[0].toObject()[QStringLiteral("Output")].toString(), Out + QStringLiteral("/Two.wav"));
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Source")].toString(), sheet + QStringLiteral("#7"));
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Error")].toString(), QStringLiteral("no such track in the cue sheet"));
    EXPECT_EQ(cue_image::Pcm(Out + QStringLiteral("/Two.wav")).size(), (408 - 200) * 588 * 4);
}

TEST_F(CliConvert, UsageErrors)
{
    for (const QStringList& args : {QStringList{Flac}, QStringList{QStringLiteral("--to"), QStringLiteral("mp4"), Flac},
                                    QStringList{QStringLiteral("--to"), QStringLiteral("mp3")},
                                    QStringList{QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--jobs"),
                                                QStringLiteral("0"), Flac}}) {
        const TRunResult r = Lyrevane(args);
        EXPECT_EQ(r.ExitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
    }
}

// The second of two converts into one folder failed with "файл … уже существует" instead of taking " (1)".
TEST_F(CliConvert, TwoConvertsIntoOneFolderBothKeepTheirFiles)
{
    QTemporaryDir tools;
    const QString lame = tools.filePath(QStringLiteral("lame"));
    ASSERT_TRUE(WriteFileBytes(
        lame,
        QStringLiteral("#!/bin/sh\nsleep 2\nexec '%1' \"$@\"\n").arg(RequireTool(QStringLiteral("lame"))).toUtf8()));
    QFile::setPermissions(lame, QFile::ReadOwner | QFile::ExeOwner);
    QProcess first, second;
    const QStringList args{QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--dir"), Out, Flac};
    Start(first, args, tools.path());
    Start(second, args, tools.path());
    EXPECT_EQ(Finish(first), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(Finish(second), 0) << second.readAllStandardError().toStdString();
    const QStringList made{QString::fromUtf8(first.readAllStandardOutput()).trimmed(),
                           QString::fromUtf8(second.readAllStandardOutput()).trimmed()};
    EXPECT_TRUE(made.contains(Out + QStringLiteral("/song.mp3"))) << made.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(made.contains(Out + QStringLiteral("/song (1).mp3"))) << made.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// After SIGKILL or SIGHUP hidden partial files and the private folder of WAVs stayed, and the encoder ran on
// orphaned to finish its hidden file.
TEST_F(CliConvert, KilledOrHungUpConvertLeavesNothingAfterTheNextRun)
{
    for (const int signal : {SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        QTemporaryDir tools;
        const QString pidFile = tools.filePath(QStringLiteral("pid"));
        HangingTool(tools.path(), QStringLiteral("lame"), pidFile);
        QProcess run;
        Start(run, {QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--dir"), Out, Flac}, tools.path());
        for (int i = 0; i < 500 && !QFileInfo::exists(pidFile); ++i)
            QThread::msleep(20);
        ASSERT_TRUE(QFileInfo::exists(pidFile));
        const qint64 tool = ReadFileBytes(pidFile).trimmed().toLongLong();
        ::kill(pid_t(run.processId()), signal);
        const int exit = Finish(run);
        EXPECT_NE(exit, 0);
        EXPECT_TRUE(ProcessGone(tool)) << "the encoder outlived the program";
        if (signal == SIGHUP) {
            EXPECT_TRUE(Hidden(Out).isEmpty()) << Hidden(Out).join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(PrivateFolders().isEmpty()) << PrivateFolders().join(QLatin1Char(' ')).toStdString();
        }
        // The next run into the same folder clears what the killed one left.
        QProcess next;
        Start(next, {QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--dir"), Out, Mp3});
        EXPECT_EQ(Finish(next), 0) << next.readAllStandardError().toStdString();
        EXPECT_TRUE(Hidden(Out).isEmpty()) << Hidden(Out).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(PrivateFolders().isEmpty()) << PrivateFolders().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/song.mp3")));
        QDir(Out).removeRecursively();
    }
}

// Every call that changes the target folder fails or kills the run in turn: afterwards (and after the next
// run) nothing half-written stays, the file that was there is untouched, and success means a tagged file.
TEST_F(CliConvert, FaultWalkLeavesWholeTaggedFilesOrNothing)
{
    const QString keep = QStringLiteral("keep.mp3");
    const auto fresh = [&] {
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        WriteFileBytes(QDir(Out).filePath(keep), "not ours");
    };
    const QStringList args{QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--dir"), Out, Flac};
    const QString log = Dir.filePath(QStringLiteral("fault.log"));
    faultinject::TFaultSettings count;
    count.Dir = Out.toStdString();
    count.Log = log.toStdString();
    fresh();
    QProcess clean;
    Start(clean, args, QString(), &count);
    ASSERT_EQ(Finish(clean), 0);
    const auto calls = faultinject::ReadFaultLog(count.Log);
    ASSERT_GT(calls.size(), 3u);
    const auto tagged = [](const QString& path) {
        const QByteArray bytes = ReadFileBytes(path);
        const QString title = QStringLiteral("Заголовок");
        return bytes.contains(title.toUtf8()) ||
               bytes.contains(QByteArray(reinterpret_cast<const char*>(title.utf16()), title.size() * 2));
    };
    ASSERT_TRUE(tagged(Out + QStringLiteral("/song.mp3")));
    for (const char* action : {"eio", "kill"}) {
        for (unsigned long long n = 1; n <= calls.size(); ++n) {
            SCOPED_TRACE(std::string(action) + " at " + std::to_string(n) + " (" + calls[n - 1].Call + " " +
                         calls[n - 1].Path + ")");
            fresh();
            faultinject::TFaultSettings s = count;
            s.At = n;
            s.Action = action;
            QFile::remove(log);
            QProcess run;
            Start(run, args, QString(), &s);
            const int exit = Finish(run);
            QProcess next;
            Start(next, {QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--dir"), Out, Mp3});
            EXPECT_EQ(Finish(next), 0);
            const QString song = Out + QStringLiteral("/song.mp3");
            if (exit == 0) {
                EXPECT_TRUE(tagged(song));
            } else if (QFileInfo::exists(song)) {
                EXPECT_TRUE(exit == -1 && tagged(song)) << "a failed run left its file";
            }
            EXPECT_EQ(ReadFileBytes(QDir(Out).filePath(keep)), QByteArray("not ours"));
            EXPECT_TRUE(Hidden(Out).isEmpty()) << Hidden(Out).join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(PrivateFolders().isEmpty()) << PrivateFolders().join(QLatin1Char(' ')).toStdString();
            EXPECT_LE(QDir(Out).entryList(QDir::Files).size(), 3);
        }
    }
}
