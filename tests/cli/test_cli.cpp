// The command-line companion run as a user runs it: a separate process over real files.
#include "cli/CliCommon.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "online/OnlineSettings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Runs lyrevane with its own empty configuration folder.
TRunResult Lyrevane(const QStringList& args, const QTemporaryDir& home)
{
    // Setting XDG_CONFIG_HOME in this test process gives the child a settings folder inside the
    // test's temporary directory, so no run reads or writes the user's own configuration. Run
    // starts the child, and the child inherits the variable. The folder is only named here, not
    // created. DescribeCommandLineListsEveryParserWithItsValueLists relies on that when it checks
    // that describing never makes it.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    // LYREVANE_CLI_PATH must expand to a string literal, since QStringLiteral takes it. Each call
    // starts a fresh process, so no state carries between runs except what lands on disk.
    return Run(QStringLiteral(LYREVANE_CLI_PATH), args);
}

// One file of every format the song model writes, made by real encoders.
struct TFormatFile {
    // Absolute path of the made file, inside the caller's temporary directory.
    QString Path;
    // RawNamesRoundTripWithSeveralValues puts this before the '=' of --field and later finds it
    // again in show --all by a case-insensitive name match.
    QString RawName;   // a field of this format's own kind, for --field
};

// Returns all eight files, or an empty vector if any encoder fails, so callers only need
// ASSERT_FALSE(empty()). Callers index the result by position.
std::vector<TFormatFile> MakeEveryFormat(const QTemporaryDir& dir)
{
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    // The order fixes the indices used below: 0 is the MP3, 5 the APE, 6 the WMA and 7 the WAV.
    // Other tests also pick formats by position, for example files[0], files[1] and files[4] as
    // the MP3, FLAC and M4A.
    std::vector<TFormatFile> files = {
        {path("a.mp3"), QStringLiteral("TXXX:Lyrevane Test")},
        {path("b.flac"), QStringLiteral("LYREVANE_TEST")},
        {path("c.ogg"), QStringLiteral("LYREVANE_TEST")},
        {path("d.opus"), QStringLiteral("LYREVANE_TEST")},
        {path("e.m4a"), QStringLiteral("----:com.apple.iTunes:Lyrevane Test")},
        {path("f.ape"), QStringLiteral("Lyrevane Test")},
        {path("g.wma"), QStringLiteral("Lyrevane/Test")},
        {path("h.wav"), QStringLiteral("TXXX:Lyrevane Test")},
    };
    // The WAV (files[7]) must come out of this chain, because the APE and WMA encoders below take
    // it as their input. If an earlier maker fails, && stops before MakeWav and the two encoders
    // then fail too, which still leaves ok false.
    bool ok = MakeMp3(files[0].Path, 0.3) && MakeFlac(files[1].Path, 0.3) && MakeOggVorbis(files[2].Path, 0.3) &&
              MakeOpus(files[3].Path, 0.3) && MakeM4a(files[4].Path, 0.3) && MakeWav(files[7].Path, 0.3);
    // The APE file comes from the jmac jar run by java in its "c2" mode, reading the WAV and
    // writing f.ape. The jar is looked up at a fixed system path.
    const TRunResult ape =
        Run(RequireTool(QStringLiteral("java")), {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                                  QStringLiteral("c2"), files[7].Path, files[5].Path});
    // ffmpeg with "-v error" prints only errors, so a failed run's Output stays short. "-c:a
    // wmav2" encodes the WAV's audio into g.wma.
    const TRunResult wma = Run(RequireTool(QStringLiteral("ffmpeg")),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), files[7].Path,
                                QStringLiteral("-c:a"), QStringLiteral("wmav2"), files[6].Path});
    ok = ok && ape.Ok() && wma.Ok();
    // On failure the two external tools' output is attached to the message, since those runs are
    // the only ones not checked one by one above.
    EXPECT_TRUE(ok) << ape.Output.toStdString() << wma.Output.toStdString();
    return ok ? files : std::vector<TFormatFile>();
}

// The key show --json gives a field: the record's own name for the fourteen, the common name after them.
QString JsonKey(QString TSong::*member)
{
    // show --json prints these two later fields under "Band" and "Publisher", the keys
    // UnregisteredExtensionShowsARowWithEmptyFields expects. Every other field uses its name from
    // the field table, so the member must be in that table for the lookup to return an entry.
    if (member == &TSong::Band)
        return QStringLiteral("Band");
    if (member == &TSong::Publisher)
        return QStringLiteral("Publisher");
    return QString::fromLatin1(FindSongField(member)->Name);
}

QJsonArray ParseArray(const TRunResult& r)
{
    QJsonParseError error;
    // Only StdOut is parsed. Error lines go to StdErr, so a run that fails for some files can
    // still be checked row by row.
    const QJsonDocument doc = QJsonDocument::fromJson(r.StdOut.toUtf8(), &error);
    // A parse failure is recorded without stopping the test. The document then holds no array,
    // array() returns an empty one, and the callers' ASSERT_EQ on the row count stops there.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.StdOut.toStdString();
    EXPECT_TRUE(doc.isArray());
    return doc.array();
}

}   // namespace

// An extension no format claims still gives one row with empty tags when listed. set refuses such
// a file without changing a byte.
TEST(Cli, UnregisteredExtensionShowsARowWithEmptyFields)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.aac"));
    // The content is arbitrary text, so no reader could make sense of it even if one tried.
    ASSERT_TRUE(WriteFileBytes(file, "not really aac"));

    const TRunResult ls = Lyrevane({QStringLiteral("ls"), QStringLiteral("--json"), file}, dir);
    EXPECT_EQ(ls.ExitCode, 0) << ls.Output.toStdString();
    const QJsonArray rows = ParseArray(ls);
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject song = rows[0].toObject();
    EXPECT_EQ(song[QStringLiteral("FileName")].toString(), file);
    // Each tag key must be present with empty text. A missing key would also read back as an empty
    // string, so this loop alone proves only emptiness; presence is checked by show below.
    for (const char* key : {"Track", "Title", "Artist", "Album", "Year", "Genre", "Lyrics"})
        EXPECT_EQ(song[QLatin1String(key)].toString(), QString()) << key;
    // The file holds 14 bytes, yet the row reports a size of 0. A file no format reads gets no
    // size from the file system.
    EXPECT_EQ(song[QStringLiteral("Performance")].toObject()[QStringLiteral("FileSize")].toDouble(), 0);

    // The table form is checked too: it must still name the file in its row rather than drop it.
    const TRunResult table = Lyrevane({QStringLiteral("ls"), file}, dir);
    EXPECT_EQ(table.ExitCode, 0);
    EXPECT_TRUE(table.StdOut.contains(QStringLiteral("song.aac")));

    const TRunResult show = Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), file}, dir);
    EXPECT_EQ(show.ExitCode, 0);
    const QJsonObject shown = ParseArray(show)[0].toObject();
    // show --json writes every common key even when empty. These sixteen are the fourteen original
    // fields plus Band and Publisher.
    for (const char* key : {"FileName", "Track", "Title", "Artist", "Album", "Year", "Genre", "Comment", "Lang",
                            "Composer", "Band", "Copyright", "URL", "Encoder", "Publisher", "Lyrics"})
        EXPECT_TRUE(shown.contains(QLatin1String(key))) << key;
    // The Performance object also keeps every key. Encoder appears both here and among the tag
    // keys above.
    for (const char* key : {"FileSize", "Duration", "BitRateInt", "BitRate", "SampleRate", "Channel", "Encoder"})
        EXPECT_TRUE(shown[QStringLiteral("Performance")].toObject().contains(QLatin1String(key))) << key;

    // The bytes are captured first, so the comparison after the refused set proves the file was
    // never rewritten.
    const QByteArray before = ReadFileBytes(file);
    const TRunResult set = Lyrevane({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("X")}, dir);
    EXPECT_EQ(set.ExitCode, 1);
    // The whole of StdErr, once trimmed, is the path followed by a colon. The error line is
    // printed even when its text is empty.
    EXPECT_EQ(set.StdErr.trimmed(), file + QLatin1Char(':'));   // one line, empty error text
    EXPECT_EQ(ReadFileBytes(file), before);
}

// show takes a file's song as read and looks at the path itself only when no song came back: whatever is no
// regular file (missing, a folder or a pipe under an audio name, a dangling link) must still fail as before,
// in the order of the arguments, and an empty or foreign file still give a row.
TEST(Cli, ShowRefusesWhatIsNoFileWithoutLookingAtEveryFile)
{
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(MakeMp3(path("a.mp3"), 0.3));
    ASSERT_TRUE(WriteFileBytes(path("empty.flac"), QByteArray()));
    ASSERT_TRUE(WriteFileBytes(path("note.txt"), "text"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.mp3")));
    // A named pipe with mode 0600. Opening a FIFO for reading blocks until a writer appears, so
    // this run would hang if show tried to read the pipe as a song.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.mp3")).constData(), 0600), 0);
    // QFile::link makes a symbolic link whose target gone.mp3 never exists, so the name is present
    // while stat through it fails.
    ASSERT_TRUE(QFile::link(path("gone.mp3"), path("dangling.mp3")));
    const QStringList files = {path("a.mp3"),    path("missing.mp3"), path("empty.flac"),   path("folder.mp3"),
                               path("pipe.mp3"), path("note.txt"),    path("dangling.mp3"), path("a.mp3")};
    const TRunResult r = Lyrevane(QStringList{QStringLiteral("show"), QStringLiteral("--json")} + files, dir);
    EXPECT_EQ(r.ExitCode, 1);
    QStringList shown;
    for (const auto& v : ParseArray(r))
        shown << v.toObject()[QStringLiteral("FileName")].toString();
    // note.txt and the empty FLAC each get a row like any readable song. Only the four names that
    // are no regular file drop out.
    EXPECT_EQ(shown, (QStringList{path("a.mp3"), path("empty.flac"), path("note.txt"), path("a.mp3")}));
    QStringList errors;
    for (const char* name : {"missing.mp3", "folder.mp3", "pipe.mp3", "dangling.mp3"})
        errors << QStringLiteral("lyrevane show: cannot find \"%1\"").arg(path(name));
    // Exactly four lines, in argument order. The same "cannot find" wording is used for a missing
    // name, a folder, a pipe and a dangling link alike.
    EXPECT_EQ(r.StdErr.trimmed().split(QLatin1Char('\n')), errors);
}

// The table had no disc column: songs of a set of discs could not be told apart.
TEST(Cli, LsTableShowsTheDiscColumnWhenASongHasADisc)
{
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.mp3"));
    const QString two = dir.filePath(QStringLiteral("two.mp3"));
    ASSERT_TRUE(MakeMp3(one, 0.3) && MakeMp3(two, 0.3));
    const auto header = [&] {
        const TRunResult r = Lyrevane({QStringLiteral("ls"), one, two}, dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        return r.StdOut.split(QLatin1Char('\n'));
    };
    // Neither song has a disc yet, so the header must not contain the column at all.
    EXPECT_FALSE(header().value(0).contains(QStringLiteral("Disc")));

    // "2/3" sets disc 2 of 3, but only the disc number appears in the table.
    ASSERT_EQ(Lyrevane({QStringLiteral("set"), two, QStringLiteral("--disc"), QStringLiteral("2/3")}, dir).ExitCode, 0);
    const QStringList lines = header();
    // Splitting on runs of spaces shows the column order: Disc sits between Track and Title.
    const QStringList head = lines.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(head.mid(0, 4), (QStringList{"File", "Track", "Disc", "Title"}));
    // The header's character offset is used to cut the same columns out of each row, which relies
    // on the table padding every row to the header's columns. For example, if "Disc" starts at
    // offset 20, characters 20 to 23 of two.mp3's row trim to "2", and those of one.mp3's row trim
    // to nothing.
    const qsizetype at = lines.value(0).indexOf(QStringLiteral("Disc"));
    EXPECT_EQ(lines.value(1).mid(at, 4).trimmed(), QString()) << "one.mp3 has no disc";
    EXPECT_EQ(lines.value(2).mid(at, 4).trimmed(), QStringLiteral("2"));
}

TEST(Cli, FolderListingOrderRecursiveAndFlat)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("music"));
    // Unsorted and mixed-case names, with two extensions no song format takes. Every file, audio
    // or not, holds the same garbage bytes, so only the extension decides what is listed.
    for (const char* rel : {"b/2.mp3", "b/a/1.flac", "B.mp3", "a.OGG", "c/z.wav", "notes.txt", "cover.jpg"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(rel);
        // mkpath builds the missing parent folders, such as music/b/a, before each file is
        // written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(WriteFileBytes(path, "garbage"));
    }
    const auto names = [&](const QStringList& args) {
        const TRunResult r = Lyrevane(args, dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        QStringList out;
        for (const auto& v : ParseArray(r))
            out << QDir(root).relativeFilePath(v.toObject()[QStringLiteral("FileName")].toString());
        return out;
    };
    // Without -r only the top folder is read; notes.txt and cover.jpg are skipped, and so are the
    // subfolders. a.OGG comes before B.mp3, so extensions match without regard to case and names
    // sort the same way. A byte-wise sort would put "B" (0x42) before "a" (0x61).
    EXPECT_EQ(names({QStringLiteral("ls"), QStringLiteral("--json"), root}),
              (QStringList{QStringLiteral("a.OGG"), QStringLiteral("B.mp3")}));
    // Subfolders first, deepest in sorted order, then each folder's own files.
    EXPECT_EQ(names({QStringLiteral("ls"), QStringLiteral("-r"), QStringLiteral("--json"), root + QLatin1Char('/')}),
              (QStringList{QStringLiteral("b/a/1.flac"), QStringLiteral("b/2.mp3"), QStringLiteral("c/z.wav"),
                           QStringLiteral("a.OGG"), QStringLiteral("B.mp3")}));
}

// Listings print tag text as JSON strings: every control character escaped, quotes and backslashes too, and
// text beyond ASCII as UTF-8, whether a value is plain ASCII (written straight out) or not.
TEST(Cli, JsonListingEscapesEveryValueTheSameWay)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.flac"));
    ASSERT_TRUE(MakeFlac(file, 0.3));
    // Each case pairs a title with the exact JSON text expected for it, quotes included.
    const struct {
        QString Title;
        QString Json;
    } cases[] = {
        {QStringLiteral("plain / text"), QStringLiteral("\"plain / text\"")},
        {QStringLiteral("q\"b\\s"), QStringLiteral("\"q\\\"b\\\\s\"")},
        {QStringLiteral("a\tb\rc\nd"), QStringLiteral("\"a\\tb\\rc\\nd\"")},
        {QString::fromUtf8("x\x01y\x1fz\x7f"), QString::fromUtf8("\"x\\u0001y\\u001fz\x7f\"")},
        {QString::fromUtf8("Папка \"ä\"\x02 \xf0\x9d\x84\x9e"),
         QString::fromUtf8("\"Папка \\\"ä\\\"\\u0002 \xf0\x9d\x84\x9e\"")},
    };
    // Every case writes the same file in turn. Each set replaces the previous case's title, so
    // each listing shows only its own case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Json.toStdString());
        ASSERT_TRUE(Lyrevane({QStringLiteral("set"), QStringLiteral("--title"), c.Title, file}, dir).Ok());
        const TRunResult r = Lyrevane({QStringLiteral("ls"), QStringLiteral("--json"), file}, dir);
        ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
        // The raw text is checked as well as the parsed value. The compact '"Title":' form with no
        // space, and the comma after the value, show both the exact escaping and that Title is not
        // the last key of the row.
        EXPECT_TRUE(r.StdOut.contains(QStringLiteral("\"Title\":") + c.Json + QLatin1Char(',')))
            << r.StdOut.toStdString();
        const QJsonArray songs = ParseArray(r);
        ASSERT_EQ(songs.size(), 1);
        // Parsing with Qt and comparing to the given title proves that the escaping decodes back
        // to the same text.
        EXPECT_EQ(songs[0].toObject()[QStringLiteral("Title")].toString(), c.Title);
    }
}

// Files are read many at a time (a network share answers each read after a round trip); the listing must be
// the one the sequential reading gives, song for song and in the same order, whatever the number of readers.
TEST(Cli, ListingManyFilesAtOnceGivesTheSequentialOutput)
{
    QTemporaryDir dir;
    const std::vector<TFormatFile> formats = MakeEveryFormat(dir);
    ASSERT_FALSE(formats.empty());
    const QString root = dir.filePath(QStringLiteral("tree"));
    QStringList single;
    // Six folders under three parents, at root/(folder % 3)/folder. Folder 4, for example, lands
    // at root/1/4, so root/1 holds folders 1 and 4.
    for (int folder = 0; folder < 6; ++folder) {
        const QString sub = root + QStringLiteral("/%1/%2").arg(folder % 3).arg(folder);
        ASSERT_TRUE(QDir().mkpath(sub));
        QStringList files;
        for (size_t i = 0; i < formats.size(); ++i) {
            // The index prefix ("0-a.mp3", "1-b.flac" and so on) keeps the copies of one folder in
            // format order and distinct from broken.mp3 and empty.flac.
            const QString to = sub + QStringLiteral("/%1-%2").arg(i).arg(QFileInfo(formats[i].Path).fileName());
            ASSERT_TRUE(QFile::copy(formats[i].Path, to));
            files << to;
        }
        // Each folder ends up with ten files: the eight formats, one unreadable MP3 and one empty
        // FLAC. That gives listings failures and empty rows to order alongside good songs.
        ASSERT_TRUE(WriteFileBytes(sub + QStringLiteral("/broken.mp3"), "garbage"));
        ASSERT_TRUE(WriteFileBytes(sub + QStringLiteral("/empty.flac"), QByteArray()));
        // One set per folder gives its eight songs that folder's own title and track number
        // (folder 0 gets track 1). Rows from different folders are then told apart by content, not
        // only by path.
        ASSERT_EQ(Lyrevane(QStringList{QStringLiteral("set"), QStringLiteral("--title"),
                                       QStringLiteral("Папка %1").arg(folder), QStringLiteral("--track"),
                                       QString::number(folder + 1)} +
                               files,
                           dir)
                      .ExitCode,
                  0);
        // The first copy in each folder is the MP3, which later serves as a path named on its own.
        single << files.first();
    }
    // Enough files that a warm listing hands batches to its second thread.
    constexpr int kCopies = 30;
    for (int copy = 0; copy < kCopies; ++copy) {
        const QString from = root + QStringLiteral("/0/0");
        // Zero-padded to two digits ("00" to "29"), so the copy folders sort in numeric order too.
        const QString to = root + QStringLiteral("/copies/%1").arg(copy, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(QDir().mkpath(to));
        // Copies all ten files of folder 0/0, including broken.mp3 and empty.flac, without their
        // tags being changed.
        for (const QString& name : QDir(from).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name));
    }
    // The tree, one of its files again, a missing path, the folder root/1 (holding folders 1 and
    // 4) and then the six single MP3s. The same files reached through several paths are listed
    // once per path.
    const QStringList paths =
        QStringList{root, single.last(), dir.filePath(QStringLiteral("missing.mp3")), root + QStringLiteral("/1")} +
        single;
    // Both output forms are compared, since the table and the JSON are written by different code.
    for (const QStringList& form : {QStringList{QStringLiteral("--json")}, QStringList()}) {
        const QStringList args = QStringList{QStringLiteral("ls"), QStringLiteral("-r")} + form + paths;
        // "--jobs 1" gives the sequential listing that every other run must match byte for byte.
        const TRunResult sequential =
            Lyrevane(QStringList(args) << QStringLiteral("--jobs") << QStringLiteral("1"), dir);
        // The missing path alone makes the exit code 1; everything else is still listed.
        EXPECT_EQ(sequential.ExitCode, 1) << "one path is missing";
        if (!form.isEmpty()) {
            // The tree holds (6 + 30) × 10 = 360 files, single.last() adds 1, root/1 adds 2 × 10 =
            // 20 and the singles add 6, for 387 rows. missing.mp3 adds none.
            EXPECT_EQ(ParseArray(sequential).size(),
                      (6 + kCopies) * 10 + 1 + 2 * 10 + 6);   // each file of each path once
        }
        // 3 readers and 32 readers, the latter being more readers than any one folder has files.
        // StdErr must match too, so error lines keep the argument order.
        for (const char* jobs : {"3", "32"}) {
            SCOPED_TRACE(jobs);
            const TRunResult parallel =
                Lyrevane(QStringList(args) << QStringLiteral("--jobs") << QLatin1String(jobs), dir);
            EXPECT_EQ(parallel.ExitCode, sequential.ExitCode);
            EXPECT_EQ(parallel.StdOut, sequential.StdOut);
            EXPECT_EQ(parallel.StdErr, sequential.StdErr);
        }
        // With no --jobs option the run is parallel by default and must still print the same
        // listing.
        EXPECT_EQ(Lyrevane(args, dir).StdOut, sequential.StdOut) << "the default reads many at once";
    }
    // show reads its files the same way.
    QStringList shown;
    // QDirIterator gives no fixed order, so the list is sorted. The missing name goes last and
    // makes the exit code 1.
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        shown << it.next();
    shown.sort();
    shown << dir.filePath(QStringLiteral("missing.mp3"));
    // JSON, the --all text and the plain text form each go through their own printing path.
    for (const QStringList& form :
         {QStringList{QStringLiteral("--json")}, QStringList{QStringLiteral("--all")}, QStringList()}) {
        const QStringList args = QStringList{QStringLiteral("show")} + form + shown;
        const TRunResult sequential =
            Lyrevane(QStringList(args) << QStringLiteral("--jobs") << QStringLiteral("1"), dir);
        EXPECT_EQ(sequential.ExitCode, 1);
        const TRunResult parallel = Lyrevane(args, dir);
        EXPECT_EQ(parallel.ExitCode, sequential.ExitCode);
        EXPECT_EQ(parallel.StdOut, sequential.StdOut);
        EXPECT_EQ(parallel.StdErr, sequential.StdErr);
    }
}

// Exit codes by kind: 2 for usage errors (no command, an unknown command or option, set with no
// field or with a field but no file), 0 for help and 1 when a named file is missing.
TEST(Cli, UsageErrorsAndHelp)
{
    QTemporaryDir dir;
    const struct {
        QStringList Args;
        int Exit;
    } cases[] = {
        {{}, 2},
        {{QStringLiteral("frobnicate")}, 2},
        {{QStringLiteral("ls")}, 2},
        {{QStringLiteral("ls"), QStringLiteral("--bogus"), QStringLiteral("x")}, 2},
        {{QStringLiteral("set"), QStringLiteral("a.mp3")}, 2},
        {{QStringLiteral("set"), QStringLiteral("--title")}, 2},
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("ls"), QStringLiteral("--help")}, 0},
        {{QStringLiteral("show"), QStringLiteral("--help")}, 0},
        {{QStringLiteral("set"), QStringLiteral("--help")}, 0},
        {{QStringLiteral("ls"), dir.filePath(QStringLiteral("missing"))}, 1},
        {{QStringLiteral("show"), dir.filePath(QStringLiteral("missing.mp3"))}, 1},
    };
    for (const auto& c : cases) {
        const TRunResult r = Lyrevane(c.Args, dir);
        // On a mismatch the arguments and the full output are printed, since the cases share one
        // loop.
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Args.join(QLatin1Char(' ')).toStdString() << "\n" << r.Output.toStdString();
    }
    // set's help must list --publisher, one of the fields added after the original fourteen.
    EXPECT_TRUE(Lyrevane({QStringLiteral("set"), QStringLiteral("--help")}, dir)
                    .StdOut.contains(QStringLiteral("--publisher")));
}

// Regression: a FILE line after a track's INDEX 01 was read as that track's file, so the second track of a
// two-file sheet was shown with the second file and the third with none.
TEST(Cli, CueTracksOfMultiFileSheetsShowTheirOwnFile)
{
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    // A sheet's text and, per track, the file expected in the FileName field.
    struct Layout {
        const char* Name;
        const char* Sheet;
        std::vector<const char*> Files;
    };
    // In the second layout each track's INDEX 00 pregap sits at the end of the previous file, and
    // its INDEX 01 follows a new FILE line. A track belongs to the file holding its INDEX 01,
    // which gives a, b, c rather than a, a, b.
    const Layout layouts[] = {
        {"two tracks in one file, then a new FILE line",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:00:40\n"
         "FILE \"b.wav\" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n",
         {"a.wav", "a.wav", "b.wav"}},
        {"one file per track, gaps appended to the previous file",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 00 00:00:50\n"
         "FILE \"b.wav\" WAVE\n  INDEX 01 00:00:00\n TRACK 03 AUDIO\n  INDEX 00 00:00:50\n"
         "FILE \"c.wav\" WAVE\n  INDEX 01 00:00:00\n",
         {"a.wav", "b.wav", "c.wav"}},
    };
    // Real WAV files back the FILE lines, so the rows come from files that exist.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(MakeWav(dir.filePath(QString::fromLatin1(name))));
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.Name);
        // The same sheet path is rewritten for each layout, so a row left over from the first
        // layout would show up in the second.
        ASSERT_TRUE(WriteFileBytes(cue, l.Sheet));
        const QJsonArray rows = ParseArray(Lyrevane({QStringLiteral("ls"), QStringLiteral("--json"), cue}, dir));
        ASSERT_EQ(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // FILE names in a sheet resolve against the sheet's own folder, here the temporary
            // directory.
            const QString file = dir.filePath(QString::fromLatin1(l.Files[size_t(i)]));
            EXPECT_EQ(rows[i].toObject()[QStringLiteral("FileName")].toString(), file) << "ls, track " << i + 1;
            // "sheet#N" addresses track N of a sheet, counting from 1. show is checked per track
            // as well as ls over the whole sheet.
            const QString track = cue + QLatin1Char('#') + QString::number(i + 1);
            const QJsonArray shown =
                ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), track}, dir));
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].toObject()[QStringLiteral("FileName")].toString(), file) << "show, track " << i + 1;
        }
    }
}

TEST(Cli, CueSheetTracksAreListedShownAndSet)
{
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    // CR LF line ends throughout. image.wav is never made, so the tracks are listed from the sheet
    // alone.
    ASSERT_TRUE(WriteFileBytes(cue, "PERFORMER \"Kino\"\r\nTITLE \"Album\"\r\nFILE \"image.wav\" WAVE\r\n"
                                    "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                                    "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:03:00\r\n"));
    const TRunResult ls = Lyrevane({QStringLiteral("ls"), QStringLiteral("--json"), cue}, dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Output.toStdString();
    const QJsonArray rows = ParseArray(ls);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Two"));
    // A sheet's rows add CueSheet, the sheet's path, and CueTrack, the track number, to the usual
    // fields.
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("CueSheet")].toString(), cue);
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("CueTrack")].toInt(), 2);
    // The table names a track as "album.cue#2", the same form set and show accept.
    EXPECT_TRUE(Lyrevane({QStringLiteral("ls"), cue}, dir).StdOut.contains(QStringLiteral("album.cue#2")));

    const QString track2 = cue + QStringLiteral("#2");
    // The title and genre are written into the sheet for track 2 only, and read back through show.
    const TRunResult set = Lyrevane({QStringLiteral("set"), track2, QStringLiteral("--title"), QStringLiteral("Два"),
                                     QStringLiteral("--genre"), QStringLiteral("Rock")},
                                    dir);
    EXPECT_EQ(set.ExitCode, 0) << set.Output.toStdString();
    const QJsonObject shown =
        ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), track2}, dir))[0].toObject();
    EXPECT_EQ(shown[QStringLiteral("Title")].toString(), QStringLiteral("Два"));
    EXPECT_EQ(shown[QStringLiteral("Genre")].toString(), QStringLiteral("Rock"));
    // The sheet has only two tracks, so "#9" names nothing and set fails with exit code 1.
    EXPECT_EQ(Lyrevane({QStringLiteral("set"), cue + QStringLiteral("#9"), QStringLiteral("--title"),
                        QStringLiteral("x")},
                       dir)
                  .ExitCode,
              1);
}

TEST(Cli, JsonOutputEscapesEveryCharacterATagCanHold)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(MakeMp3(file, 0.5));
    // A quote, a backslash, a tab, a control character and characters beyond ASCII, in one title.
    const QString title = QStringLiteral("a \"quoted\" \\ back\tslash\x01 Кино ♪ 𝄞");
    // MP3 stores lyrics with CR LF (see SetLyricsLineEndsReachEveryFileOfTheBatchAlike), so these
    // lyrics should read back unchanged.
    const QString lyrics = QStringLiteral("line one\r\nline two");
    const TRunResult set =
        Lyrevane({QStringLiteral("set"), file, QStringLiteral("--title"), title, QStringLiteral("--lyrics"), lyrics},
                 dir);
    ASSERT_EQ(set.ExitCode, 0) << set.Output.toStdString();
    for (const char* command : {"ls", "show"}) {
        const QJsonArray rows =
            ParseArray(Lyrevane({QString::fromLatin1(command), QStringLiteral("--json"), file}, dir));
        ASSERT_EQ(rows.size(), 1) << command;
        const QJsonObject song = rows[0].toObject();
        EXPECT_EQ(song[QStringLiteral("Title")].toString(), title) << command;
        EXPECT_EQ(song[QStringLiteral("Lyrics")].toString(), lyrics) << command;
        // After the tag write, the file made with length 0.5 must still report a duration above
        // 0.4, so the audio data survives and is still read.
        EXPECT_GT(song[QStringLiteral("Performance")].toObject()[QStringLiteral("Duration")].toDouble(), 0.4)
            << command;
    }
}

// set gives every file of a batch the same lyrics; each format then keeps its own line ends (a Vorbis comment
// LF, the others CR LF).
TEST(Cli, SetLyricsLineEndsReachEveryFileOfTheBatchAlike)
{
    QTemporaryDir dir;
    // One seed per format. Fresh copies are made from them for each case.
    const QStringList seeds = {dir.filePath(QStringLiteral("seed.mp3")), dir.filePath(QStringLiteral("seed.flac")),
                               dir.filePath(QStringLiteral("seed.m4a"))};
    ASSERT_TRUE(MakeMp3(seeds[0], 0.3) && MakeFlac(seeds[1], 0.3) && MakeM4a(seeds[2], 0.3));
    const struct {
        const char* Given;
        // A Vorbis comment in the FLAC keeps a lone CR, and turns only CR LF pairs into LF. In the
        // last case "\r\r\n" becomes "\r\n" in the FLAC but "\r\n\r\n" in the MP3 and M4A, which
        // turn every LF, CR LF and lone CR into CR LF.
        const char* Stored[3];   // as show reads it back from the MP3, the FLAC and the M4A
    } cases[] = {
        {"one\ntwo", {"one\r\ntwo", "one\ntwo", "one\r\ntwo"}},
        {"one\r\ntwo", {"one\r\ntwo", "one\ntwo", "one\r\ntwo"}},
        {"one\rtwo", {"one\r\ntwo", "one\rtwo", "one\r\ntwo"}},
        {"one\n\r\ntwo\r\n\nthree\r\r\nfour",
         {"one\r\n\r\ntwo\r\n\r\nthree\r\n\r\nfour", "one\n\ntwo\n\nthree\r\nfour",
          "one\r\n\r\ntwo\r\n\r\nthree\r\n\r\nfour"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        QStringList files;
        for (const QString& seed : seeds) {
            // files.size() is read before the append, so the copies are song0.mp3, song1.flac and
            // song2.m4a.
            files << dir.filePath(QStringLiteral("song%1.%2").arg(files.size()).arg(QFileInfo(seed).suffix()));
            // QFile::copy refuses to overwrite, so the previous case's copy is removed first.
            QFile::remove(files.back());
            ASSERT_TRUE(QFile::copy(seed, files.back()));
        }
        const TRunResult set = Lyrevane(
            QStringList{QStringLiteral("set"), QStringLiteral("--lyrics"), QString::fromLatin1(c.Given)} + files, dir);
        ASSERT_EQ(set.ExitCode, 0) << set.Output.toStdString();
        const QJsonArray rows =
            ParseArray(Lyrevane(QStringList{QStringLiteral("show"), QStringLiteral("--json")} + files, dir));
        ASSERT_EQ(rows.size(), files.size());
        // Stored[i] relies on show printing its rows in the order the files were given.
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].toObject()[QStringLiteral("Lyrics")].toString(), QString::fromLatin1(c.Stored[i]))
                << files[i].toStdString();
    }
}

// set writes several files at once: every file is written once with all the changes, a file named twice (under
// any spelling, a link or a hard link) and cue tracks are written in turn, and failures are reported in the order
// of the arguments.
TEST(Cli, SetOverManyFilesWritesEachAndReportsFailuresInArgumentOrder)
{
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("seed.mp3")), flac = dir.filePath(QStringLiteral("seed.flac"));
    const QString m4a = dir.filePath(QStringLiteral("seed.m4a")), ogg = dir.filePath(QStringLiteral("seed.ogg"));
    ASSERT_TRUE(MakeMp3(mp3, 0.5) && MakeFlac(flac, 0.5) && MakeM4a(m4a, 0.5) && MakeOggVorbis(ogg, 0.5));
    QStringList files;
    // 24 copies cycling through MP3, FLAC, M4A and OGG by i % 4, named "0.mp3", "1.flac" and so
    // on. That is enough files for several to be written at once.
    for (int i = 0; i < 24; ++i) {
        const QString seed = QStringList{mp3, flac, m4a, ogg}[i % 4];
        const QString copy = dir.filePath(QStringLiteral("%1%2").arg(i).arg(seed.mid(seed.lastIndexOf('.'))));
        ASSERT_TRUE(QFile::copy(seed, copy));
        files << copy;
    }
    // link.flac is a symbolic link to 1.flac and hard.m4a a hard link to 2.m4a. Both are named
    // again below next to their targets.
    ASSERT_TRUE(QFile::link(files[1], dir.filePath(QStringLiteral("link.flac"))));
    const QString hard = dir.filePath(QStringLiteral("hard.m4a"));
    // ::link makes the hard link, since QFile::link only makes symbolic links.
    ASSERT_EQ(::link(QFile::encodeName(files[2]).constData(), QFile::encodeName(hard).constData()), 0);
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "FILE \"image.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                    "  TRACK 02 AUDIO\r\n    INDEX 01 00:03:00\r\n"));
    const QString readOnly = files[23];
    // Owner read only, so writing 23.ogg fails; it is the last argument.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    const QString missing = dir.filePath(QStringLiteral("missing.mp3"));
    // 2000 repeats of a 10-character piece give 20,000 characters of lyrics.
    const QString lyrics = QStringLiteral("la la la, ").repeated(2000);   // grows every tag: rewrites

    QStringList args = {QStringLiteral("set")};
    // "./0.mp3" names files[0] a second time under another spelling. The failing missing name sits
    // among the first twelve files, and the two tracks of one sheet come next to each other. The
    // options follow all the files.
    args << files.mid(0, 12) << missing << dir.filePath(QStringLiteral("./0.mp3"))
         << dir.filePath(QStringLiteral("link.flac")) << hard << cue + QStringLiteral("#1")
         << cue + QStringLiteral("#2") << files.mid(12);
    args << QStringLiteral("--title") << QStringLiteral("Всё сразу") << QStringLiteral("--lyrics") << lyrics;
    const TRunResult set = Lyrevane(args, dir);
    EXPECT_EQ(set.ExitCode, 1);
    const QStringList errors = set.StdErr.trimmed().split(QLatin1Char('\n'));
    // Only the missing name and the read-only file fail. Their two lines come in argument order,
    // with the missing name first even if the read-only file is written earlier.
    ASSERT_EQ(errors.size(), 2) << set.StdErr.toStdString();
    EXPECT_TRUE(errors[0].startsWith(missing)) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(readOnly)) << errors[1].toStdString();

    const QJsonArray rows =
        ParseArray(Lyrevane(QStringList{QStringLiteral("ls"), QStringLiteral("--json")} << files.mid(0, 23) << cue,
                            dir));
    ASSERT_EQ(rows.size(), 25);
    for (const auto& row : rows) {
        const QJsonObject song = row.toObject();
        EXPECT_EQ(song[QStringLiteral("Title")].toString(), QStringLiteral("Всё сразу"))
            << song[QStringLiteral("FileName")].toString().toStdString();
        // Tracks, the rows carrying CueSheet, are checked for the title only.
        if (!song.contains(QStringLiteral("CueSheet"))) {
            EXPECT_EQ(song[QStringLiteral("Lyrics")].toString(), lyrics);
        }
    }
    // A rewrite that put a new file in place under one name would leave the two names with
    // different contents.
    EXPECT_EQ(ReadFileBytes(hard), ReadFileBytes(files[2]));   // still one file
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Hidden names are included, and no name containing ".tmp" may be left in the folder after the
    // run.
    EXPECT_TRUE(left.filter(QStringLiteral(".tmp")).isEmpty()) << left.join(' ').toStdString();
}

// Two sets of different fields of one file at once lost one of them: each read the song before it waited for the
// other's lock, and wrote back all it had read. The song is read under the lock, from what the other one wrote.
TEST(Cli, SetsOfOneFileAtOnceKeepEachOthersFields)
{
    // ReadFileSong below reads in this process, so the formats are registered here too.
    InitSongFormats();
    QTemporaryDir dir;
    // Run is called directly below, without the Lyrevane helper, so the settings folder is set
    // here.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    for (const char* name : {"a.mp3", "b.flac"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(path.endsWith(QLatin1String(".mp3")) ? MakeMp3(path, 0.3) : MakeFlac(path, 0.3));
        // Held here until both have started and wait for it.
        const int lock = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        TRunResult first, second;
        // Run blocks until its process exits, so each set runs on its own thread to be started
        // while the lock is held.
        std::thread a([&] {
            first = testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH),
                                         {QStringLiteral("set"), QStringLiteral("--artist"), QStringLiteral("Первый"),
                                          path});
        });
        std::thread b([&] {
            second = testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH),
                                          {QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("Второй"),
                                           path});
        });
        // The second is the time both children get to start and block on the lock; nothing checks
        // that they have. Closing the descriptor releases the lock, and the two sets then write
        // one after the other.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ::close(lock);
        a.join();
        b.join();
        EXPECT_TRUE(first.Ok() && second.Ok()) << first.Output.toStdString() << second.Output.toStdString();
        const TSong song = ReadFileSong(path);
        // The artist from the first set and the title from the second must both be in the file.
        // Whichever set runs second must read the song after taking the lock.
        EXPECT_EQ(song.Artist, QStringLiteral("Первый"));
        EXPECT_EQ(song.Title, QStringLiteral("Второй"));
    }
}

TEST(Cli, WritesThatMustNotRunAlongsideOthersAreNamed)
{
    InitSongFormats();
    QTemporaryDir dir;
    // Each file holds a single byte. The outcome here comes from names and lookups, so the files
    // need not be readable audio.
    for (const char* name : {"a.mp3", "b.flac", "c.m4a", "d.ogg", "e.opus", "f.mp3"})
        ASSERT_TRUE(WriteFileBytes(dir.filePath(QString::fromLatin1(name)), "x"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("b.flac")), dir.filePath(QStringLiteral("link.flac"))));
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    struct TCase {
        const char* Name;
        bool InTurn;
        // Existing comment aside: WrittenInTurn's third argument, false in the last call below,
        // turns the name lookups off.
        bool ByName;   // without looking the names up: the other names of a file are left to TFileClaims
    };
    // c.m4a and missing.m4a are the only names free to run alongside others in every case. Without
    // lookups, only the names that are equal as text, the sheet tracks, the helper-program formats
    // and notes.txt stay in turn.
    const TCase cases[] = {
        {"a.mp3", true, false},                                 // named again below under another spelling
        {"b.flac", true, false},                                // and through a link
        {"c.m4a", false, false},       {"d.ogg", true, true},   // its writer starts a helper program
        {"e.opus", true, true},        {"f.mp3", true, true},   // named twice alike
        {"./a.mp3", true, false},      {"link.flac", true, false},
        {"missing.m4a", false, false}, {"album.cue#1", true, true},   // tracks share their sheet
        {"album.cue#2", true, true},   {"notes.txt", true, true},     // no row: nothing runs, in turn costs nothing
        {"f.mp3", true, true},
    };
    QStringList names;
    // mid(9) drops "album.cue" (9 characters): "album.cue#2" leaves "#2", which is appended to the
    // sheet's full path.
    for (const TCase& c : cases)
        names << (QString::fromLatin1(c.Name).startsWith(QLatin1String("album.cue"))
                      ? cue + QString::fromLatin1(c.Name).mid(9)
                      : dir.filePath(QString::fromLatin1(c.Name)));
    // The answer must not depend on how many names are looked up at once: 1, 4 and 32 threads all
    // give the same flags.
    for (const int threads : {1, 4, 32}) {   // names looked up several at a time, as on a share
        // Returns one flag per name, in the order of the names.
        const std::vector<bool> inTurn = WrittenInTurn(names, threads);
        ASSERT_EQ(inTurn.size(), std::size(cases));
        for (size_t i = 0; i < inTurn.size(); ++i)
            EXPECT_EQ(inTurn[i], cases[i].InTurn) << cases[i].Name << ", " << threads << " at a time";
    }
    const std::vector<bool> byName = WrittenInTurn(names, 1, false);
    for (size_t i = 0; i < byName.size(); ++i)
        EXPECT_EQ(byName[i], cases[i].ByName) << cases[i].Name << ", by name";
}

// set tells the names of one file apart by what each edit learns when it opens it: the first name to reach the
// file writes it, every other (another spelling, a link, a hard link) waits for its turn.
TEST(Cli, AFileIsClaimedByTheFirstOfItsNamesToReachIt)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.flac")), b = dir.filePath(QStringLiteral("b.flac"));
    const QString hard = dir.filePath(QStringLiteral("hard.flac"));
    ASSERT_TRUE(WriteFileBytes(a, "a") && WriteFileBytes(b, "b"));
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(hard).constData()), 0);
    // stat through the path, following links, as a file that was opened would report.
    const auto status = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st;
    };
    struct stat other = status(b);
    // b's status with its inode number moved, so it no longer matches b.
    other.st_ino += 1000000;   // a file that took the name meanwhile
    const struct {
        const char* Name;
        size_t Item;
        QString Real;
        struct stat Status;
        bool Claimed;
    } steps[] = {
        {"first name of a", 0, a, status(a), true},
        {"the same item again", 0, a, status(a), true},
        {"b, another file", 1, b, status(b), true},
        {"a hard link of a", 2, hard, status(hard), false},
        {"a's path, another file now", 3, a, other, false},
        {"a through a link: the same real path", 4, a, status(a), false},
        {"the first item, after a rewrite gave a a new inode", 0, a, other, true},
    };
    TFileClaims claims;
    for (const auto& step : steps)
        EXPECT_EQ(claims.Claim(step.Item, step.Real, step.Status), step.Claimed) << step.Name;
}

// A field the format has no place for (SongFieldStored) is a failure line of that file, named as the option was
// given; the other fields are written, and nothing is written when nothing else was given.
TEST(Cli, SetNeverReportsAFieldTheFormatCannotHoldAsWritten)
{
    InitSongFormats();
    QTemporaryDir dir;
    const std::vector<TFormatFile> made = MakeEveryFormat(dir);
    ASSERT_FALSE(made.empty());
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "FILE \"h.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"));
    QStringList files;
    for (const TFormatFile& f : made)
        files << f.Path;
    // The sheet's only track joins the eight formats. SongFieldStored is told which names are
    // tracks through their '#'.
    files << cue + QStringLiteral("#1");
    const auto kept = [&](const QString& file, QString TSong::*member) {
        return SongFieldStored(file, member, file.contains(QLatin1Char('#')));
    };

    // Title is a common field and --band may have no place in a format, so each file either writes
    // both or writes the title and reports --band.
    const TRunResult set = Lyrevane(QStringList{QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("T"),
                                                QStringLiteral("--band"), QStringLiteral("Band")} +
                                        files,
                                    dir);
    QStringList expected;
    for (const QString& file : files)
        if (!kept(file, &TSong::Band))
            expected << file + QStringLiteral(": not stored, this format has no place for --band (the other fields "
                                              "were written)");
    // The exit code is 1 only if some file could not hold Band.
    EXPECT_EQ(set.ExitCode, expected.isEmpty() ? 0 : 1);
    EXPECT_EQ(set.StdErr.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    const QJsonArray rows =
        ParseArray(Lyrevane(QStringList{QStringLiteral("show"), QStringLiteral("--json")} + files, dir));
    ASSERT_EQ(rows.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        EXPECT_EQ(rows[i].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("T"));
        // Band must read back only where the format keeps it, and stay empty elsewhere instead of
        // being kept somewhere else.
        EXPECT_EQ(rows[i].toObject()[QStringLiteral("Band")].toString(),
                  kept(files[i], &TSong::Band) ? QStringLiteral("Band") : QString())
            << files[i].toStdString();
    }

    // Nothing the file can take: no write at all, and still the failure line. A sheet's track never keeps a
    // track total.
    const QString track = files.last();
    const QByteArray before = ReadFileBytes(cue);
    const timespec time = FileModificationTime(cue);
    const TRunResult only =
        Lyrevane({QStringLiteral("set"), track, QStringLiteral("--track"), QStringLiteral("/9")}, dir);
    EXPECT_EQ(only.ExitCode, 1);
    EXPECT_EQ(only.StdErr.trimmed(),
              track + QStringLiteral(": not stored, this format has no place for --track, --tracktotal"));
    // Unchanged bytes and an unchanged modification time show the sheet was not even rewritten
    // with the same content.
    EXPECT_EQ(ReadFileBytes(cue), before);
    EXPECT_TRUE(SameTime(FileModificationTime(cue), time));
    // Clearing what the file does not hold asks for nothing.
    EXPECT_EQ(Lyrevane({QStringLiteral("set"), track, QStringLiteral("--albumartist"), QString()}, dir).ExitCode, 0);
}

namespace {

// Each field after the fourteen, the album artist and the label, with a value of its kind.
std::vector<std::pair<QString TSong::*, QString>> NewFieldValues()
{
    // Band and Publisher come first, with the values set and shown under their own keys.
    std::vector<std::pair<QString TSong::*, QString>> values = {
        {&TSong::Band, QStringLiteral("Исполнитель альбома")},
        {&TSong::Publisher, QStringLiteral("Лейбл")},
    };
    // Fields that need a value of their own shape (numbers, a date, gains, peaks, identifiers) get
    // one that any format keeping them should accept.
    const std::vector<std::pair<QString TSong::*, QString>> special = {
        {&TSong::TrackTotal, QStringLiteral("12")},
        {&TSong::Disc, QStringLiteral("2")},
        {&TSong::DiscTotal, QStringLiteral("3")},
        {&TSong::Compilation, QStringLiteral("1")},
        {&TSong::OriginalDate, QStringLiteral("1999-05-01")},
        {&TSong::BPM, QStringLiteral("120")},
        {&TSong::ISRC, QStringLiteral("USRC17607839")},
        {&TSong::MusicBrainzDiscId, QStringLiteral("Wn8eRBtZLSyWzf5b-ZYFA4fXbKE-")},
        {&TSong::DiscogsReleaseId, QStringLiteral("1234567")},
        {&TSong::ReplayGainTrackGain, QStringLiteral("-6.54 dB")},
        {&TSong::ReplayGainTrackPeak, QStringLiteral("0.988525")},
        {&TSong::ReplayGainAlbumGain, QStringLiteral("-7.01 dB")},
        {&TSong::ReplayGainAlbumPeak, QStringLiteral("1.000000")},
    };
    int id = 0;
    // special is searched first, so a member listed there keeps its value even if its name starts
    // with "musicbrainz_".
    for (QString TSong::*member : LaterSongFields()) {
        const auto it = std::find_if(special.begin(), special.end(), [&](const auto& v) { return v.first == member; });
        const QString name = QString::fromLatin1(FindSongField(member)->Name);
        if (it != special.end())
            values.push_back(*it);
        else if (name.startsWith(QLatin1String("musicbrainz_")))
            values.emplace_back(member, QStringLiteral("6a7e1b2c-0000-4000-8000-00000000000%1").arg(++id));
        else
            values.emplace_back(member, QStringLiteral("Знач %1").arg(name));
    }
    return values;
}

// Where the peers keep each field (ID3v2 frame, Vorbis key, MP4 atom), as mutagen names them; the pairs of a
// number and its total are checked on their own.
struct TPeerKey {
    // The field whose keys this entry gives. Each field has one entry per tag kind.
    QString TSong::*Member;
    // ID3v2 key as mutagen's HashKey: a frame id, or "TXXX:" or "UFID:" followed by the frame's
    // description or owner.
    const char* Id3;
    const char* Vorbis;
    // MP4 atom name. Freeform atoms are written "----:" followed by their mean and name.
    const char* Mp4;
};

const TPeerKey kPeerKeys[] = {
    {&TSong::Band, "TPE2", "ALBUMARTIST", "aART"},
    {&TSong::Publisher, "TPUB", "LABEL", "----:com.apple.iTunes:LABEL"},
    {&TSong::Compilation, "TCMP", "COMPILATION", "cpil"},
    {&TSong::ArtistSort, "TSOP", "ARTISTSORT", "soar"},
    {&TSong::AlbumArtistSort, "TSO2", "ALBUMARTISTSORT", "soaa"},
    {&TSong::AlbumSort, "TSOA", "ALBUMSORT", "soal"},
    {&TSong::TitleSort, "TSOT", "TITLESORT", "sonm"},
    {&TSong::OriginalDate, "TDOR", "ORIGINALDATE", "----:com.apple.iTunes:ORIGINALDATE"},
    {&TSong::BPM, "TBPM", "BPM", "tmpo"},
    {&TSong::ISRC, "TSRC", "ISRC", "----:com.apple.iTunes:ISRC"},
    {&TSong::CatalogNumber, "TXXX:CATALOGNUMBER", "CATALOGNUMBER", "----:com.apple.iTunes:CATALOGNUMBER"},
    {&TSong::MusicBrainzRecordingId, "UFID:http://musicbrainz.org", "MUSICBRAINZ_TRACKID",
     "----:com.apple.iTunes:MusicBrainz Track Id"},
    {&TSong::MusicBrainzTrackId, "TXXX:MusicBrainz Release Track Id", "MUSICBRAINZ_RELEASETRACKID",
     "----:com.apple.iTunes:MusicBrainz Release Track Id"},
    {&TSong::MusicBrainzReleaseId, "TXXX:MusicBrainz Album Id", "MUSICBRAINZ_ALBUMID",
     "----:com.apple.iTunes:MusicBrainz Album Id"},
    {&TSong::MusicBrainzReleaseGroupId, "TXXX:MusicBrainz Release Group Id", "MUSICBRAINZ_RELEASEGROUPID",
     "----:com.apple.iTunes:MusicBrainz Release Group Id"},
    {&TSong::MusicBrainzArtistId, "TXXX:MusicBrainz Artist Id", "MUSICBRAINZ_ARTISTID",
     "----:com.apple.iTunes:MusicBrainz Artist Id"},
    {&TSong::MusicBrainzAlbumArtistId, "TXXX:MusicBrainz Album Artist Id", "MUSICBRAINZ_ALBUMARTISTID",
     "----:com.apple.iTunes:MusicBrainz Album Artist Id"},
    {&TSong::MusicBrainzDiscId, "TXXX:MusicBrainz Disc Id", "MUSICBRAINZ_DISCID",
     "----:com.apple.iTunes:MusicBrainz Disc Id"},
    {&TSong::DiscogsReleaseId, "TXXX:DISCOGS_RELEASE_ID", "DISCOGS_RELEASE_ID",
     "----:com.apple.iTunes:DISCOGS_RELEASE_ID"},
    {&TSong::ReplayGainTrackGain, "TXXX:REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN",
     "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN"},
    {&TSong::ReplayGainTrackPeak, "TXXX:REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK",
     "----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK"},
    {&TSong::ReplayGainAlbumGain, "TXXX:REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN",
     "----:com.apple.iTunes:REPLAYGAIN_ALBUM_GAIN"},
    {&TSong::ReplayGainAlbumPeak, "TXXX:REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_ALBUM_PEAK",
     "----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK"},
};

// Every text field mutagen reads, as lower-case "key" -> values: ID3 frames by HashKey (UFID data as text),
// MP4 atoms (pairs as "N/M", flags as "1"), Vorbis keys.
std::multimap<QString, QString> MutagenFields(const QString& path)
{
    // Prints one "key<TAB>value" line per value. Keys are lower-cased and newlines in values
    // become spaces, so each pair stays on one line. Multi-valued frames and atoms give one line
    // per value.
    static const char* const script = R"(
import sys
import mutagen
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
sys.stdout.reconfigure(encoding="utf-8")
f = mutagen.File(sys.argv[1])
out = []
if isinstance(f.tags, ID3):
    for frame in f.tags.values():
        if frame.HashKey.startswith("UFID:"):
            out.append((frame.HashKey, frame.data.decode("utf-8", "replace")))
        elif hasattr(frame, "text"):
            out += [(frame.HashKey, str(t)) for t in frame.text]
elif isinstance(f, MP4):
    for key, values in f.tags.items():
        for v in values if isinstance(values, list) else [values]:
            if isinstance(v, bytes):
                v = bytes(v).decode("utf-8", "replace")
            elif isinstance(v, tuple):
                v = "%d/%d" % v if v[1] else str(v[0])
            elif isinstance(v, bool):
                v = "1" if v else "0"
            out.append((key, str(v)))
else:
    out = list(f.tags)
for key, value in out:
    print(key.lower() + "\t" + value.replace("\n", " "))
)";
    std::multimap<QString, QString> fields;
    // RunPython runs the script with the path as its first argument. Only StdOut is parsed, split
    // on newlines.
    for (const QString& line : RunPython(QString::fromLatin1(script), {path}).StdOut.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Requiring the tab after position 0 skips the empty last line and any line without a key.
        if (tab > 0)
            fields.emplace(line.left(tab), line.mid(tab + 1));
    }
    return fields;
}

bool HasValue(const std::multimap<QString, QString>& fields, const QString& key, const QString& value)
{
    // Keys are stored lower-cased by the script, so the key asked for is lower-cased as well.
    // Values are compared exactly, case included.
    const auto [from, to] = fields.equal_range(key.toLower());
    return std::any_of(from, to, [&](const auto& f) { return f.second == value; });
}

}   // namespace

// Every field of the table set through its option on every format: what the format keeps reads back the same in
// show --json and in mutagen; what it does not keep is a failure line naming the option, and stays unset.
TEST(Cli, SetEveryNewFieldOnEveryFormat)
{
    InitSongFormats();
    QTemporaryDir dir;
    const std::vector<TFormatFile> files = MakeEveryFormat(dir);
    ASSERT_FALSE(files.empty());
    const auto values = NewFieldValues();
    // "--track 4" goes with the later fields so that the number and total pairs can be checked
    // together below.
    QStringList args = {QStringLiteral("set"), QStringLiteral("--track"), QStringLiteral("4")};
    for (const auto& [member, value] : values)
        args << QStringLiteral("--") + QString::fromLatin1(FindSongField(member)->Name) << value;
    bool allKept = true;
    for (const TFormatFile& f : files) {
        args << f.Path;
        for (const auto& v : values)
            allKept = allKept && SongFieldStored(f.Path, v.first);
    }
    const TRunResult set = Lyrevane(args, dir);
    EXPECT_EQ(set.ExitCode, allKept ? 0 : 1) << set.StdErr.toStdString();
    const QStringList errors = set.StdErr.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    QStringList shown = {QStringLiteral("show"), QStringLiteral("--json")};
    for (const TFormatFile& f : files)
        shown << f.Path;
    const QJsonArray rows = ParseArray(Lyrevane(shown, dir));
    ASSERT_EQ(rows.size(), qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const QString& path = files[i].Path;
        const QJsonObject song = rows[qsizetype(i)].toObject();
        // filter keeps StdErr lines that contain "path: ". Every path is distinct within the
        // temporary directory, so they are this file's lines.
        const QStringList lines = errors.filter(path + QStringLiteral(": "));
        EXPECT_EQ(song[QStringLiteral("Track")].toString(), QStringLiteral("4")) << path.toStdString();
        for (const auto& [member, value] : values) {
            const QString option = QStringLiteral("--") + QString::fromLatin1(FindSongField(member)->Name);
            const bool kept = SongFieldStored(path, member);
            // An ID3v2.3 tag (mp3 and wav here) keeps the original year alone.
            const bool yearOnly = member == &TSong::OriginalDate &&
                                  (path.endsWith(QLatin1String(".mp3")) || path.endsWith(QLatin1String(".wav")));
            // Three outcomes for each field: empty where not kept, the year alone for the ID3v2.3
            // original date, the full value otherwise. For example "1999-05-01" reads back as
            // "1999" from the MP3 and the WAV.
            EXPECT_EQ(song[JsonKey(member)].toString(), !kept      ? QString()
                                                        : yearOnly ? value.left(4)
                                                                   : value)
                << path.toStdString() << " " << option.toStdString();
            // The file must have exactly one failure line, and the option must be followed by a
            // comma or space or end the line. Otherwise "--disc" would match inside "--disctotal".
            const bool named = lines.size() == 1 && lines[0].startsWith(path + QStringLiteral(": not stored")) &&
                               (lines[0].contains(option + QLatin1Char(',')) ||
                                lines[0].contains(option + QLatin1Char(' ')) || lines[0].endsWith(option));
            EXPECT_EQ(named, !kept) << path.toStdString() << " " << option.toStdString() << "\n"
                                    << set.StdErr.toStdString();
        }
    }

    // The peers read what was kept where they look for it.
    for (const TFormatFile& f : {files[0], files[1], files[4]}) {
        const std::multimap<QString, QString> peer = MutagenFields(f.Path);
        const bool id3 = f.Path.endsWith(QLatin1String(".mp3")), mp4 = f.Path.endsWith(QLatin1String(".m4a"));
        for (const TPeerKey& k : kPeerKeys) {
            // Fields the format does not keep were already shown to be reported as failures, so
            // the peers are not asked for them.
            if (!SongFieldStored(f.Path, k.Member))
                continue;
            const QString value =
                std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == k.Member; })->second;
            // The WAV is never checked here, so .mp3 picks the ID3 column, .m4a the MP4 column and
            // the FLAC the Vorbis column.
            const QString key = QString::fromLatin1(id3 ? k.Id3 : mp4 ? k.Mp4 : k.Vorbis);
            // An ID3v2.3 tag keeps the original year alone; mutagen shows its TORY as TDOR.
            const bool found = HasValue(peer, key, value) || (id3 && k.Member == &TSong::OriginalDate &&
                                                              (HasValue(peer, QStringLiteral("TORY"), value.left(4)) ||
                                                               HasValue(peer, key, value.left(4))));
            EXPECT_TRUE(found) << f.Path.toStdString() << " " << key.toStdString();
        }
        // ID3 and MP4 keep a number and its total in one frame or atom, compared with what
        // JoinNumberAndTotal makes of the two. Vorbis keeps them under separate keys, and its
        // total is checked only where the format keeps one.
        const auto pair = [&](const char* number, const char* total, const char* joined, const QString& n,
                              const QString& m, QString TSong::*totalMember) {
            const QString kept = SongFieldStored(f.Path, totalMember) ? m : QString();
            if (id3 || mp4)
                EXPECT_TRUE(HasValue(peer, QString::fromLatin1(joined), JoinNumberAndTotal(n, kept)))
                    << f.Path.toStdString() << " " << joined;
            else
                EXPECT_TRUE(HasValue(peer, QString::fromLatin1(number), n) &&
                            (kept.isEmpty() || HasValue(peer, QString::fromLatin1(total), kept)))
                    << f.Path.toStdString() << " " << number;
        };
        // For ID3 the number key and the joined key are both TRCK, and for MP4 the joined key is
        // trkn. Only one of them is looked at, according to the format.
        pair(id3 ? "TRCK" : "TRACKNUMBER", "TRACKTOTAL", id3 ? "TRCK" : "trkn", QStringLiteral("4"),
             QStringLiteral("12"), &TSong::TrackTotal);
        // Disc pairs are checked only where the format keeps a disc at all.
        if (SongFieldStored(f.Path, &TSong::Disc))
            pair("DISCNUMBER", "DISCTOTAL", id3 ? "TPOS" : "disk", QStringLiteral("2"), QStringLiteral("3"),
                 &TSong::DiscTotal);
    }

    // "N/M" sets the number and its total, "N" alone keeps the total.
    QStringList again = {QStringLiteral("set"), QStringLiteral("--track"), QStringLiteral("6/10"),
                         QStringLiteral("--disc"), QStringLiteral("5")};
    for (const TFormatFile& f : files)
        again << f.Path;
    // The exit code is ignored: formats without a place for the disc or the totals fail here just
    // as they did above.
    Lyrevane(again, dir);
    const QJsonArray after = ParseArray(Lyrevane(shown, dir));
    ASSERT_EQ(after.size(), qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const QString& path = files[i].Path;
        const QJsonObject song = after[qsizetype(i)].toObject();
        // A field the format keeps must read the new value; one it does not keep stays at its old,
        // empty value.
        const auto expect = [&](QString TSong::*member, const QString& value, const QString& old) {
            EXPECT_EQ(song[JsonKey(member)].toString(), SongFieldStored(path, member) ? value : old)
                << path.toStdString() << " " << JsonKey(member).toStdString();
        };
        EXPECT_EQ(song[QStringLiteral("Track")].toString(), QStringLiteral("6")) << path.toStdString();
        expect(&TSong::TrackTotal, QStringLiteral("10"), QString());
        expect(&TSong::Disc, QStringLiteral("5"), QString());
        expect(&TSong::DiscTotal, QStringLiteral("3"), QString());
    }
}

// --field gives a raw field several values in order and --remove-field takes it away, in the same run as the
// options; a format without raw fields says so for the file and keeps its bytes.
TEST(Cli, RawFieldsRoundTripWithSeveralValues)
{
    InitSongFormats();
    QTemporaryDir dir;
    const std::vector<TFormatFile> files = MakeEveryFormat(dir);
    ASSERT_FALSE(files.empty());
    // Collects the values of one raw field from show --all --json, in file order. Names are
    // compared without regard to case, since formats may report raw names in another case.
    const auto rawValues = [&](const QString& path, const QString& name) {
        const QJsonArray rows =
            ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--all"), QStringLiteral("--json"), path},
                                dir));
        QStringList values;
        for (const auto& f : rows[0].toObject()[QStringLiteral("Fields")].toArray())
            if (f.toObject()[QStringLiteral("Name")].toString().compare(name, Qt::CaseInsensitive) == 0)
                values << f.toObject()[QStringLiteral("Value")].toString();
        return values;
    };
    for (const TFormatFile& f : files) {
        const TSongFormat* format = FindSongFormat(f.Path);
        ASSERT_NE(format, nullptr);
        const QByteArray before = ReadFileBytes(f.Path);
        // Two --field options of one name give it two values, in order, with --title between them,
        // all in one run. Only the first '=' separates name and value, so "two=2" sets the value
        // "two=2".
        const TRunResult set =
            Lyrevane({QStringLiteral("set"), f.Path, QStringLiteral("--field"), f.RawName + QStringLiteral("=один"),
                      QStringLiteral("--title"), QStringLiteral("T"), QStringLiteral("--field"),
                      f.RawName + QStringLiteral("=two=2")},
                     dir);
        // A format without a raw field writer rejects --field for that file only. The title is
        // still written, which is why the bytes change.
        if (!format->WriteFields) {
            EXPECT_EQ(set.ExitCode, 1);
            EXPECT_EQ(set.StdErr.trimmed(), f.Path + QStringLiteral(": this format has no fields to edit (the other "
                                                                    "fields were written)"));
            EXPECT_NE(ReadFileBytes(f.Path), before);   // the title was
            continue;
        }
        EXPECT_EQ(set.ExitCode, 0) << f.Path.toStdString() << set.StdErr.toStdString();
        EXPECT_EQ(rawValues(f.Path, f.RawName), (QStringList{QStringLiteral("один"), QStringLiteral("two=2")}))
            << f.Path.toStdString();
        const TRunResult remove =
            Lyrevane({QStringLiteral("set"), f.Path, QStringLiteral("--remove-field"), f.RawName}, dir);
        EXPECT_EQ(remove.ExitCode, 0) << f.Path.toStdString() << remove.StdErr.toStdString();
        // --remove-field removes every value of the name, and the title from the earlier run
        // stays.
        EXPECT_TRUE(rawValues(f.Path, f.RawName).isEmpty()) << f.Path.toStdString();
        const QJsonObject song =
            ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), f.Path}, dir))[0].toObject();
        EXPECT_EQ(song[QStringLiteral("Title")].toString(), QStringLiteral("T")) << f.Path.toStdString();
    }

    // A sheet's track has no raw fields: refused with a line, its other fields written.
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "FILE \"h.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"));
    const QString track = cue + QStringLiteral("#1");
    // --remove-field alone is enough for a track to be refused its raw fields, while the title in
    // the same run is still written.
    const TRunResult set = Lyrevane({QStringLiteral("set"), track, QStringLiteral("--title"), QStringLiteral("Один"),
                                     QStringLiteral("--remove-field"), QStringLiteral("X")},
                                    dir);
    EXPECT_EQ(set.ExitCode, 1);
    EXPECT_EQ(set.StdErr.trimmed(), track + QStringLiteral(": a cue sheet track has no raw fields; --field and "
                                                           "--remove-field were not applied (the other fields were "
                                                           "written)"));
    EXPECT_EQ(ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), track}, dir))[0]
                  .toObject()[QStringLiteral("Title")]
                  .toString(),
              QStringLiteral("Один"));

    // Requests that cannot mean anything are usage errors, before any file is touched.
    const QString mp3 = files[0].Path;
    const QByteArray bytes = ReadFileBytes(mp3);
    // A name without '=', an empty name, the same name both set and removed, an empty name to
    // remove, and a compilation value other than the accepted ones.
    const QStringList bad[] = {
        {QStringLiteral("--field"), QStringLiteral("NOVALUE")},
        {QStringLiteral("--field"), QStringLiteral("=x")},
        {QStringLiteral("--field"), QStringLiteral("A=1"), QStringLiteral("--remove-field"), QStringLiteral("A")},
        {QStringLiteral("--remove-field"), QString()},
        {QStringLiteral("--compilation"), QStringLiteral("yes")},
    };
    // Each bad request comes with a valid --title. The unchanged MP3 bytes after the loop show
    // that exit code 2 comes before anything is written.
    for (const QStringList& args : bad) {
        const TRunResult r = Lyrevane(
            QStringList{QStringLiteral("set"), mp3, QStringLiteral("--title"), QStringLiteral("changed")} + args, dir);
        EXPECT_EQ(r.ExitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(ReadFileBytes(mp3), bytes);
}

// show --all: FileName, every field of the table by common name in the table's order, the file's own fields (or
// why they could not be listed), Performance; a sheet's track has no raw fields and no error for them.
TEST(Cli, ShowAllJsonShape)
{
    InitSongFormats();
    QTemporaryDir dir;
    const QString flac = dir.filePath(QStringLiteral("a.flac"));
    // The extra arguments give the FLAC a title and two ARTIST values in a known order.
    ASSERT_TRUE(MakeFlac(flac, 0.3,
                         {QStringLiteral("-T"), QStringLiteral("TITLE=Заголовок"), QStringLiteral("-T"),
                          QStringLiteral("ARTIST=A"), QStringLiteral("-T"), QStringLiteral("ARTIST=B")}));
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "FILE \"a.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n"
                                    "    INDEX 01 00:00:00\r\n"));
    const TRunResult r = Lyrevane({QStringLiteral("show"), QStringLiteral("--all"), QStringLiteral("--json"), flac,
                                   cue + QStringLiteral("#1")},
                                  dir);
    // The exit code and the row shape depend on whether the FLAC format can list its own fields.
    const bool listed = FindSongFormat(flac)->ReadFields != nullptr;
    EXPECT_EQ(r.ExitCode, listed ? 0 : 1) << r.StdErr.toStdString();
    const QJsonArray rows = ParseArray(r);
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject file = rows[0].toObject(), track = rows[1].toObject();
    QStringList keys = {QStringLiteral("Common"), QStringLiteral("FileName"), QStringLiteral("Performance")};
    keys << (listed ? QStringLiteral("Fields") : QStringLiteral("FieldsError"));
    // QJsonObject keeps its keys sorted, so the expected key list is sorted as well before
    // comparing.
    keys.sort();
    EXPECT_EQ(file.keys(), keys);
    EXPECT_EQ(track.keys(),
              (QStringList{QStringLiteral("Common"), QStringLiteral("CueSheet"), QStringLiteral("CueTrack"),
                           QStringLiteral("FileName"), QStringLiteral("Performance")}));
    const QJsonObject common = file[QStringLiteral("Common")].toObject();
    // Common holds one entry for every field in the table, filled or not.
    EXPECT_EQ(common.size(), qsizetype(SongFieldTable().size()));
    EXPECT_EQ(common[QStringLiteral("title")].toString(), QStringLiteral("Заголовок"));
    EXPECT_EQ(track[QStringLiteral("Common")].toObject()[QStringLiteral("title")].toString(), QStringLiteral("One"));
    // The common part keeps the table's order in the text itself.
    qsizetype at = r.StdOut.indexOf(QStringLiteral("\"Common\""));
    for (const TSongFieldInfo& f : SongFieldTable()) {
        const qsizetype next = r.StdOut.indexOf(QStringLiteral("\"%1\":").arg(QLatin1String(f.Name)), at);
        EXPECT_GT(next, at) << f.Name;
        at = next;
    }
    if (listed) {
        QStringList artists;
        for (const auto& f : file[QStringLiteral("Fields")].toArray())
            if (f.toObject()[QStringLiteral("Name")].toString() == QLatin1String("ARTIST"))
                artists << f.toObject()[QStringLiteral("Value")].toString();
        // The two ARTIST values stay separate entries, in the order the file holds them.
        EXPECT_EQ(artists, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    } else {
        EXPECT_FALSE(file[QStringLiteral("FieldsError")].toString().isEmpty());
        EXPECT_TRUE(r.StdErr.contains(flac));
    }
    // Without --all the newer fields appear only with a value.
    const TRunResult plain = Lyrevane({QStringLiteral("show"), flac}, dir);
    // Plain show prints a later field only when it has a value. This FLAC has no disc total, so no
    // "disctotal:" line appears.
    EXPECT_FALSE(plain.StdOut.contains(QStringLiteral("disctotal:")));
    EXPECT_TRUE(plain.StdOut.contains(QStringLiteral("Title: Заголовок")));
    const TRunResult text = Lyrevane({QStringLiteral("show"), QStringLiteral("--all"), flac}, dir);
    // With --all, the same field prints as "disctotal: " with nothing after it, on a line of its
    // own.
    EXPECT_TRUE(text.StdOut.contains(QStringLiteral("\ndisctotal: \n"))) << text.StdOut.toStdString();
}

// Every parser the commands build, as the hidden description option prints them.
TEST(Cli, DescribeCommandLineListsEveryParserWithItsValueLists)
{
    QTemporaryDir dir;
    const TRunResult r = Lyrevane({QStringLiteral("--describe-command-line")}, dir);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const QJsonObject description = QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    std::map<QString, QJsonObject> parsers;
    // The description nests Commands, then Parsers, and each parser holds its full command name
    // ("cover search", for example) and its Options.
    for (const QJsonValue command : description[QStringLiteral("Commands")].toArray())
        for (const QJsonValue parser : command[QStringLiteral("Parsers")].toArray())
            parsers[parser[QStringLiteral("Command")].toString()] = parser.toObject();
    for (const char* name : {"ls", "set", "cover", "cover search", "album search", "album apply", "convert", "cd info",
                             "cd rip", "ipod", "vk ls", "vk download", "vk login", "undo"})
        EXPECT_TRUE(parsers.count(QString::fromLatin1(name))) << name;
    // Finds an option of a parser by any of its names. A missing one is recorded as a failure, and
    // the empty object returned makes the checks after it fail as well.
    const auto option = [&](const char* parser, const char* name) {
        for (const QJsonValue o : parsers[QString::fromLatin1(parser)][QStringLiteral("Options")].toArray())
            if (o[QStringLiteral("Names")].toArray().contains(QString::fromLatin1(name)))
                return o.toObject();
        ADD_FAILURE() << parser << " --" << name;
        return QJsonObject();
    };
    // The value list of convert --to, in the order the parser keeps it.
    EXPECT_EQ(option("convert", "to")[QStringLiteral("Values")].toArray(),
              QJsonArray::fromStringList({"wav", "mp3", "flac", "alac", "ape", "ogg", "wma", "aac", "opus"}));
    EXPECT_EQ(option("convert", "to")[QStringLiteral("Value")].toString(), QStringLiteral("FORMAT"));
    EXPECT_EQ(option("cover search", "service")[QStringLiteral("Values")].toArray(),
              QJsonArray::fromStringList({"coverart", "discogs", "amazon"}));
    // albumartist and band are two names of one option of set, the main name first.
    EXPECT_EQ(option("set", "albumartist")[QStringLiteral("Names")].toArray(),
              QJsonArray::fromStringList({"albumartist", "band"}));
    // A flag takes no value, so its Value is empty.
    EXPECT_TRUE(option("ls", "recursive")[QStringLiteral("Value")].toString().isEmpty());
    // Describing runs no command: no settings folder is made.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("config"))).exists());
}

// Each parser's help named the program by the full path it was started with and left the command out.
TEST(Cli, HelpUsageLineNamesTheCommandNotTheProgramPath)
{
    QTemporaryDir dir;
    // The exact first line: the program name, then the command, then the usage of its arguments.
    EXPECT_TRUE(Lyrevane({QStringLiteral("convert"), QStringLiteral("--help")}, dir)
                    .StdOut.startsWith(QStringLiteral("Usage: lyrevane convert [options] FILE...\n")));
    const TRunResult described = Lyrevane({QStringLiteral("--describe-command-line")}, dir);
    const QJsonObject description = QJsonDocument::fromJson(described.StdOut.toUtf8()).object();
    int parsers = 0;
    for (const QJsonValue command : description[QStringLiteral("Commands")].toArray())
        for (const QJsonValue parser : command[QStringLiteral("Parsers")].toArray()) {
            const QString name = parser[QStringLiteral("Command")].toString();
            // Command names with a space ("cover search") become separate arguments before
            // "--help".
            QStringList arguments = name.split(QLatin1Char(' '));
            arguments << QStringLiteral("--help");
            const TRunResult r = Lyrevane(arguments, dir);
            EXPECT_EQ(r.ExitCode, 0) << name.toStdString();
            EXPECT_TRUE(r.StdOut.startsWith(QStringLiteral("Usage: lyrevane %1 [options]").arg(name)))
                << r.StdOut.left(200).toStdString();
            ++parsers;
        }
    // At least 20 parsers must be described, so an empty or cut-short description cannot pass this
    // loop unnoticed.
    EXPECT_GE(parsers, 20);
}

// --version answered "unknown command"; --no-journal was refused before the command and by commands that change
// nothing, though it may stand anywhere before a "--".
TEST(Cli, VersionAndNoJournalAnywhereBeforeDoubleDash)
{
    QTemporaryDir dir;
    const TRunResult version = Lyrevane({QStringLiteral("--version")}, dir);
    EXPECT_EQ(version.ExitCode, 0);
    // The version comes from kOnlineAppVersion and is printed on a single line, with the newline
    // as the only addition.
    EXPECT_EQ(version.StdOut, QStringLiteral("lyrevane %1\n").arg(QString::fromLatin1(kOnlineAppVersion)));

    const QString song = dir.filePath(QStringLiteral("a.mp3"));
    ASSERT_TRUE(MakeMp3(song, 0.3));
    const QString noJournal = QStringLiteral("--no-journal");
    const struct {
        QStringList Args;
        int Exit;
    } cases[] = {
        {{noJournal, QStringLiteral("set"), song, QStringLiteral("--title"), QStringLiteral("A")}, 0},
        {{QStringLiteral("set"), song, QStringLiteral("--title"), QStringLiteral("B"), noJournal}, 0},
        {{QStringLiteral("ls"), noJournal, song}, 0},
        {{noJournal, QStringLiteral("show"), song}, 0},
        {{noJournal, QStringLiteral("--version")}, 0},
        // After "--" it is a file name like any other.
        {{QStringLiteral("show"), QStringLiteral("--"), noJournal}, 1},
    };
    for (const auto& c : cases) {
        const TRunResult r = Lyrevane(c.Args, dir);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Args.join(QLatin1Char(' ')).toStdString() << "\n" << r.Output.toStdString();
    }
    // Both sets ran with --no-journal, so this fresh settings folder holds no undo entry and the
    // list is an empty array.
    const TRunResult list = Lyrevane({QStringLiteral("undo"), QStringLiteral("--list"), QStringLiteral("--json")}, dir);
    EXPECT_EQ(QJsonDocument::fromJson(list.StdOut.toUtf8()).array().size(), 0) << list.Output.toStdString();
    // The second set, with the option at its end, was applied: the title reads "B" exactly once.
    EXPECT_EQ(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), song}, dir)
                  .StdOut.count(QStringLiteral("\"Title\":\"B\"")),
              1);
}
