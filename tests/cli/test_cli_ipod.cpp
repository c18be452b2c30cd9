// lyrevane ipod ls / add / rm on iPods libgpod prepares in temporary folders; libgpod reads the result back.
// Runs at the same time, failed and killed system calls and stop signals never leave a song listed without its
// file, a file of ours no song lists, or artwork of a song the database does not hold.
#include "devices/test_ipod_support.h"
#include "support/CueImage.h"
#include "support/faultinject/FaultInject.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <set>

using namespace testing_support;
using namespace ipod_test;

namespace {

class CliIPod : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("config")).toUtf8());
        Ipod = Dir.filePath(QStringLiteral("ipod"));
        ASSERT_TRUE(MakeIPod(Ipod, "MA477"));
    }
    static TRunResult Lyrevane(const QStringList& args)
    {
        return testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH), QStringList{QStringLiteral("ipod")} + args);
    }
    QString Path(const QString& name) const { return Dir.filePath(name); }
    // A tagged MP3 with a cover, made once per name.
    QString Song(const QString& name)
    {
        QString mp3 = Path(name + QStringLiteral(".mp3"));
        if (!QFileInfo::exists(mp3)) {
            EXPECT_TRUE(MakeTaggedMp3(mp3, name, QStringLiteral("Кто"), QStringLiteral("Альбом"), QStringLiteral("1"),
                                      MakeCoverJpeg(Path(QStringLiteral("cover.jpg")))));
        }
        return mp3;
    }

    QTemporaryDir Dir, Home;
    QString Ipod;
};

std::set<QString> Canonical(const QStringList& files)
{
    std::set<QString> set;
    for (const QString& f : files)
        set.insert(QFileInfo(f).canonicalFilePath());
    return set;
}

QStringList MusicFiles(const QString& ipod)
{
    QStringList files;
    QDirIterator it(ipod + QStringLiteral("/iPod_Control/Music"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// Artwork records of the ArtworkDB: one per song with artwork, none for a song the database lacks.
int ArtworkRecords(const QString& ipod)
{
    return int(ReadFileBytes(ipod + QStringLiteral("/iPod_Control/Artwork/ArtworkDB")).count("mhii"));
}

// What the journal still holds: nothing once a run has settled.
QStringList JournalLeft(const QString& ipod)
{
    return QDir(ipod + QStringLiteral("/iPod_Control/iTunes/Lyrevane"))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The database and the files agree: every song's file is there, every file in the music folders is a song's,
// and the artwork lists exactly the songs that have it. Returns the tracks.
std::vector<TDbTrack> ExpectConsistent(const QString& ipod, const std::string& where)
{
    auto tracks = ReadDb(ipod);
    QStringList listed;
    int withArtwork = 0;
    for (const auto& t : tracks) {
        EXPECT_TRUE(QFileInfo(t.File).isFile()) << where << ": " << t.File.toStdString();
        listed.append(t.File);
        withArtwork += t.Artwork ? 1 : 0;
        EXPECT_TRUE(t.Artwork) << where << ": " << t.Title.toStdString();
    }
    EXPECT_EQ(Canonical(MusicFiles(ipod)), Canonical(listed)) << where;
    EXPECT_EQ(ArtworkRecords(ipod), withArtwork) << where;
    return tracks;
}

void CopyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

QProcess* StartLyrevane(const QStringList& args, QObject* parent = nullptr)
{
    auto* process = new QProcess(parent);
    process->start(QStringLiteral(LYREVANE_CLI_PATH), QStringList{QStringLiteral("ipod")} + args);
    process->waitForStarted();
    return process;
}

TEST_F(CliIPod, AddListAndRemove)
{
    const QString cover = MakeCoverJpeg(Path(QStringLiteral("c.jpg")));
    const QString mp3 = Path(QStringLiteral("a.mp3"));
    ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("Первая"), QStringLiteral("Кто"), QStringLiteral("Альбом"),
                              QStringLiteral("1"), cover));
    const QString flac = Path(QStringLiteral("b.flac"));
    ASSERT_TRUE(MakeTaggedFlac(flac, 1.0, {QStringLiteral("TITLE=Вторая"), QStringLiteral("ARTIST=Кто")}, cover));

    TRunResult r = Lyrevane({QStringLiteral("add"), Ipod, mp3, flac});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    auto tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].Title, QStringLiteral("Вторая"));
    EXPECT_EQ(tracks[1].FileType, QStringLiteral("Apple Lossless audio file"));
    EXPECT_TRUE(tracks[0].Artwork && tracks[1].Artwork);

    r = Lyrevane({QStringLiteral("ls"), Ipod});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const QStringList lines = r.StdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("#0001\t1\tПервая\tКто\tАльбом\t2004\tRock\t0:01")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("#0002\t\tВторая\tКто"))) << lines[1].toStdString();

    r = Lyrevane({QStringLiteral("ls"), Ipod, QStringLiteral("--json")});
    ASSERT_EQ(r.ExitCode, 0);
    const QJsonArray songs = QJsonDocument::fromJson(r.StdOut.toUtf8()).array();
    ASSERT_EQ(songs.size(), 2);
    EXPECT_EQ(songs[0].toObject()[QStringLiteral("FileName")].toString(), QStringLiteral("#0001"));
    EXPECT_EQ(songs[1].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Вторая"));

    r = Lyrevane({QStringLiteral("rm"), Ipod, QStringLiteral("#0001")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Вторая"));
}

// "SHEET.cue#N" and a whole sheet answered "no such file": each track is cut out of its image, the sheet's tags
// with it, and a track the sheet does not have fails by its name while the others go.
TEST_F(CliIPod, AddTakesCueTracksAndWholeSheets)
{
    const QString sheet = cue_image::Make(Dir.path(), QStringLiteral("flac"));
    ASSERT_FALSE(sheet.isEmpty());
    TRunResult r = Lyrevane({QStringLiteral("add"), Ipod, sheet + QStringLiteral("#3"), sheet + QStringLiteral("#9")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.StdErr.trimmed(), sheet + QStringLiteral("#9: no such track in the cue sheet"));
    auto tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Three"));
    EXPECT_EQ(tracks[0].Album, QStringLiteral("Album"));
    const QByteArray image = cue_image::Pcm(Dir.filePath(QStringLiteral("image.flac")));
    EXPECT_TRUE(cue_image::Pcm(tracks[0].File) == image.mid(cue_image::kFrames[2] * 588 * 4));

    r = Lyrevane({QStringLiteral("add"), Ipod, sheet});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[1].Title, QStringLiteral("One"));
    EXPECT_EQ(tracks[2].Artist, QStringLiteral("Guest"));
    EXPECT_EQ(tracks[3].Track, 3);
}

TEST_F(CliIPod, FailuresAndUsageErrors)
{
    const QString aac = Path(QStringLiteral("x.aac"));
    WriteFileBytes(aac, "not audio");
    const struct {
        QStringList Args;
        int Exit;
        const char* Says;
    } cases[] = {
        {{QStringLiteral("add"), QStringLiteral("IPOD"), QStringLiteral("x.aac")}, 1, "not added"},
        {{QStringLiteral("add"), QStringLiteral("IPOD"), QStringLiteral("missing.mp3")}, 1, "no such file"},
        {{QStringLiteral("rm"), QStringLiteral("IPOD"), QStringLiteral("#0001")}, 1, "the iPod has 0 songs"},
        {{QStringLiteral("rm"), QStringLiteral("IPOD"), QStringLiteral("abc")}, 2, "no song number"},
        {{QStringLiteral("ls"), QStringLiteral("NOWHERE")}, 1, "iPod_Control"},
        {{QStringLiteral("play"), QStringLiteral("IPOD")}, 2, "unknown action"},
        {{QStringLiteral("ls")}, 2, "folder are needed"},
    };
    for (const auto& c : cases) {
        QStringList args = c.Args;
        args.replaceInStrings(QStringLiteral("IPOD"), Ipod);
        args.replaceInStrings(QStringLiteral("NOWHERE"), Dir.path());
        if (args.size() > 2 && !args[2].startsWith(QLatin1Char('#')) && args[0] == QLatin1String("add"))
            args[2] = Path(args[2]);
        const TRunResult r = Lyrevane(args);
        EXPECT_EQ(r.ExitCode, c.Exit) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.StdErr.contains(QString::fromUtf8(c.Says))) << r.StdErr.toStdString();
    }
    EXPECT_TRUE(ReadDb(Ipod).empty());
}

// libgpod is loaded when an iPod is opened: without it (here a broken copy found first) each action says so and
// changes nothing, and the commands that never touch an iPod run as usual.
TEST_F(CliIPod, WithoutLibgpodTheIPodActionsSaySoAndTheRestRuns)
{
    const QString song = Song(QStringLiteral("Песня"));
    const QString libraries = Path(QStringLiteral("libs"));
    ASSERT_TRUE(QDir().mkpath(libraries));
    ASSERT_TRUE(WriteFileBytes(libraries + QStringLiteral("/libgpod.so.4"), "not a library"));
    const QByteArray before = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(libraries));
    for (const QStringList& args :
         {QStringList{QStringLiteral("ls"), Ipod}, QStringList{QStringLiteral("add"), Ipod, song},
          QStringList{QStringLiteral("rm"), Ipod, QStringLiteral("1")}}) {
        const TRunResult r = Lyrevane(args);
        EXPECT_EQ(r.ExitCode, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.StdErr.contains(QStringLiteral("libgpod"))) << r.StdErr.toStdString();
    }
    const TRunResult listed =
        testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH), {QStringLiteral("ls"), QStringLiteral("--json"), song});
    qputenv("LD_LIBRARY_PATH", before);
    EXPECT_EQ(listed.ExitCode, 0) << listed.StdErr.toStdString();
    EXPECT_TRUE(listed.StdOut.contains(QStringLiteral("Песня"))) << listed.StdOut.toStdString();
    EXPECT_TRUE(ReadDb(Ipod).empty());
    EXPECT_EQ(Lyrevane({QStringLiteral("add"), Ipod, song}).ExitCode, 0) << "and with libgpod back it works";
    EXPECT_EQ(ReadDb(Ipod).size(), 1u);
}

// Two adds at once: each re-reads the database under the device's lock, so neither write drops the other's song.
TEST_F(CliIPod, TwoAddsAtOnceKeepBothSongs)
{
    const QString first = Song(QStringLiteral("Первая")), second = Song(QStringLiteral("Вторая"));
    for (int round = 1; round <= 4; ++round) {
        std::unique_ptr<QProcess> a(StartLyrevane({QStringLiteral("add"), Ipod, first}));
        std::unique_ptr<QProcess> b(StartLyrevane({QStringLiteral("add"), Ipod, second}));
        for (QProcess* p : {a.get(), b.get()}) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        const auto tracks = ExpectConsistent(Ipod, "round " + std::to_string(round));
        EXPECT_EQ(tracks.size(), size_t(2 * round)) << "round " << round;
    }
}

// A database write that fails takes the artwork written before it back: no orphan artwork, no copied file.
TEST_F(CliIPod, FailedDatabaseWriteLeavesNoOrphanArtwork)
{
    ASSERT_EQ(Lyrevane({QStringLiteral("add"), Ipod, Song(QStringLiteral("Первая"))}).ExitCode, 0);
    const QString artwork = Ipod + QStringLiteral("/iPod_Control/Artwork/ArtworkDB");
    const QByteArray artworkBefore = HashRange(artwork);
    std::map<QString, qint64> thumbnails;
    for (const QFileInfo& f :
         QDir(Ipod + QStringLiteral("/iPod_Control/Artwork")).entryInfoList({QStringLiteral("*.ithmb")}))
        thumbnails[f.fileName()] = f.size();
    const QStringList add{QStringLiteral("add"), Ipod, Song(QStringLiteral("Вторая"))};

    // The call that writes the new iTunesDB, found by a run on a copy of the device.
    const QString copy = Path(QStringLiteral("copy"));
    CopyTree(Ipod, copy);
    faultinject::TFaultSettings count;
    count.Dir = copy.toStdString();
    count.Log = Path(QStringLiteral("count.log")).toStdString();
    {
        faultinject::TScopedFaultEnvironment env(count);
        QStringList args = add;
        args[1] = copy;
        ASSERT_EQ(Lyrevane(args).ExitCode, 0);
    }
    unsigned long long at = 0;
    for (const auto& call : faultinject::ReadFaultLog(count.Log)) {
        if (call.Call == "write" && call.Path.find("/iTunes/iTunesDB.") != std::string::npos) {
            at = call.Index;
            break;
        }
    }
    ASSERT_GT(at, 0u);

    faultinject::TFaultSettings fault;
    fault.Dir = Ipod.toStdString();
    fault.At = at;
    TRunResult r;
    {
        faultinject::TScopedFaultEnvironment env(fault);
        r = Lyrevane(add);
    }
    EXPECT_EQ(r.ExitCode, 1) << r.Output.toStdString();
    EXPECT_TRUE(r.StdErr.contains(QStringLiteral("Input/output error"))) << r.StdErr.toStdString();
    EXPECT_EQ(HashRange(artwork), artworkBefore);
    for (const auto& [name, size] : thumbnails)
        EXPECT_EQ(QFileInfo(Ipod + QStringLiteral("/iPod_Control/Artwork/") + name).size(), size) << name.toStdString();
    EXPECT_EQ(ExpectConsistent(Ipod, "after the failed write").size(), 1u);
    EXPECT_TRUE(JournalLeft(Ipod).isEmpty()) << JournalLeft(Ipod).join(QLatin1Char(' ')).toStdString();
}

// A song file that cannot be deleted fails "rm" (the song is out of the database); the next run deletes it.
TEST_F(CliIPod, RmThatCannotDeleteTheFileFailsAndTheNextRunRemovesIt)
{
    ASSERT_EQ(Lyrevane({QStringLiteral("add"), Ipod, Song(QStringLiteral("Первая")), Song(QStringLiteral("Вторая"))})
                  .ExitCode,
              0);
    const auto before = ReadDb(Ipod);
    ASSERT_EQ(before.size(), 2u);
    const QString doomed = QFileInfo(before[0].File).canonicalFilePath();

    const QString copy = Path(QStringLiteral("copy"));
    CopyTree(Ipod, copy);
    faultinject::TFaultSettings count;
    count.Dir = copy.toStdString();
    count.Calls = "unlink,unlinkat,remove";
    count.Log = Path(QStringLiteral("count.log")).toStdString();
    {
        faultinject::TScopedFaultEnvironment env(count);
        ASSERT_EQ(Lyrevane({QStringLiteral("rm"), copy, QStringLiteral("1")}).ExitCode, 0);
    }
    const QString doomedInCopy = copy + doomed.mid(QFileInfo(Ipod).canonicalFilePath().size());
    unsigned long long at = 0;
    for (const auto& call : faultinject::ReadFaultLog(count.Log)) {
        if (QFileInfo(QString::fromStdString(call.Path)).absoluteFilePath() == doomedInCopy)
            at = call.Index;
    }
    ASSERT_GT(at, 0u) << doomedInCopy.toStdString();

    faultinject::TFaultSettings fault = count;
    fault.Dir = Ipod.toStdString();
    fault.At = at;
    fault.Log.clear();
    TRunResult r;
    {
        faultinject::TScopedFaultEnvironment env(fault);
        r = Lyrevane({QStringLiteral("rm"), Ipod, QStringLiteral("#0001")});
    }
    EXPECT_EQ(r.ExitCode, 1) << r.Output.toStdString();
    EXPECT_TRUE(r.StdErr.contains(QStringLiteral("не удалены"))) << r.StdErr.toStdString();
    EXPECT_TRUE(r.StdErr.contains(QStringLiteral("Input/output error"))) << r.StdErr.toStdString();
    auto after = ReadDb(Ipod);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Title, before[1].Title);
    EXPECT_TRUE(QFileInfo::exists(doomed));

    ASSERT_EQ(Lyrevane({QStringLiteral("ls"), Ipod}).ExitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(doomed));
    EXPECT_EQ(ExpectConsistent(Ipod, "after the next run").size(), 1u);
    EXPECT_TRUE(JournalLeft(Ipod).isEmpty());
}

// SIGTERM, SIGINT and SIGHUP during the copy stop "add" as "Отмена" does: the partial copy goes.
TEST_F(CliIPod, StopSignalDuringTheCopyLeavesNothing)
{
    // A large WAV of silence that costs no disk: the copy runs long enough to be caught in the middle.
    const QString wav = Path(QStringLiteral("long.wav"));
    {
        const quint32 data = 400u << 20;
        QByteArray header;
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        out << quint32(36 + data);
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(2) << quint32(44100) << quint32(44100 * 4) << quint16(4)
            << quint16(16);
        out.writeRawData("data", 4);
        out << data;
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header);
        ASSERT_TRUE(f.resize(header.size() + data));
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::unique_ptr<QProcess> p(StartLyrevane({QStringLiteral("add"), Ipod, wav}));
        QElapsedTimer timer;
        timer.start();
        while (MusicFiles(Ipod).isEmpty() && timer.elapsed() < 20000)
            QThread::usleep(200);
        ASSERT_FALSE(MusicFiles(Ipod).isEmpty()) << "the copy never began";
        ::kill(pid_t(p->processId()), signal);
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(p->exitCode(), 1) << "signal " << signal;
        EXPECT_TRUE(p->readAllStandardError().contains("stopped")) << "signal " << signal;
        EXPECT_TRUE(MusicFiles(Ipod).isEmpty()) << MusicFiles(Ipod).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(ReadDb(Ipod).empty());
        EXPECT_TRUE(JournalLeft(Ipod).isEmpty()) << JournalLeft(Ipod).join(QLatin1Char(' ')).toStdString();
    }
}

// Every call that changes a file in the iPod's folder, made to fail or killing the process, one at a time, for
// "add" and "rm": afterwards (and after the next run) the database lists exactly the songs whose files exist,
// the artwork only those songs, nothing is left of ours, and the exit status says what happened.
TEST_F(CliIPod, FaultAtAnyCallOfAddOrRmLeavesDatabaseAndFilesAgreeing)
{
    const QString first = Song(QStringLiteral("Первая")), second = Song(QStringLiteral("Вторая"));
    const struct {
        const char* Name;
        QStringList Before;   // added to the device first
        QStringList Args;     // IPOD stands for the device
        size_t TracksAfter;
    } cases[] = {
        {"add", {first}, {QStringLiteral("add"), QStringLiteral("IPOD"), second}, 2},
        {"rm", {first, second}, {QStringLiteral("rm"), QStringLiteral("IPOD"), QStringLiteral("#0001")}, 1},
    };
    // Hundreds of runs: in memory where the system has it, so that their flushes cost nothing.
    const QString memory = QStringLiteral("/dev/shm");
    QTemporaryDir walk((QFileInfo(memory).isWritable() ? memory : QDir::tempPath()) +
                       QStringLiteral("/lyrevane-ipod-XXXXXX"));
    ASSERT_TRUE(walk.isValid());
    for (const auto& c : cases) {
        const QString base = walk.filePath(QStringLiteral("base-%1").arg(QLatin1String(c.Name)));
        ASSERT_TRUE(MakeIPod(base, "MA477"));
        ASSERT_EQ(Lyrevane(QStringList{QStringLiteral("add"), base} + c.Before).ExitCode, 0);
        const size_t tracksBefore = size_t(c.Before.size());
        const QString work = walk.filePath(QStringLiteral("work"));
        auto argsFor = [&](const QString& ipod) {
            QStringList args = c.Args;
            args.replaceInStrings(QStringLiteral("IPOD"), ipod);
            return args;
        };

        CopyTree(base, work);
        faultinject::TFaultSettings count;
        count.Dir = work.toStdString();
        count.Log = Path(QStringLiteral("count.log")).toStdString();
        QFile::remove(QString::fromStdString(count.Log));
        {
            faultinject::TScopedFaultEnvironment env(count);
            ASSERT_EQ(Lyrevane(argsFor(work)).ExitCode, 0);
        }
        const auto calls = faultinject::ReadFaultLog(count.Log);
        ASSERT_GT(calls.size(), 5u);
        for (unsigned long long at = 1; at <= calls.back().Index; ++at) {
            // The library spares removals, which would then only repeat the clean run.
            const std::string& call = calls[at - 1].Call;
            if (call == "unlink" || call == "unlinkat" || call == "remove")
                continue;
            for (const char* action : {"eio", "kill"}) {
                const std::string where = std::string(c.Name) + " " + action + " at " + std::to_string(at) + " (" +
                                          calls[at - 1].Call + " " + calls[at - 1].Path + ")";
                CopyTree(base, work);
                faultinject::TFaultSettings fault;
                fault.Dir = work.toStdString();
                fault.At = at;
                fault.Action = action;
                TRunResult r;
                {
                    faultinject::TScopedFaultEnvironment env(fault);
                    r = Lyrevane(argsFor(work));
                }
                const size_t tracks = ReadDb(work).size();
                if (std::string(action) == "kill") {
                    EXPECT_EQ(r.ExitCode, -1) << where;
                } else {
                    // Done and said so, or failed and said so with nothing changed.
                    EXPECT_EQ(r.ExitCode == 0, tracks == c.TracksAfter) << where << ": " << r.Output.toStdString();
                    if (r.ExitCode != 0) {
                        EXPECT_EQ(tracks, tracksBefore) << where;
                    }
                }
                const TRunResult next = Lyrevane({QStringLiteral("ls"), work});
                EXPECT_EQ(next.ExitCode, 0) << where << ": " << next.Output.toStdString();
                const size_t settled = ExpectConsistent(work, where).size();
                EXPECT_TRUE(settled == tracksBefore || settled == c.TracksAfter) << where;
                EXPECT_TRUE(JournalLeft(work).isEmpty())
                    << where << ": " << JournalLeft(work).join(QLatin1Char(' ')).toStdString();
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

}   // namespace
