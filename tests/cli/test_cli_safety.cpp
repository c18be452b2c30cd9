// Nothing a user trusts us with is lost: every writer, run as a user runs it, against failing and killed system
// calls, a second writer at the same time, links, pipes and empty files named like songs.
#include "support/TestSupport.h"
#include "support/faultinject/FaultInject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

const QString kCli = QStringLiteral(LYREVANE_CLI_PATH);

// The calls a "halfkill" can stop in the middle of (the others it kills before they start, as "kill" does).
bool WritesBytes(const faultinject::TFaultCall& call)
{
    return call.Call == "write" || call.Call == "pwrite" || call.Call == "pwrite64" || call.Call == "copy_file_range";
}

// The fault kinds tried at a call: a failure, a kill before it, and, for a call that writes bytes, a kill in its
// middle.
std::vector<const char*> FaultActions(const faultinject::TFaultCall& call, const char* failure)
{
    std::vector<const char*> actions = {failure, "kill"};
    if (WritesBytes(call))
        actions.push_back("halfkill");
    return actions;
}

struct TCliRun {
    int ExitCode = -1;   // -1: killed or did not finish
    QString Output;
};

// Runs lyrevane in Folder with its own configuration and the extra variables; gives up after a minute, so that
// a command blocking on a pipe fails the test instead of hanging it.
TCliRun Lyrevane(const QStringList& args, const QString& home, const QString& folder = QString(),
                 const QMap<QString, QString>& extra = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(kCli, args);
    TCliRun r;
    if (!p.waitForStarted(30000))
        return r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.Output = QStringLiteral("(did not finish)");
        return r;
    }
    r.Output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The variables that make a run of lyrevane count, fail or be killed at its file-changing calls.
QMap<QString, QString> FaultVariables(const faultinject::TFaultSettings& settings)
{
    QMap<QString, QString> env;
    for (const auto& [name, value] : faultinject::FaultEnvironment(settings))
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    return env;
}

QString JournalFolder(const QString& home)
{
    return QDir(home).filePath(QStringLiteral("config/Lyrevane Tagger/Recovery"));
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString Title(const QString& file, const QString& home)
{
    const TCliRun r = Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), file}, home);
    return QJsonDocument::fromJson(r.Output.toUtf8())
        .array()
        .at(0)
        .toObject()
        .value(QStringLiteral("Title"))
        .toString();
}

// One file of every format the writers handle, made once by the real encoders.
struct TSongFiles {
    QTemporaryDir Dir;
    QString Jpeg;
    QMap<QString, QString> Original;   // by extension
    QMap<QString, QByteArray> Pcm;

    TSongFiles()
    {
        const QString wav = Dir.filePath(QStringLiteral("source.wav"));
        EXPECT_TRUE(MakeWav(wav, 0.4));
        Jpeg = Dir.filePath(QStringLiteral("cover.jpg"));
        EXPECT_TRUE(Run(RequireTool(QStringLiteral("ffmpeg")),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                         QStringLiteral("-i"), QStringLiteral("testsrc=s=48x48:d=0.04"), QStringLiteral("-frames:v"),
                         QStringLiteral("1"), Jpeg})
                        .Ok());
        const auto add = [&](const QString& ext, bool made) {
            EXPECT_TRUE(made) << qPrintable(ext);
            Pcm[ext] = DecodedPcmHash(Original[ext]);
        };
        const auto ffmpeg = [&](const QString& out, const QStringList& codec) {
            QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav};
            args << codec << out;
            return Run(RequireTool(QStringLiteral("ffmpeg")), args).Ok();
        };
        for (const char* ext : {"mp3", "wav", "aiff", "flac", "ogg", "opus", "oga", "m4a", "ape", "wma"})
            Original[QLatin1String(ext)] = Dir.filePath(QStringLiteral("original.") + QLatin1String(ext));
        add(QStringLiteral("mp3"), MakeMp3(Original[QStringLiteral("mp3")], 0.4));
        add(QStringLiteral("wav"), QFile::copy(wav, Original[QStringLiteral("wav")]));
        add(QStringLiteral("aiff"),
            ffmpeg(Original[QStringLiteral("aiff")], {QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")}));
        add(QStringLiteral("flac"), MakeFlac(Original[QStringLiteral("flac")], 0.4));
        add(QStringLiteral("ogg"), MakeOggVorbis(Original[QStringLiteral("ogg")], 0.4));
        add(QStringLiteral("opus"), MakeOpus(Original[QStringLiteral("opus")], 0.4));
        add(QStringLiteral("oga"), Run(RequireTool(QStringLiteral("flac")),
                                       {QStringLiteral("--ogg"), QStringLiteral("-s"), QStringLiteral("-f"),
                                        QStringLiteral("-o"), Original[QStringLiteral("oga")], wav})
                                       .Ok());
        add(QStringLiteral("m4a"), MakeM4a(Original[QStringLiteral("m4a")], 0.4));
        add(QStringLiteral("ape"), Run(RequireTool(QStringLiteral("java")),
                                       {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                        QStringLiteral("c2"), wav, Original[QStringLiteral("ape")]})
                                       .Ok());
        add(QStringLiteral("wma"),
            ffmpeg(Original[QStringLiteral("wma")], {QStringLiteral("-c:a"), QStringLiteral("wmav2")}));
    }
};

TSongFiles* Files = nullptr;

class CliSafety : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Files)
            Files = new TSongFiles;
    }
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FMusic = FHome.filePath(QStringLiteral("music"));
        QDir().mkpath(FMusic);
        QDir().mkpath(JournalFolder(FHome.path()));
    }
    QString Fresh(const QString& ext, const QString& name = QStringLiteral("song"))
    {
        QString path = QDir(FMusic).filePath(name + QLatin1Char('.') + ext);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(Files->Original[ext], path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    TCliRun Cli(const QStringList& args, const QMap<QString, QString>& extra = {})
    {
        return Lyrevane(args, FHome.path(), QString(), extra);
    }

    QTemporaryDir FHome;
    QString FMusic;
};

const QStringList kFormats = {QStringLiteral("mp3"),  QStringLiteral("wav"), QStringLiteral("aiff"),
                              QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("opus"),
                              QStringLiteral("oga"),  QStringLiteral("m4a"), QStringLiteral("ape"),
                              QStringLiteral("wma")};

}   // namespace

// Every call that changes a file, made to fail (EIO, ENOSPC) or killing the process before it or, for a call that
// writes bytes, in its middle (after whole pages of its first half), one at a time, for every writer: afterwards (and after the next start, which finishes what a kill interrupted) the file is the old one
// or the new one byte for byte, the exit status says which, and the next successful write leaves nothing behind.
TEST_F(CliSafety, EveryWriterLeavesTheOldFileOrTheNewOneWhateverCallFailsOrIsKilled)
{
    struct TOperation {
        const char* Name;
        QStringList Args;   // FILE is put in place of "%1"
        bool CoverFirst;
    };
    const QString lyrics(20000, QLatin1Char('l'));
    const std::vector<TOperation> operations = {
        {"edit that fits", {"set", "%1", "--comment", "fits"}, false},
        {"edit that grows", {"set", "%1", "--lyrics", lyrics}, false},
        {"cover set", {"cover", "set", "%1", Files->Jpeg}, false},
        {"cover rm", {"cover", "rm", "%1"}, true},
    };
    const QString journal = JournalFolder(FHome.path());
    const QString log = FHome.filePath(QStringLiteral("calls.log"));
    for (const QString& ext : kFormats) {
        for (const TOperation& op : operations) {
            SCOPED_TRACE(qPrintable(ext + QStringLiteral(": ") + QLatin1String(op.Name)));
            // The file as the operation finds it, and as the operation leaves it.
            const QString file = Fresh(ext);
            // Tagged first, so that there is room to spare for an edit that fits.
            ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("T")}).ExitCode, 0);
            if (op.CoverFirst) {
                ASSERT_EQ(Cli({QStringLiteral("cover"), QStringLiteral("set"), file, Files->Jpeg}).ExitCode, 0);
            }
            const QByteArray before = ReadFileBytes(file);
            QStringList args;
            for (const QString& a : op.Args)
                args << (a == QLatin1String("%1") ? file : a);

            faultinject::TFaultSettings counting;
            counting.Dir = (FMusic + QLatin1Char(':') + journal).toStdString();
            counting.Log = log.toStdString();
            QFile::remove(log);
            ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
            const QByteArray after = ReadFileBytes(file);
            ASSERT_NE(after, before);
            ASSERT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
            const auto calls = faultinject::ReadFaultLog(log.toStdString());
            ASSERT_FALSE(calls.empty());

            for (unsigned long long at = 1; at <= calls.size(); ++at) {
                for (const char* action : FaultActions(calls[at - 1], at % 2 ? "eio" : "enospc")) {
                    SCOPED_TRACE(QStringLiteral("%1 at call %2 (%3)")
                                     .arg(QLatin1String(action))
                                     .arg(at)
                                     .arg(QString::fromStdString(calls[at - 1].Call))
                                     .toStdString());
                    ASSERT_TRUE(WriteFileBytes(file, before));
                    faultinject::TFaultSettings fault = counting;
                    fault.At = at;
                    fault.Action = action;
                    QFile::remove(log);
                    const TCliRun run = Cli(args, FaultVariables(fault));
                    const auto made = faultinject::ReadFaultLog(log.toStdString());
                    const bool killed = QLatin1String(action) != QLatin1String("eio") &&
                                        QLatin1String(action) != QLatin1String("enospc");
                    if (killed) {
                        // Removals are counted but never stopped: a run whose call is one goes on.
                        if (!made.empty() && made.back().Action == action) {
                            EXPECT_EQ(run.ExitCode, -1) << qPrintable(run.Output);
                        }
                        Cli({QStringLiteral("show"), file});   // the next start
                    }
                    const QByteArray now = ReadFileBytes(file);
                    const bool isOld = now == before, isNew = now == after;
                    EXPECT_TRUE(isOld || isNew) << "neither the old file nor the new one; " << qPrintable(run.Output);
                    if (!killed) {
                        // Success means the change is in; a failure means it is not, unless what failed was the
                        // flush of a change already in place, which can only be reported.
                        const std::string failed = made.empty() ? std::string() : made.back().Call;
                        const bool flush = failed == "fsync" || failed == "fdatasync" || failed == "sync_file_range";
                        if (run.ExitCode == 0) {
                            EXPECT_TRUE(isNew) << qPrintable(run.Output);
                        } else {
                            EXPECT_TRUE(isOld || flush) << failed << ": " << qPrintable(run.Output);
                        }
                        EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 1) << qPrintable(run.Output);
                    }
                    // A later successful write leaves no temporary file and no journal record behind.
                    const TCliRun again = Cli(args);
                    EXPECT_EQ(again.ExitCode, 0) << qPrintable(again.Output);
                    EXPECT_EQ(Entries(FMusic), QStringList{QFileInfo(file).fileName()});
                    EXPECT_EQ(Entries(journal), QStringList());
                    if (HasFailure())
                        return;
                }
            }
            EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
            QFile::remove(file);
        }
    }
}

// A batch of growing edits runs many writers at once, each flushing its new file before the rename: a kill at any
// flush or rename, or in the middle of a new file's copy, leaves every file whole, the old one or the new one, and
// the audio as it was.
TEST_F(CliSafety, BatchOfGrowingEditsKilledBetweenAWriteAndItsRenameLeavesEveryFileOldOrNew)
{
    const QStringList exts = {QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("m4a")};
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << Fresh(exts[i % exts.size()], QStringLiteral("song%1").arg(i));
    QStringList args = {QStringLiteral("set")};
    args << files << QStringLiteral("--lyrics") << QString(20000, QLatin1Char('l'));
    QMap<QString, QByteArray> before, after;
    for (const QString& f : files)
        before[f] = ReadFileBytes(f);
    faultinject::TFaultSettings counting;
    counting.Dir = FMusic.toStdString();
    counting.Log = FHome.filePath(QStringLiteral("calls.log")).toStdString();
    ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
    for (const QString& f : files) {
        after[f] = ReadFileBytes(f);
        ASSERT_NE(after[f], before[f]);
    }
    for (int i = 0; i < exts.size(); ++i)
        ASSERT_EQ(DecodedPcmHash(files[i]), Files->Pcm[exts[i]]);
    // The points to kill at: the first, middle and last flush and rename, and the middle copy.
    const auto calls = faultinject::ReadFaultLog(counting.Log);
    std::vector<std::pair<unsigned long long, const char*>> points;
    for (const char* name : {"fsync", "rename", "copy_file_range"}) {
        std::vector<unsigned long long> at;
        for (const auto& c : calls)
            if (c.Call == name)
                at.push_back(c.Index);
        ASSERT_FALSE(at.empty()) << name;
        if (std::string(name) == "copy_file_range")
            points.emplace_back(at[at.size() / 2], "halfkill");
        else
            for (const size_t i : {size_t(0), at.size() / 2, at.size() - 1})
                points.emplace_back(at[i], "kill");
    }
    int killed = 0;
    for (const auto& [at, action] : points) {
        SCOPED_TRACE(QStringLiteral("%1 at call %2").arg(QLatin1String(action)).arg(at).toStdString());
        for (const QString& f : files)
            ASSERT_TRUE(WriteFileBytes(f, before[f]));
        faultinject::TFaultSettings fault = counting;
        fault.At = at;
        fault.Action = action;
        QFile::remove(QString::fromStdString(counting.Log));
        const TCliRun run = Cli(args, FaultVariables(fault));
        // The writers run at once, so the Nth call may be another one than in the counted run.
        const auto made = faultinject::ReadFaultLog(counting.Log);
        if (!made.empty() && made.back().Action == action) {
            EXPECT_EQ(run.ExitCode, -1) << qPrintable(run.Output);
            ++killed;
        }
        Cli({QStringLiteral("show"), files.first()});   // the next start
        for (const QString& f : files) {
            const QByteArray now = ReadFileBytes(f);
            EXPECT_TRUE(now == before[f] || now == after[f]) << "neither old nor new: " << qPrintable(f);
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(killed, 0);
}

// The flush before the rename is the only one the new file gets: its permissions and owner are set before it, so
// that a crash after the rename never leaves the file with the temporary file's private mode.
TEST_F(CliSafety, NewFileIsFlushedWithItsPermissionsBeforeItsRename)
{
    const QString file = Fresh(QStringLiteral("flac"));
    faultinject::TFaultSettings counting;
    counting.Dir = FMusic.toStdString();
    counting.Log = FHome.filePath(QStringLiteral("calls.log")).toStdString();
    ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--lyrics"), QString(20000, QLatin1Char('l'))},
                  FaultVariables(counting))
                  .ExitCode,
              0);
    std::string temporary;
    unsigned long long mode = 0, flush = 0, rename = 0;
    for (const auto& c : faultinject::ReadFaultLog(counting.Log)) {
        if (c.Call.rfind("rename", 0) == 0 && c.Path2 == file.toStdString()) {
            temporary = c.Path;
            rename = c.Index;
        }
    }
    ASSERT_NE(rename, 0U);
    for (const auto& c : faultinject::ReadFaultLog(counting.Log)) {
        if (c.Path != temporary || c.Index > rename)
            continue;
        if (c.Call == "fchmod")
            mode = c.Index;
        if (c.Call == "fsync" || c.Call == "fdatasync")
            flush = c.Index;
    }
    EXPECT_NE(mode, 0U);
    EXPECT_LT(mode, flush);
    EXPECT_LT(flush, rename);
}

// The flush of a batch's in-place edits waits for many files at once: a failure of any one of them is reported,
// not lost among the others.
TEST_F(CliSafety, FlushFailingForAnyFileOfABatchIsReported)
{
    QStringList files;
    for (int i = 0; i < 24; ++i)
        files << Fresh(QStringLiteral("flac"), QStringLiteral("song%1").arg(i));
    QStringList title = {QStringLiteral("set")};
    title << files << QStringLiteral("--title") << QStringLiteral("T");
    ASSERT_EQ(Cli(title).ExitCode, 0);
    QStringList args = {QStringLiteral("set")};
    args << files << QStringLiteral("--comment") << QStringLiteral("fits");
    faultinject::TFaultSettings counting;
    counting.Dir = FMusic.toStdString();
    counting.Calls = "fdatasync";
    counting.Log = FHome.filePath(QStringLiteral("calls.log")).toStdString();
    ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
    const unsigned long long flushes = faultinject::ReadFaultLog(counting.Log).size();
    ASSERT_GE(flushes, unsigned(files.size()));
    for (const unsigned long long at : {1ULL, flushes / 2, flushes}) {
        SCOPED_TRACE(at);
        faultinject::TFaultSettings fault = counting;
        fault.At = at;
        QFile::remove(QString::fromStdString(counting.Log));
        const TCliRun run = Cli(args, FaultVariables(fault));
        EXPECT_EQ(run.ExitCode, 1) << qPrintable(run.Output);
        EXPECT_TRUE(run.Output.contains(QStringLiteral("writing to the disk failed"))) << qPrintable(run.Output);
    }
}

// A file with several names gets its new content copied into itself; a crash in the middle of that copy is
// finished at the next start from the flushed temporary copy, and a failure before it leaves the old file.
TEST_F(CliSafety, RewriteOfAFileWithSeveralNamesIsFinishedOrUndoneAfterAnyFailure)
{
    const QString lyrics(20000, QLatin1Char('l'));
    const QString file = Fresh(QStringLiteral("mp3"));
    ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("T")}).ExitCode, 0);
    const QString other = FHome.filePath(QStringLiteral("other-name.mp3"));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray before = ReadFileBytes(file);
    const QStringList args = {QStringLiteral("set"), file, QStringLiteral("--lyrics"), lyrics};
    const QString journal = JournalFolder(FHome.path());
    const QString log = FHome.filePath(QStringLiteral("calls.log"));
    faultinject::TFaultSettings counting;
    counting.Dir = (FMusic + QLatin1Char(':') + journal).toStdString();
    counting.Log = log.toStdString();
    ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
    const QByteArray after = ReadFileBytes(file);
    const auto calls = faultinject::ReadFaultLog(log.toStdString());
    for (unsigned long long at = 1; at <= calls.size(); ++at) {
        for (const char* action : FaultActions(calls[at - 1], "eio")) {
            SCOPED_TRACE(QStringLiteral("%1 at call %2").arg(QLatin1String(action)).arg(at).toStdString());
            // Written through the file itself, so that both names keep pointing at it.
            {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
                f.write(before);
            }
            faultinject::TFaultSettings fault = counting;
            fault.At = at;
            fault.Action = action;
            QFile::remove(log);
            const TCliRun run = Cli(args, FaultVariables(fault));
            Cli({QStringLiteral("show"), file});   // the next start
            const QByteArray now = ReadFileBytes(file);
            EXPECT_TRUE(now == before || now == after) << qPrintable(run.Output);
            EXPECT_EQ(ReadFileBytes(other), now);
            if (run.ExitCode == 0) {
                EXPECT_EQ(now, after);
            }
            EXPECT_EQ(Entries(journal), QStringList());
            // What a kill left beside the file goes with its next write.
            EXPECT_EQ(Cli(args).ExitCode, 0);
            EXPECT_EQ(Entries(FMusic), QStringList{QFileInfo(file).fileName()});
            if (HasFailure())
                return;
        }
    }
    EXPECT_EQ(DecodedPcmHash(other), Files->Pcm[QStringLiteral("mp3")]);
}

// Two writers on one file at once used to destroy its audio (the layout read through one open, the audio
// copied from another): now one waits for the other and works from what the other wrote.
TEST_F(CliSafety, TwoWritersAtOnceLeaveOneOfTheirEditsAndTheAudio)
{
    const QString lyricsA(9000, QLatin1Char('a')), lyricsB(12000, QLatin1Char('b'));
    for (const QString& ext : kFormats) {
        SCOPED_TRACE(qPrintable(ext));
        const QString file = Fresh(ext);
        for (int round = 0; round < 12; ++round) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
            QProcess a, b;
            a.setProcessEnvironment(env);
            b.setProcessEnvironment(env);
            // Growing edits of different sizes, so that each rewrite moves the audio somewhere else.
            a.start(kCli, {QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("A%1").arg(round),
                           QStringLiteral("--lyrics"), round % 2 ? lyricsA : lyricsB});
            b.start(kCli, {QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("B%1").arg(round),
                           QStringLiteral("--lyrics"), round % 2 ? lyricsB : lyricsA});
            ASSERT_TRUE(a.waitForFinished(60000) && b.waitForFinished(60000));
            EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
            EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
            const QString title = Title(file, FHome.path());
            EXPECT_TRUE(title == QStringLiteral("A%1").arg(round) || title == QStringLiteral("B%1").arg(round))
                << qPrintable(title);
        }
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
        EXPECT_EQ(Entries(FMusic).filter(QRegularExpression(QStringLiteral("^\\."))), QStringList());
        QFile::remove(file);
    }
}

namespace {

// Another tagger saving the file in place: a large custom field grows its tag and moves the audio, and it sets the
// album. It keeps a copy of what it left in Side.
const QString kOtherTagger = QStringLiteral(R"PY(
import shutil, sys, mutagen
path, side = sys.argv[1], sys.argv[2]
f = mutagen.File(path)
if path.endswith('.mp3'):
    from mutagen.id3 import TALB, TXXX
    f.tags.add(TXXX(encoding=3, desc='OTHER', text=['o' * 30000]))
    f.tags.add(TALB(encoding=3, text=['Theirs']))
else:
    f['OTHER'] = 'o' * 30000
    f['ALBUM'] = 'Theirs'
f.save()
shutil.copy(path, side)
)PY");

const QString kOtherField = QStringLiteral(R"PY(
import sys, mutagen
f = mutagen.File(sys.argv[1])
value = f.tags.getall('TXXX:OTHER')[0].text[0] if sys.argv[1].endswith('.mp3') else f['OTHER'][0]
print(len(value))
)PY");

QString Quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

}   // namespace

// Another program saving the same file while "set" worked (the lock binds only us): "set" copied the audio from
// the old places or wrote its tag over the moved audio, and exited 0 ("invalid sync code", an MP3 no longer
// recognised). Now it starts over from what the other program left, or fails and leaves exactly that. Starting
// over, it wrote back the song as read before the other program's save, undoing that program's album; the change is
// now made again on the song the other program left.
TEST_F(CliSafety, AnotherProgramSavingTheFileMeanwhileKeepsItsChangeAndTheAudio)
{
    const QString lyrics(20000, QLatin1Char('l'));
    const struct {
        const char* Name;
        const char* Ext;
        QStringList Args;    // "%1" is the file
        const char* Field;   // ours, as "show --json" names it; empty: the cover is Files->Jpeg
        QString Value;
    } cases[] = {
        {"growing FLAC edit", "flac", {"set", "%1", "--lyrics", lyrics}, "Lyrics", lyrics},
        {"growing MP3 edit", "mp3", {"set", "%1", "--lyrics", lyrics}, "Lyrics", lyrics},
        {"fitting MP3 edit", "mp3", {"set", "%1", "--comment", "fits"}, "Comment", QStringLiteral("fits")},
        {"MP3 cover", "mp3", {"cover", "set", "%1", Files->Jpeg}, "", {}},
    };
    const QString journal = JournalFolder(FHome.path());
    const QString log = FHome.filePath(QStringLiteral("calls.log"));
    const QString script = FHome.filePath(QStringLiteral("other-tagger.py"));
    ASSERT_TRUE(WriteFileBytes(script, kOtherTagger.toUtf8()));
    for (const auto& c : cases) {
        const QString ext = QLatin1String(c.Ext);
        const QString file = Fresh(ext);
        ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("T")}).ExitCode, 0);
        const QByteArray before = ReadFileBytes(file);
        QStringList args = c.Args;
        args.replaceInStrings(QStringLiteral("%1"), file);
        faultinject::TFaultSettings counting;
        counting.Dir = (FMusic + QLatin1Char(':') + journal).toStdString();
        counting.Log = log.toStdString();
        QFile::remove(log);
        ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
        const auto calls = faultinject::ReadFaultLog(log.toStdString());
        // The other program saves at our first write after reading the layout (before the audio is copied), and
        // right before the first call that changes the file itself.
        unsigned long long first = 1, last = 0;
        while (first <= calls.size() && calls[first - 1].Call == "chmod")   // the journal folder, at start-up
            ++first;
        while (last < calls.size() && calls[last].Path != file.toStdString() && calls[last].Path2 != file.toStdString())
            ++last;
        ASSERT_GT(last, first);
        for (const unsigned long long at : {first, last}) {
            SCOPED_TRACE(QStringLiteral("%1, the other program at call %2 (%3)")
                             .arg(QLatin1String(c.Name))
                             .arg(at)
                             .arg(QString::fromStdString(calls[at - 1].Call))
                             .toStdString());
            ASSERT_TRUE(WriteFileBytes(file, before));
            const QString side = FHome.filePath(QStringLiteral("their.") + ext);
            QFile::remove(side);
            faultinject::TFaultSettings hook = counting;
            hook.At = at;
            hook.Action = "hook";
            hook.Hook = (Quoted(SystemPython()) + QLatin1Char(' ') + Quoted(script) + QLatin1Char(' ') + Quoted(file) +
                         QLatin1Char(' ') + Quoted(side))
                            .toStdString();
            QFile::remove(log);
            const TCliRun run = Cli(args, FaultVariables(hook));
            ASSERT_TRUE(QFileInfo::exists(side)) << "the other program ran";
            // The other program saves once: the write started over from its file succeeds.
            EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Output);
            if (run.ExitCode == 0) {
                EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
                EXPECT_EQ(RunPython(kOtherField, {file}).StdOut.trimmed(), QStringLiteral("30000"));
                // A field of the song that the edit leaves alone keeps what the other program set in it.
                const TCliRun show = Cli({QStringLiteral("show"), QStringLiteral("--json"), file});
                const QJsonObject shown = QJsonDocument::fromJson(show.Output.toUtf8()).array().at(0).toObject();
                EXPECT_EQ(shown.value(QLatin1String("Album")).toString(), QStringLiteral("Theirs"));
                if (*c.Field) {
                    EXPECT_EQ(shown.value(QLatin1String(c.Field)).toString(), c.Value);
                } else {
                    const QString got = FHome.filePath(QStringLiteral("got.jpg"));
                    QFile::remove(got);
                    EXPECT_EQ(Cli({QStringLiteral("cover"), QStringLiteral("get"), file, got}).ExitCode, 0);
                    EXPECT_EQ(ReadFileBytes(got), ReadFileBytes(Files->Jpeg));
                }
            } else {
                EXPECT_EQ(run.ExitCode, 1);
                EXPECT_TRUE(run.Output.contains(QStringLiteral("the file was changed by another program meanwhile")))
                    << qPrintable(run.Output);
                EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(side));
            }
            EXPECT_EQ(Entries(FMusic), QStringList{QFileInfo(file).fileName()});
            if (HasFailure())
                return;
        }
        QFile::remove(file);
    }
}

// Another writer saved over the file between our open of a handle to it and the kernel naming its file (two
// "lyrevane set" of one file at once): the name came back as "... (deleted)" and the edit failed as "renamed or
// replaced". The edit now starts from the file under the name and keeps the other writer's field.
TEST_F(CliSafety, FileSavedOverBeforeItIsNamedGetsTheEditInItsNewForm)
{
    for (const QString& ext : {QStringLiteral("mp3"), QStringLiteral("flac")}) {
        SCOPED_TRACE(qPrintable(ext));
        const QString file = Fresh(ext);
        const QString theirs = FHome.filePath(QStringLiteral("theirs.") + ext);
        QFile::remove(theirs);
        ASSERT_TRUE(QFile::copy(file, theirs));
        ASSERT_EQ(Cli({QStringLiteral("set"), theirs, QStringLiteral("--album"), QStringLiteral("Theirs")}).ExitCode,
                  0);
        faultinject::TFaultSettings hook;
        hook.Dir = FMusic.toStdString();
        hook.Calls = "readlink";
        hook.At = 1;
        hook.Action = "hook";
        hook.Hook = ("mv " + Quoted(theirs) + " " + Quoted(file)).toStdString();
        const TCliRun run =
            Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("Ours")}, FaultVariables(hook));
        EXPECT_FALSE(QFileInfo::exists(theirs)) << "the other writer ran";
        EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Output);
        const TCliRun show = Cli({QStringLiteral("show"), QStringLiteral("--json"), file});
        const QJsonObject shown = QJsonDocument::fromJson(show.Output.toUtf8()).array().at(0).toObject();
        EXPECT_EQ(shown.value(QLatin1String("Title")).toString(), QStringLiteral("Ours"));
        EXPECT_EQ(shown.value(QLatin1String("Album")).toString(), QStringLiteral("Theirs"));
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
        QFile::remove(file);
    }
}

// "set" and "rename" at once left the renamed file without the edit and a NEW file with the edit under the old
// name, both exiting 0.
TEST_F(CliSafety, EditOfAFileRenamedMeanwhileMakesNoNewFileUnderTheOldName)
{
    const QString file = Fresh(QStringLiteral("mp3"));
    ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("T")}).ExitCode, 0);
    const QByteArray before = ReadFileBytes(file);
    const QString renamed = QDir(FMusic).filePath(QStringLiteral("renamed.mp3"));
    const QStringList args = {QStringLiteral("set"), file, QStringLiteral("--lyrics"),
                              QString(20000, QLatin1Char('l'))};
    const QString log = FHome.filePath(QStringLiteral("calls.log"));
    faultinject::TFaultSettings counting;
    counting.Dir = FMusic.toStdString();
    counting.Log = log.toStdString();
    ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
    const auto calls = faultinject::ReadFaultLog(log.toStdString());
    ASSERT_GE(calls.size(), 2u);
    ASSERT_EQ(calls[calls.size() - 2].Path2, file.toStdString()) << "the rename over the file";
    ASSERT_TRUE(WriteFileBytes(file, before));
    faultinject::TFaultSettings hook = counting;
    hook.At = calls.size() - 2;   // the last call before the new content takes the name
    hook.Action = "hook";
    hook.Hook = ("mv " + Quoted(file) + " " + Quoted(renamed)).toStdString();
    QFile::remove(log);
    const TCliRun run = Cli(args, FaultVariables(hook));
    EXPECT_EQ(run.ExitCode, 1) << qPrintable(run.Output);
    EXPECT_TRUE(run.Output.contains(QStringLiteral("the file was renamed or replaced by another program meanwhile")))
        << qPrintable(run.Output);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(ReadFileBytes(renamed), before);
    EXPECT_EQ(Entries(FMusic), QStringList{QStringLiteral("renamed.mp3")});
}

// Linux can stop one write(2) between its pages when SIGKILL arrives; a single in-place write was not journalled,
// so a growing APE tag killed mid-write lost every tag and a cover edit left half a picture, repaired by nothing.
TEST_F(CliSafety, SingleInPlaceWriteKilledHalfWayIsUndoneAtTheNextStart)
{
    const QString lyrics(20000, QLatin1Char('l'));
    const struct {
        const char* Name;
        const char* Ext;
        QStringList Args;   // FILE is put in place of "%1"
        bool CoverFirst;
    } cases[] = {
        {"growing APE edit", "ape", {"set", "%1", "--lyrics", lyrics}, false},
        {"MP3 cover edit", "mp3", {"cover", "set", "%1", "%small"}, true},
        {"M4A cover edit", "m4a", {"cover", "set", "%1", "%small"}, true},
        {"WAV cover edit", "wav", {"cover", "set", "%1", "%small"}, true},
    };
    const QString log = FHome.filePath(QStringLiteral("calls.log"));
    // Pictures of several pages: the smaller one takes the place of the larger.
    const QString large = FHome.filePath(QStringLiteral("large.jpg"));
    const QString small = FHome.filePath(QStringLiteral("small.jpg"));
    for (const auto& [path, source] :
         {std::pair{large, "testsrc=s=320x320:d=0.04"}, std::pair{small, "testsrc2=s=256x256:d=0.04"}})
        ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                          QStringLiteral("lavfi"), QStringLiteral("-i"), QLatin1String(source),
                                          QStringLiteral("-frames:v"), QStringLiteral("1"), path})
                        .Ok());
    ASSERT_GT(QFileInfo(small).size(), 8192);
    ASSERT_GT(QFileInfo(large).size(), QFileInfo(small).size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Fresh(QLatin1String(c.Ext));
        ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("T")}).ExitCode, 0);
        if (c.CoverFirst) {
            ASSERT_EQ(Cli({QStringLiteral("cover"), QStringLiteral("set"), file, large}).ExitCode, 0);
        }
        const QByteArray before = ReadFileBytes(file);
        QStringList args;
        for (const QString& a : c.Args)
            args << (a == QLatin1String("%1") ? file : a == QLatin1String("%small") ? small : a);
        faultinject::TFaultSettings counting;
        counting.Dir = FMusic.toStdString();
        counting.Calls = "pwrite";
        counting.Log = log.toStdString();
        QFile::remove(log);
        ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
        const auto calls = faultinject::ReadFaultLog(log.toStdString());
        ASSERT_EQ(calls.size(), 1u) << "one write in place";
        ASSERT_TRUE(WriteFileBytes(file, before));
        faultinject::TFaultSettings fault = counting;
        fault.At = 1;
        fault.Action = "halfkill";
        QFile::remove(log);
        EXPECT_EQ(Cli(args, FaultVariables(fault)).ExitCode, -1);
        ASSERT_NE(ReadFileBytes(file), before) << "half of it is in";
        Cli({QStringLiteral("show"), file});   // the next start
        EXPECT_EQ(ReadFileBytes(file), before);
        EXPECT_EQ(Entries(JournalFolder(FHome.path())), QStringList());
    }
}

// A "copy" record of a file with several names was applied at the next start even after another program had
// changed the file since the crash: that program's change was lost.
TEST_F(CliSafety, InterruptedCopyIsNotFinishedOverAFileChangedSince)
{
    const QString file = Fresh(QStringLiteral("mp3"));
    ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("T")}).ExitCode, 0);
    const QString other = FHome.filePath(QStringLiteral("other-name.mp3"));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray before = ReadFileBytes(file);
    const QStringList args = {QStringLiteral("set"), file, QStringLiteral("--lyrics"),
                              QString(20000, QLatin1Char('l'))};
    const QString log = FHome.filePath(QStringLiteral("calls.log"));
    faultinject::TFaultSettings counting;
    counting.Dir = FMusic.toStdString();
    counting.Log = log.toStdString();
    ASSERT_EQ(Cli(args, FaultVariables(counting)).ExitCode, 0);
    const QByteArray after = ReadFileBytes(file);
    const auto calls = faultinject::ReadFaultLog(log.toStdString());
    unsigned long long copy = 0;
    for (const auto& call : calls)
        if (call.Call == "copy_file_range" && call.Path == file.toStdString())
            copy = call.Index;
    ASSERT_GT(copy, 0u) << "the new content is copied into the file";
    for (const char* action : {"kill", "halfkill"}) {
        for (const bool changedSince : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(QLatin1String(action), changedSince ? QStringLiteral("changed since")
                                                                      : QStringLiteral("as the crash left it"))
                             .toStdString());
            {
                QFile f(file);   // through the file itself, so that both names keep pointing at it
                ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
                f.write(before);
            }
            faultinject::TFaultSettings fault = counting;
            fault.At = copy;
            fault.Action = action;
            QFile::remove(log);
            ASSERT_EQ(Cli(args, FaultVariables(fault)).ExitCode, -1);
            QByteArray expected = after;
            if (changedSince) {
                QFile f(file);   // another program's edit near the end of the file
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.seek(f.size() - 30);
                f.write("changed by another program");
                f.close();
                expected = ReadFileBytes(file);
            }
            Cli({QStringLiteral("show"), file});   // the next start
            EXPECT_EQ(ReadFileBytes(file), expected);
            EXPECT_EQ(Entries(JournalFolder(FHome.path())), QStringList());
            EXPECT_EQ(Entries(FMusic), QStringList{QFileInfo(file).fileName()});
        }
    }
}

// A killed "lyrevane report -o OUT" left its temporary file beside the report even after the next successful run.
TEST_F(CliSafety, KilledReportLeavesNoTemporaryAfterTheNextRun)
{
    const QString song = Fresh(QStringLiteral("mp3"));
    const QString folder = FHome.filePath(QStringLiteral("reports"));
    QDir().mkpath(folder);
    const QString out = QDir(folder).filePath(QStringLiteral("report.txt"));
    const QStringList args = {QStringLiteral("report"),
                              QStringLiteral("--header"),
                              QStringLiteral("H"),
                              QStringLiteral("--body"),
                              QStringLiteral("<title>"),
                              QStringLiteral("--footer"),
                              QStringLiteral("F"),
                              QStringLiteral("-o"),
                              out,
                              song};
    faultinject::TFaultSettings fault;
    fault.Dir = folder.toStdString();
    fault.Calls = "rename";
    fault.At = 1;
    fault.Action = "kill";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing report" : "a new report");
        EXPECT_EQ(Cli(args, FaultVariables(fault)).ExitCode, -1);
        ASSERT_EQ(Entries(folder).size(), existing ? 2 : 1) << "the temporary file stays after the kill";
        const TCliRun again = Cli(args);
        EXPECT_EQ(again.ExitCode, 0) << qPrintable(again.Output);
        EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("report.txt")});
    }
}

TEST_F(CliSafety, EditsThroughLinksChangeTheFileAndKeepEveryName)
{
    const QString lyrics(20000, QLatin1Char('l'));
    for (const QString& ext : kFormats) {
        SCOPED_TRACE(qPrintable(ext));
        const QString real = Fresh(ext, QStringLiteral("real"));
        const QString link = QDir(FMusic).filePath(QStringLiteral("link.") + ext);
        const QString hard = QDir(FMusic).filePath(QStringLiteral("hard.") + ext);
        QFile::remove(link);
        QFile::remove(hard);
        ASSERT_TRUE(QFile::link(real, link));
        ASSERT_EQ(::link(QFile::encodeName(real).constData(), QFile::encodeName(hard).constData()), 0);
        struct stat before {};
        ::stat(QFile::encodeName(real).constData(), &before);

        const TCliRun run = Cli({QStringLiteral("set"), link, QStringLiteral("--title"), QStringLiteral("Through"),
                                 QStringLiteral("--lyrics"), lyrics});
        ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Output);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        struct stat after {};
        ::stat(QFile::encodeName(real).constData(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);   // the hard link's file itself got the new content
        for (const QString& name : {real, link, hard})
            EXPECT_EQ(Title(name, FHome.path()), QStringLiteral("Through")) << qPrintable(name);
        EXPECT_EQ(DecodedPcmHash(hard), Files->Pcm[ext]);
        QFile::remove(link);
        QFile::remove(hard);
        QFile::remove(real);
    }
}

TEST_F(CliSafety, WhatIsNoSongFileIsRefusedWithItsReasonAndLeftAlone)
{
    // Empty files used to become tag-only files; pipes made every reader wait for a writer that never came.
    for (const QString& ext : kFormats) {
        SCOPED_TRACE(qPrintable(ext));
        const QString empty = QDir(FMusic).filePath(QStringLiteral("empty.") + ext);
        ASSERT_TRUE(WriteFileBytes(empty, {}));
        const TCliRun set = Cli({QStringLiteral("set"), empty, QStringLiteral("--title"), QStringLiteral("x")});
        EXPECT_EQ(set.ExitCode, 1);
        EXPECT_FALSE(set.Output.contains(QStringLiteral("Permission denied"))) << qPrintable(set.Output);
        EXPECT_NE(set.Output.trimmed(), empty + QLatin1Char(':')) << "a reason is given";
        const TCliRun cover = Cli({QStringLiteral("cover"), QStringLiteral("set"), empty, Files->Jpeg});
        EXPECT_EQ(cover.ExitCode, 1);
        EXPECT_EQ(QFileInfo(empty).size(), 0);

        const QString pipe = QDir(FMusic).filePath(QStringLiteral("pipe.") + ext);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString folder = QDir(FMusic).filePath(QStringLiteral("folder.") + ext);
        QDir().mkpath(folder);
        for (const QString& odd : {pipe, folder}) {
            for (const QStringList& args :
                 {QStringList{QStringLiteral("set"), odd, QStringLiteral("--title"), QStringLiteral("x")},
                  QStringList{QStringLiteral("cover"), QStringLiteral("set"), odd, Files->Jpeg},
                  QStringList{QStringLiteral("cover"), QStringLiteral("rm"), odd},
                  QStringList{QStringLiteral("cover"), QStringLiteral("get"), odd,
                              FHome.filePath(QStringLiteral("o.jpg"))},
                  QStringList{QStringLiteral("show"), odd}}) {
                const TCliRun r = Cli(args);
                EXPECT_NE(r.ExitCode, -1) << qPrintable(args.join(QLatin1Char(' '))) << " did not finish";
                if (args[0] != QLatin1String("show")) {
                    EXPECT_EQ(r.ExitCode, 1) << qPrintable(args.join(QLatin1Char(' ')));
                }
            }
        }
        QFile::remove(empty);
        QFile::remove(pipe);
        QDir(folder).removeRecursively();
    }
}

// A relative name used to reach the Ogg check program unchanged, which runs elsewhere: every save failed.
TEST_F(CliSafety, RelativeNamesAreWrittenFromTheFolderTheCommandRunsIn)
{
    for (const QString& ext : kFormats) {
        SCOPED_TRACE(qPrintable(ext));
        const QString file = Fresh(ext);
        const TCliRun run = Lyrevane({QStringLiteral("set"), QFileInfo(file).fileName(), QStringLiteral("--title"),
                                      QStringLiteral("Relative")},
                                     FHome.path(), FMusic);
        EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Output);
        EXPECT_EQ(Title(file, FHome.path()), QStringLiteral("Relative"));
    }
}

namespace {

QJsonArray UndoList(const QString& home)
{
    const TCliRun r = Lyrevane({QStringLiteral("undo"), QStringLiteral("--list"), QStringLiteral("--json")}, home);
    EXPECT_EQ(r.ExitCode, 0) << qPrintable(r.Output);
    return QJsonDocument::fromJson(r.Output.toUtf8()).array();
}

}   // namespace

// Every batch a command makes, in every format, is taken back byte for byte and with its modification time by
// "lyrevane undo", and the undo itself is taken back by undoing it.
TEST_F(CliSafety, UndoTakesBackEveryKindOfChangeAndCanItselfBeUndone)
{
    struct TOperation {
        const char* Name;
        QStringList Args;   // FILE is put in place of "%1"
        bool CoverFirst;
        const char* Operation;
    };
    const QString lyrics(20000, QLatin1Char('l'));
    const std::vector<TOperation> operations = {
        {"edit that fits", {"set", "%1", "--comment", "fits"}, false, "Сохранение тегов"},
        {"edit that grows", {"set", "%1", "--lyrics", lyrics}, false, "Сохранение тегов"},
        {"cover set", {"cover", "set", "%1", Files->Jpeg}, false, "Обложка"},
        {"cover rm", {"cover", "rm", "%1"}, true, "Удаление обложки"},
        {"tags from the name",
         {"fromname", "--mask", "<track>. <artist> - <title>", "%1"},
         false,
         "Теги из имён файлов"},
    };
    for (const QString& ext : kFormats) {
        for (const TOperation& op : operations) {
            SCOPED_TRACE(qPrintable(ext + QStringLiteral(": ") + QLatin1String(op.Name)));
            const QString file = Fresh(ext, QStringLiteral("07. Группа - Песня"));
            ASSERT_EQ(Cli({QStringLiteral("set"), QStringLiteral("--no-journal"), file, QStringLiteral("--title"),
                           QStringLiteral("T")})
                          .ExitCode,
                      0);
            if (op.CoverFirst) {
                ASSERT_EQ(Cli({QStringLiteral("cover"), QStringLiteral("set"), QStringLiteral("--no-journal"), file,
                               Files->Jpeg})
                              .ExitCode,
                          0);
            }
            ::usleep(20000);   // so that a time not put back shows
            const QByteArray before = ReadFileBytes(file);
            const timespec beforeTime = FileModificationTime(file);
            QStringList args;
            for (const QString& a : op.Args)
                args << (a == QLatin1String("%1") ? file : a);
            ASSERT_EQ(Cli(args).ExitCode, 0);
            const QByteArray after = ReadFileBytes(file);
            const timespec afterTime = FileModificationTime(file);
            ASSERT_NE(after, before);

            const QJsonArray list = UndoList(FHome.path());
            ASSERT_EQ(list.size(), 1);   // the set-up made none
            EXPECT_EQ(list[0][QStringLiteral("Operation")].toString(), QString::fromUtf8(op.Operation));
            EXPECT_EQ(list[0][QStringLiteral("Files")].toInt(), 1);
            const TCliRun undo = Cli({QStringLiteral("undo")});
            ASSERT_EQ(undo.ExitCode, 0) << qPrintable(undo.Output);
            EXPECT_EQ(ReadFileBytes(file), before);
            EXPECT_TRUE(SameTime(FileModificationTime(file), beforeTime));

            const QString undoBatch = UndoList(FHome.path())[0][QStringLiteral("Id")].toString();
            ASSERT_EQ(Cli({QStringLiteral("undo"), undoBatch}).ExitCode, 0);
            EXPECT_EQ(ReadFileBytes(file), after);
            EXPECT_TRUE(SameTime(FileModificationTime(file), afterTime));
            QDir(FHome.filePath(QStringLiteral("config/Lyrevane Tagger/Undo"))).removeRecursively();
            QFile::remove(file);
        }
    }
}

TEST_F(CliSafety, UndoLeavesAFileEditedSinceAloneAndSaysSo)
{
    const QString edited = Fresh(QStringLiteral("mp3"), QStringLiteral("edited"));
    const QString kept = Fresh(QStringLiteral("flac"), QStringLiteral("kept"));
    const QByteArray keptBefore = ReadFileBytes(kept);
    ASSERT_EQ(Cli({QStringLiteral("set"), edited, kept, QStringLiteral("--title"), QStringLiteral("A")}).ExitCode, 0);
    ASSERT_EQ(Cli({QStringLiteral("set"), QStringLiteral("--no-journal"), edited, QStringLiteral("--title"),
                   QStringLiteral("B")})
                  .ExitCode,
              0);
    const QByteArray editedNow = ReadFileBytes(edited);
    EXPECT_EQ(UndoList(FHome.path()).size(), 1);   // --no-journal recorded nothing

    const TCliRun undo = Cli({QStringLiteral("undo")});
    EXPECT_EQ(undo.ExitCode, 1);
    EXPECT_TRUE(undo.Output.contains(edited + QStringLiteral(": changed since"))) << qPrintable(undo.Output);
    EXPECT_EQ(ReadFileBytes(edited), editedNow);
    EXPECT_EQ(ReadFileBytes(kept), keptBefore);
    EXPECT_EQ(Cli({QStringLiteral("undo"), QStringLiteral("no-such-batch")}).ExitCode, 1);
}

TEST_F(CliSafety, UndoMovesRenamedFilesAndFoldersBack)
{
    const QString album = QDir(FMusic).filePath(QStringLiteral("album"));
    QDir().mkpath(album);
    QStringList files;
    for (int i = 1; i <= 3; ++i) {
        files << QDir(album).filePath(QStringLiteral("track%1.mp3").arg(i));
        ASSERT_TRUE(QFile::copy(Files->Original[QStringLiteral("mp3")], files.last()));
        ASSERT_EQ(Cli({QStringLiteral("set"), QStringLiteral("--no-journal"), files.last(), QStringLiteral("--track"),
                       QString::number(4 - i), QStringLiteral("--title"), QStringLiteral("Song %1").arg(i),
                       QStringLiteral("--album"), QStringLiteral("Album"), QStringLiteral("--year"),
                       QStringLiteral("1999")})
                      .ExitCode,
                  0);
    }
    const QStringList before = Entries(album);
    TCliRun r =
        Cli(QStringList{QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<track> <title>")} +
            files);
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Output);
    ASSERT_NE(Entries(album), before);
    r = Cli({QStringLiteral("renamedir"), QStringLiteral("--mask"), QStringLiteral("<year> - <album>"), album});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Output);
    ASSERT_FALSE(QFileInfo::exists(album));

    for (int i = 0; i < 2; ++i) {
        r = Cli({QStringLiteral("undo")});
        EXPECT_EQ(r.ExitCode, 0) << qPrintable(r.Output);
    }
    EXPECT_EQ(Entries(album), before);
    EXPECT_EQ(Entries(FMusic), QStringList{QStringLiteral("album")});
}

// A save of one field used to add empty frames or comments for every other field (ARTIST=, URL=, an empty TPE1...).
TEST_F(CliSafety, SavingOneFieldAddsNoEmptyFields)
{
    const QString emptyFields = QStringLiteral(R"PY(
import sys, mutagen
f = mutagen.File(sys.argv[1])
empty = []
for key, value in (f.tags.items() if f.tags is not None else []):
    values = value if isinstance(value, list) else [value]
    if all(str(v).strip('\0') == '' for v in values):
        empty.append(key)
print(' '.join(sorted(empty)))
)PY");
    for (const QString& ext : kFormats) {
        SCOPED_TRACE(qPrintable(ext));
        const QString file = Fresh(ext);
        const TRunResult before = RunPython(emptyFields, {file});
        ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("T")}).ExitCode, 0);
        EXPECT_EQ(RunPython(emptyFields, {file}).StdOut.trimmed(), before.StdOut.trimmed());
        // With every field empty there is nothing to write, which is no failure.
        const QString bare = Fresh(ext, QStringLiteral("bare"));
        const TCliRun empty = Cli({QStringLiteral("set"), bare, QStringLiteral("--comment"), QString()});
        EXPECT_EQ(empty.ExitCode, 0) << qPrintable(empty.Output);
    }
}

// Lyrics keep the line breaks their tag stores: LF in Vorbis comments, and in ID3 whatever the file had.
TEST_F(CliSafety, LyricsKeepTheLineBreaksOfTheirTag)
{
    const QString storedLyrics = QStringLiteral(R"PY(
import sys, mutagen
f = mutagen.File(sys.argv[1])
if sys.argv[2:]:
    from mutagen.id3 import USLT
    if f.tags is None:
        f.add_tags()
    f.tags.delall('USLT')
    f.tags.add(USLT(encoding=3, lang='eng', desc='', text=sys.argv[2].replace('|', '\r\n' if 'crlf' in sys.argv[3:] else '\n')))
    f.save()
else:
    uslt = f.tags.getall('USLT') if hasattr(f.tags, 'getall') else []
    text = uslt[0].text if uslt else f.tags['LYRICS'][0]
    print(repr(text))
)PY");
    const struct {
        const char* Ext;
        const char* Stored;   // lyrics put there first by mutagen, with LF or CR LF
        bool StoredCrLf;
        const char* Expected;
    } cases[] = {
        {"flac", nullptr, false, "'one\\ntwo'"},      {"ogg", nullptr, false, "'one\\ntwo'"},
        {"opus", nullptr, false, "'one\\ntwo'"},      {"mp3", "old|words", false, "'one\\ntwo'"},
        {"mp3", "old|words", true, "'one\\r\\ntwo'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ext);
        const QString file = Fresh(QString::fromLatin1(c.Ext));
        if (c.Stored)
            RunPython(storedLyrics, {file, QString::fromLatin1(c.Stored),
                                     c.StoredCrLf ? QStringLiteral("crlf") : QStringLiteral("lf")});
        ASSERT_EQ(Cli({QStringLiteral("set"), file, QStringLiteral("--lyrics"), QStringLiteral("one\ntwo")}).ExitCode,
                  0);
        EXPECT_EQ(RunPython(storedLyrics, {file}).StdOut.trimmed(), QString::fromLatin1(c.Expected));
    }
}
