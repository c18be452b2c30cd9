// Renaming never loses a file: rename with a cue sheet, renamedir and undo, run as a user runs them, against
// failing and killed system calls, and a rename racing a tag edit of the same file.
#include "support/TestSupport.h"
#include "support/faultinject/FaultInject.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace testing_support;

namespace {

const QString kCli = QStringLiteral(LYREVANE_CLI_PATH);

// Relative path -> bytes of every file below a folder, hidden ones included.
using TState = QMap<QString, QByteArray>;

TState StateOf(const QString& folder)
{
    TState state;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        state.insert(QDir(folder).relativeFilePath(path), ReadFileBytes(path));
    }
    return state;
}

using TTimes = QMap<QString, timespec>;

TTimes TimesOf(const QString& folder)
{
    TTimes times;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        times.insert(QDir(folder).relativeFilePath(path), st.st_mtim);
    }
    return times;
}

// Times: the modification times to give the files (an undo checks them), where known.
void PutState(const QString& folder, const TState& state, const TTimes& times = {})
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        const QString path = QDir(folder).filePath(it.key());
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(WriteFileBytes(path, it.value()));
        if (times.contains(it.key())) {
            const timespec both[2] = {times.value(it.key()), times.value(it.key())};
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), both, 0), 0);
        }
    }
}

QStringList SheetReferences(const QByteArray& sheet)
{
    QStringList refs;
    static const QRegularExpression file(QStringLiteral("^FILE \"([^\"]*)\""), QRegularExpression::MultilineOption);
    for (auto it = file.globalMatch(QString::fromUtf8(sheet)); it.hasNext();)
        refs << it.next().captured(1);
    return refs;
}

// What a failure may leave: every song under its old or its new name with its own bytes and nothing else, and a
// cue sheet, old or new, whose every FILE line names the song the old sheet named there.
QString Inconsistency(const TState& now, const TState& old, const TState& renamed, const QString& sheet)
{
    if (now.size() != old.size())
        return QStringLiteral("%1 files instead of %2: %3")
            .arg(now.size())
            .arg(old.size())
            .arg(now.keys().join(QLatin1Char(',')));
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (it.key() == sheet)
            continue;
        const QStringList names = now.keys(it.value());
        const QString newName = renamed.key(it.value());
        if (names.size() != 1 || (names[0] != it.key() && names[0] != newName))
            return QStringLiteral("%1 (new name %2) is now at: %3")
                .arg(it.key(), newName, names.join(QLatin1Char(',')));
    }
    if (sheet.isEmpty())
        return QString();
    const QStringList was = SheetReferences(old.value(sheet)), is = SheetReferences(now.value(sheet));
    if (was.size() != is.size())
        return QStringLiteral("the sheet lost FILE lines");
    for (int i = 0; i < was.size(); ++i)
        if (!now.contains(is[i]) || now.value(is[i]) != old.value(was[i]))
            return QStringLiteral("the sheet's FILE line %1 names %2, which is not the song it named")
                .arg(i)
                .arg(is[i]);
    return QString();
}

// Without the temporary files a killed edit leaves beside a file (".NAME.XXXXXXXX.tmp"): the next write of that
// file removes them.
TState WithoutEditTemporaries(TState state)
{
    static const QRegularExpression temporary(QStringLiteral("(^|/)\\.[^/]+\\.[0-9a-f]{8}\\.tmp$"));
    for (const QString& name : state.keys())
        if (temporary.match(name).hasMatch())
            state.remove(name);
    return state;
}

bool HasHiddenName(const TState& state)
{
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        for (const QString& part : it.key().split(QLatin1Char('/')))
            if (part.startsWith(QLatin1Char('.')))
                return true;
    return false;
}

class CliRenameFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FMusic = FHome.filePath(QStringLiteral("music"));
        FUndo = FHome.filePath(QStringLiteral("config/Lyrevane Tagger/Undo"));
        FRecovery = FHome.filePath(QStringLiteral("config/Lyrevane Tagger/Recovery"));
        QDir().mkpath(FMusic);
        QDir().mkpath(FUndo);
        QDir().mkpath(FRecovery);
        qputenv("XDG_CONFIG_HOME", FHome.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    TRunResult Cli(const QStringList& args) { return testing_support::Run(kCli, args); }

    // A real MP3 tagged with Title, Album and Year, made once per name.
    QByteArray Mp3(const QString& title)
    {
        static QMap<QString, QByteArray> made;
        if (!made.contains(title)) {
            const QString path = FHome.filePath(QStringLiteral("made.mp3"));
            EXPECT_TRUE(MakeMp3(path, 0.2));
            EXPECT_TRUE(Cli({QStringLiteral("set"), QStringLiteral("--no-journal"), path, QStringLiteral("--title"),
                             title, QStringLiteral("--album"), QStringLiteral("Al"), QStringLiteral("--year"),
                             QStringLiteral("1999")})
                            .Ok());
            made.insert(title, ReadFileBytes(path));
            QFile::remove(path);
        }
        return made.value(title);
    }

    struct TWalk {
        QStringList Args;   // run in the music folder's parent
        TState Old, New;    // of the music folder
        TTimes OldTimes;
        TState Journal;                       // the undo journal the command finds
        QString Sheet;                        // the cue sheet among the files, if any
        std::function<QStringList()> Again;   // what a user runs to reach New after a failure; empty: Args
    };

    // Every counted call of the command made to fail (EIO, ENOSPC) or to kill it, one at a time: afterwards, and
    // after the next start, the files are consistent (see Inconsistency), a kill leaves the old files or the new
    // ones, a success means the new ones, no song stays hidden, and running it again reaches the new ones.
    void Walk(const TWalk& w)
    {
        const auto prepare = [&] {
            PutState(FMusic, w.Old, w.OldTimes);
            PutState(FUndo, w.Journal);
        };
        const QString log = FHome.filePath(QStringLiteral("calls.log"));
        faultinject::TFaultSettings counting;
        counting.Dir = (FMusic + QLatin1Char(':') + FUndo + QLatin1Char(':') + FRecovery).toStdString();
        counting.Log = log.toStdString();
        prepare();
        QFile::remove(log);
        TRunResult clean;
        {
            faultinject::TScopedFaultEnvironment env(counting);
            clean = Cli(w.Args);
        }
        ASSERT_EQ(clean.ExitCode, 0) << clean.Output.toStdString();
        ASSERT_EQ(StateOf(FMusic), w.New);
        const auto calls = faultinject::ReadFaultLog(counting.Log);
        ASSERT_FALSE(calls.empty());
        for (unsigned long long at = 1; at <= calls.size(); ++at) {
            for (const char* action : {at % 2 ? "eio" : "enospc", "kill"}) {
                SCOPED_TRACE(QStringLiteral("%1 at call %2 (%3 %4)")
                                 .arg(QLatin1String(action))
                                 .arg(at)
                                 .arg(QString::fromStdString(calls[at - 1].Call),
                                      QString::fromStdString(calls[at - 1].Path))
                                 .toStdString());
                prepare();
                faultinject::TFaultSettings fault = counting;
                fault.At = at;
                fault.Action = action;
                QFile::remove(log);
                TRunResult run;
                {
                    faultinject::TScopedFaultEnvironment env(fault);
                    run = Cli(w.Args);
                }
                const auto made = faultinject::ReadFaultLog(fault.Log);
                const bool killed = QLatin1String(action) == QLatin1String("kill") && !made.empty() &&
                                    made.back().Action == "kill";
                if (killed) {
                    EXPECT_EQ(run.ExitCode, -1) << run.Output.toStdString();
                } else {
                    EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 1) << run.Output.toStdString();
                }
                const TState afterRun = StateOf(FMusic);
                if (!killed) {
                    EXPECT_EQ(Inconsistency(afterRun, w.Old, w.New, w.Sheet), QString()) << run.Output.toStdString();
                    if (run.ExitCode == 0) {
                        EXPECT_EQ(afterRun, w.New) << run.Output.toStdString();
                    }
                }
                const TRunResult next = Cli({QStringLiteral("undo"), QStringLiteral("--list")});   // the next start
                EXPECT_EQ(next.ExitCode, 0) << next.Output.toStdString();
                const TState now = WithoutEditTemporaries(StateOf(FMusic));
                EXPECT_EQ(Inconsistency(now, w.Old, w.New, w.Sheet), QString())
                    << run.Output.toStdString() << next.Output.toStdString();
                if (killed) {
                    EXPECT_TRUE(now == w.Old || now == w.New) << run.Output.toStdString();
                }
                for (auto it = now.cbegin(); it != now.cend(); ++it)
                    EXPECT_FALSE(it.key().contains(QStringLiteral(".lyrevane-rename"))) << it.key().toStdString();
                if (now != w.New) {
                    const TRunResult again = Cli(w.Again ? w.Again() : w.Args);
                    EXPECT_EQ(again.ExitCode, 0) << again.Output.toStdString();
                }
                const TState final = StateOf(FMusic);
                EXPECT_EQ(final, w.New);
                EXPECT_FALSE(HasHiddenName(final)) << final.keys().join(QLatin1Char(',')).toStdString();
                if (HasFailure())
                    return;
            }
        }
    }

    QTemporaryDir FHome;
    QString FMusic, FUndo, FRecovery;
};

const QByteArray kSheet = "PERFORMER \"Band\"\nFILE \"1.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"2.mp3\" MP3\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"x.mp3\" MP3\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";

}   // namespace

// A swap (1 <-> 2) through a temporary name, a plain rename, and the sheet naming all three: a kill left a song
// hidden under a temporary name with no record of it, and a kill or a failed sheet write left the sheet naming
// missing files (after the swap, the wrong songs), which running the rename again did not repair.
TEST_F(CliRenameFaults, RenameWithACueSheetIsWholeOrTakenBackWhateverCallFailsOrIsKilled)
{
    TWalk w;
    w.Old = {{QStringLiteral("1.mp3"), Mp3(QStringLiteral("2"))},
             {QStringLiteral("2.mp3"), Mp3(QStringLiteral("1"))},
             {QStringLiteral("x.mp3"), Mp3(QStringLiteral("y"))},
             {QStringLiteral("album.cue"), kSheet}};
    w.New = {{QStringLiteral("2.mp3"), Mp3(QStringLiteral("2"))},
             {QStringLiteral("1.mp3"), Mp3(QStringLiteral("1"))},
             {QStringLiteral("y.mp3"), Mp3(QStringLiteral("y"))},
             {QStringLiteral("album.cue"), QByteArray(kSheet)
                                               .replace("\"1.mp3\"", "\"one\"")
                                               .replace("\"2.mp3\"", "\"1.mp3\"")
                                               .replace("\"one\"", "\"2.mp3\"")
                                               .replace("\"x.mp3\"", "\"y.mp3\"")}};
    w.Sheet = QStringLiteral("album.cue");
    w.Args = {
        QStringLiteral("rename"),          QStringLiteral("--pattern"),           QStringLiteral("<title>"),
        QStringLiteral("--cue"),           FMusic + QStringLiteral("/album.cue"), FMusic + QStringLiteral("/1.mp3"),
        FMusic + QStringLiteral("/2.mp3"), FMusic + QStringLiteral("/x.mp3")};
    // Again from any state a failure leaves: the songs under whichever name they have.
    w.Again = [this] {
        QStringList args = {QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<title>"),
                            QStringLiteral("--cue"), FMusic + QStringLiteral("/album.cue")};
        for (const QString& name : QDir(FMusic).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name))
            args << FMusic + QLatin1Char('/') + name;
        return args;
    };
    Walk(w);
}

TEST_F(CliRenameFaults, RenameDirIsDoneOrNotWhateverCallFailsOrIsKilled)
{
    TWalk w;
    w.Old = {{QStringLiteral("album/01.mp3"), Mp3(QStringLiteral("t"))}};
    w.New = {{QStringLiteral("1999 - Al/01.mp3"), Mp3(QStringLiteral("t"))}};
    w.Args = {QStringLiteral("renamedir"), QStringLiteral("--mask"), QStringLiteral("<year> - <album>"),
              FMusic + QStringLiteral("/album")};
    Walk(w);
}

// An undo killed part-way marked its batch undone, and the next plain undo took back an older batch instead.
TEST_F(CliRenameFaults, UndoOfARenameIsFinishedOrRetriedWhateverCallFailsOrIsKilled)
{
    TWalk w;
    w.New = {{QStringLiteral("1.mp3"), Mp3(QStringLiteral("2"))},
             {QStringLiteral("2.mp3"), Mp3(QStringLiteral("1"))},
             {QStringLiteral("x.mp3"), Mp3(QStringLiteral("y"))},
             {QStringLiteral("album.cue"), kSheet}};
    PutState(FMusic, w.New);
    PutState(FUndo, {});
    // An older batch that a wrong plain undo would take back: the sheet's performer.
    ASSERT_TRUE(Cli({QStringLiteral("set"), FMusic + QStringLiteral("/x.mp3"), QStringLiteral("--comment"),
                     QStringLiteral("c")})
                    .Ok());
    w.New[QStringLiteral("x.mp3")] = ReadFileBytes(FMusic + QStringLiteral("/x.mp3"));
    const TRunResult rename =
        Cli({QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<title>"), QStringLiteral("--cue"),
             FMusic + QStringLiteral("/album.cue"), FMusic + QStringLiteral("/1.mp3"),
             FMusic + QStringLiteral("/2.mp3"), FMusic + QStringLiteral("/x.mp3")});
    ASSERT_EQ(rename.ExitCode, 0) << rename.Output.toStdString();
    w.Old = StateOf(FMusic);
    w.OldTimes = TimesOf(FMusic);
    ASSERT_NE(w.Old, w.New);
    w.Journal = StateOf(FUndo);
    w.Sheet = QStringLiteral("album.cue");
    w.Args = {QStringLiteral("undo")};
    Walk(w);
}

// A rename killed in the middle of a swap left one song hidden as ".lyrevane-rename-<hex>.tmp" with no record of
// it, and "lyrevane undo" then took back an older, unrelated batch.
TEST_F(CliRenameFaults, RenameKilledMidSwapIsTakenBackByTheNextStartAndUndoSaysSo)
{
    const TState old = {{QStringLiteral("1.mp3"), Mp3(QStringLiteral("2"))},
                        {QStringLiteral("2.mp3"), Mp3(QStringLiteral("1"))},
                        {QStringLiteral("x.mp3"), Mp3(QStringLiteral("y"))}};
    PutState(FMusic, old);
    const QString x = FMusic + QStringLiteral("/x.mp3");
    ASSERT_TRUE(Cli({QStringLiteral("set"), x, QStringLiteral("--comment"), QStringLiteral("older batch")}).Ok());
    TState before = old;
    before[QStringLiteral("x.mp3")] = ReadFileBytes(x);

    faultinject::TFaultSettings fault;
    fault.Dir = FMusic.toStdString();
    fault.Calls = "renameat2";
    fault.At = 2;   // the first file is under its temporary name
    fault.Action = "kill";
    TRunResult run;
    {
        faultinject::TScopedFaultEnvironment env(fault);
        run = Cli({QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<title>"),
                   FMusic + QStringLiteral("/1.mp3"), FMusic + QStringLiteral("/2.mp3")});
    }
    ASSERT_EQ(run.ExitCode, -1) << run.Output.toStdString();
    ASSERT_TRUE(HasHiddenName(StateOf(FMusic)));

    const TRunResult undo = Cli({QStringLiteral("undo")});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output.toStdString();
    EXPECT_TRUE(undo.StdOut.startsWith(QStringLiteral("took back the interrupted batch ")))
        << undo.StdOut.toStdString();
    EXPECT_EQ(StateOf(FMusic), before);   // the older batch is still there
    const TRunResult older = Cli({QStringLiteral("undo")});
    EXPECT_EQ(older.ExitCode, 0) << older.Output.toStdString();
    EXPECT_EQ(StateOf(FMusic), old);
}

// "set" and "rename" of one file at once: the renamed file lacked the edit and a new file with the edit appeared
// under the old name.
TEST_F(CliRenameFaults, RenameWaitsForAnEditOfTheSameFileAndMovesTheEditedFile)
{
    const QByteArray song = Mp3(QStringLiteral("Song"));
    const QString lyrics(30000, QLatin1Char('l'));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        PutState(FMusic, {{QStringLiteral("old.mp3"), song}});
        const QString file = FMusic + QStringLiteral("/old.mp3");
        QProcess edit, rename;
        edit.start(kCli,
                   {QStringLiteral("set"), QStringLiteral("--no-journal"), file, QStringLiteral("--lyrics"), lyrics});
        ASSERT_TRUE(edit.waitForStarted());
        QThread::msleep(ulong(round) * 8);
        rename.start(kCli, {QStringLiteral("rename"), QStringLiteral("--no-journal"), QStringLiteral("--pattern"),
                            QStringLiteral("<title>"), file});
        ASSERT_TRUE(rename.waitForStarted());
        ASSERT_TRUE(edit.waitForFinished(60000));
        ASSERT_TRUE(rename.waitForFinished(60000));
        const TState now = StateOf(FMusic);
        ASSERT_EQ(now.size(), 1) << now.keys().join(QLatin1Char(',')).toStdString() << " "
                                 << edit.readAllStandardError().toStdString()
                                 << rename.readAllStandardError().toStdString();
        const QString& name = now.firstKey();
        EXPECT_TRUE(name == QStringLiteral("old.mp3") || name == QStringLiteral("Song.mp3")) << name.toStdString();
        if (rename.exitCode() == 0) {
            EXPECT_EQ(name, QStringLiteral("Song.mp3"));
        }
        if (edit.exitCode() == 0) {
            const TRunResult shown =
                Cli({QStringLiteral("show"), QStringLiteral("--json"), FMusic + QLatin1Char('/') + name});
            const QJsonObject tags = QJsonDocument::fromJson(shown.StdOut.toUtf8()).array().at(0).toObject();
            EXPECT_EQ(tags.value(QStringLiteral("Lyrics")).toString().size(), lyrics.size());
        }
    }
}
