// The command-line companion run as a user runs it: a separate process over real files.
#include "cli/CliCommon.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

// Runs lyrevane with its own empty configuration folder.
TRunResult Lyrevane(const QStringList& args, const QTemporaryDir& home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    return Run(QStringLiteral(LYREVANE_CLI_PATH), args);
}

QJsonArray ParseArray(const TRunResult& r)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.StdOut.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.StdOut.toStdString();
    EXPECT_TRUE(doc.isArray());
    return doc.array();
}

}   // namespace

TEST(Cli, UnregisteredExtensionShowsARowWithEmptyFields)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.aac"));
    ASSERT_TRUE(WriteFileBytes(file, "not really aac"));

    const TRunResult ls = Lyrevane({QStringLiteral("ls"), QStringLiteral("--json"), file}, dir);
    EXPECT_EQ(ls.ExitCode, 0) << ls.Output.toStdString();
    const QJsonArray rows = ParseArray(ls);
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject song = rows[0].toObject();
    EXPECT_EQ(song[QStringLiteral("FileName")].toString(), file);
    for (const char* key : {"Track", "Title", "Artist", "Album", "Year", "Genre", "Lyrics"})
        EXPECT_EQ(song[QLatin1String(key)].toString(), QString()) << key;
    EXPECT_EQ(song[QStringLiteral("Performance")].toObject()[QStringLiteral("FileSize")].toDouble(), 0);

    const TRunResult table = Lyrevane({QStringLiteral("ls"), file}, dir);
    EXPECT_EQ(table.ExitCode, 0);
    EXPECT_TRUE(table.StdOut.contains(QStringLiteral("song.aac")));

    const TRunResult show = Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), file}, dir);
    EXPECT_EQ(show.ExitCode, 0);
    const QJsonObject shown = ParseArray(show)[0].toObject();
    for (const char* key : {"FileName", "Track", "Title", "Artist", "Album", "Year", "Genre", "Comment", "Lang",
                            "Composer", "Band", "Copyright", "URL", "Encoder", "Publisher", "Lyrics"})
        EXPECT_TRUE(shown.contains(QLatin1String(key))) << key;
    for (const char* key : {"FileSize", "Duration", "BitRateInt", "BitRate", "SampleRate", "Channel", "Encoder"})
        EXPECT_TRUE(shown[QStringLiteral("Performance")].toObject().contains(QLatin1String(key))) << key;

    const QByteArray before = ReadFileBytes(file);
    const TRunResult set = Lyrevane({QStringLiteral("set"), file, QStringLiteral("--title"), QStringLiteral("X")}, dir);
    EXPECT_EQ(set.ExitCode, 1);
    EXPECT_EQ(set.StdErr.trimmed(), file + QLatin1Char(':'));   // one line, empty error text
    EXPECT_EQ(ReadFileBytes(file), before);
}

TEST(Cli, FolderListingOrderRecursiveAndFlat)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("music"));
    for (const char* rel : {"b/2.mp3", "b/a/1.flac", "B.mp3", "a.OGG", "c/z.wav", "notes.txt", "cover.jpg"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(WriteFileBytes(path, "garbage"));
    }
    const auto names = [&](const QStringList& args) {
        const TRunResult r = Lyrevane(args, dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        QStringList out;
        for (const QJsonValue v : ParseArray(r))
            out << QDir(root).relativeFilePath(v.toObject()[QStringLiteral("FileName")].toString());
        return out;
    };
    EXPECT_EQ(names({QStringLiteral("ls"), QStringLiteral("--json"), root}),
              (QStringList{QStringLiteral("a.OGG"), QStringLiteral("B.mp3")}));
    // Subfolders first, deepest in sorted order, then each folder's own files.
    EXPECT_EQ(names({QStringLiteral("ls"), QStringLiteral("-r"), QStringLiteral("--json"), root + QLatin1Char('/')}),
              (QStringList{QStringLiteral("b/a/1.flac"), QStringLiteral("b/2.mp3"), QStringLiteral("c/z.wav"),
                           QStringLiteral("a.OGG"), QStringLiteral("B.mp3")}));
}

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
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Args.join(QLatin1Char(' ')).toStdString() << "\n" << r.Output.toStdString();
    }
    EXPECT_TRUE(Lyrevane({QStringLiteral("set"), QStringLiteral("--help")}, dir)
                    .StdOut.contains(QStringLiteral("--publisher")));
}

TEST(Cli, CueSheetTracksAreListedShownAndSet)
{
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "PERFORMER \"Kino\"\r\nTITLE \"Album\"\r\nFILE \"image.wav\" WAVE\r\n"
                                    "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                                    "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:03:00\r\n"));
    const TRunResult ls = Lyrevane({QStringLiteral("ls"), QStringLiteral("--json"), cue}, dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Output.toStdString();
    const QJsonArray rows = ParseArray(ls);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Two"));
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("CueSheet")].toString(), cue);
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("CueTrack")].toInt(), 2);
    EXPECT_TRUE(Lyrevane({QStringLiteral("ls"), cue}, dir).StdOut.contains(QStringLiteral("album.cue#2")));

    const QString track2 = cue + QStringLiteral("#2");
    const TRunResult set = Lyrevane({QStringLiteral("set"), track2, QStringLiteral("--title"), QStringLiteral("Два"),
                                     QStringLiteral("--genre"), QStringLiteral("Rock")},
                                    dir);
    EXPECT_EQ(set.ExitCode, 0) << set.Output.toStdString();
    const QJsonObject shown =
        ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), track2}, dir))[0].toObject();
    EXPECT_EQ(shown[QStringLiteral("Title")].toString(), QStringLiteral("Два"));
    EXPECT_EQ(shown[QStringLiteral("Genre")].toString(), QStringLiteral("Rock"));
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
    const QString title = QStringLiteral("a \"quoted\" \\ back\tslash\x01 Кино ♪ 𝄞");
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
        EXPECT_GT(song[QStringLiteral("Performance")].toObject()[QStringLiteral("Duration")].toDouble(), 0.4)
            << command;
    }
}

// set writes several files at once: every file is written once with all the changes, a file named twice (under
// any spelling) and cue tracks are written in turn, and failures are reported in the order of the arguments.
TEST(Cli, SetOverManyFilesWritesEachAndReportsFailuresInArgumentOrder)
{
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("seed.mp3")), flac = dir.filePath(QStringLiteral("seed.flac"));
    const QString m4a = dir.filePath(QStringLiteral("seed.m4a")), ogg = dir.filePath(QStringLiteral("seed.ogg"));
    ASSERT_TRUE(MakeMp3(mp3, 0.5) && MakeFlac(flac, 0.5) && MakeM4a(m4a, 0.5) && MakeOggVorbis(ogg, 0.5));
    QStringList files;
    for (int i = 0; i < 24; ++i) {
        const QString seed = QStringList{mp3, flac, m4a, ogg}[i % 4];
        const QString copy = dir.filePath(QStringLiteral("%1%2").arg(i).arg(seed.mid(seed.lastIndexOf('.'))));
        ASSERT_TRUE(QFile::copy(seed, copy));
        files << copy;
    }
    ASSERT_TRUE(QFile::link(files[1], dir.filePath(QStringLiteral("link.flac"))));
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "FILE \"image.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                    "  TRACK 02 AUDIO\r\n    INDEX 01 00:03:00\r\n"));
    const QString readOnly = files[23];
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    const QString missing = dir.filePath(QStringLiteral("missing.mp3"));
    const QString lyrics = QStringLiteral("la la la, ").repeated(2000);   // grows every tag: rewrites

    QStringList args = {QStringLiteral("set")};
    args << files.mid(0, 12) << missing << dir.filePath(QStringLiteral("./0.mp3"))
         << dir.filePath(QStringLiteral("link.flac")) << cue + QStringLiteral("#1") << cue + QStringLiteral("#2")
         << files.mid(12);
    args << QStringLiteral("--title") << QStringLiteral("Всё сразу") << QStringLiteral("--lyrics") << lyrics;
    const TRunResult set = Lyrevane(args, dir);
    EXPECT_EQ(set.ExitCode, 1);
    const QStringList errors = set.StdErr.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(errors.size(), 2) << set.StdErr.toStdString();
    EXPECT_TRUE(errors[0].startsWith(missing)) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(readOnly)) << errors[1].toStdString();

    const QJsonArray rows =
        ParseArray(Lyrevane(QStringList{QStringLiteral("ls"), QStringLiteral("--json")} << files.mid(0, 23) << cue,
                            dir));
    ASSERT_EQ(rows.size(), 25);
    for (const QJsonValue row : rows) {
        const QJsonObject song = row.toObject();
        EXPECT_EQ(song[QStringLiteral("Title")].toString(), QStringLiteral("Всё сразу"))
            << song[QStringLiteral("FileName")].toString().toStdString();
        if (!song.contains(QStringLiteral("CueSheet"))) {
            EXPECT_EQ(song[QStringLiteral("Lyrics")].toString(), lyrics);
        }
    }
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.filter(QStringLiteral(".tmp")).isEmpty()) << left.join(' ').toStdString();
}

TEST(Cli, WritesThatMustNotRunAlongsideOthersAreNamed)
{
    InitSongFormats();
    QTemporaryDir dir;
    for (const char* name : {"a.mp3", "b.flac", "c.m4a", "d.ogg", "e.opus", "f.mp3"})
        ASSERT_TRUE(WriteFileBytes(dir.filePath(QString::fromLatin1(name)), "x"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("b.flac")), dir.filePath(QStringLiteral("link.flac"))));
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    struct TCase {
        const char* Name;
        bool InTurn;
    };
    const TCase cases[] = {
        {"a.mp3", true},                          // named again below under another spelling
        {"b.flac", true},                         // and through a link
        {"c.m4a", false},      {"d.ogg", true},   // its writer starts a helper program
        {"e.opus", true},      {"f.mp3", false},       {"./a.mp3", true},
        {"link.flac", true},   {"missing.m4a", false}, {"album.cue#1", true},   // tracks share their sheet
        {"album.cue#2", true}, {"notes.txt", true},   // no row: nothing runs, in turn costs nothing
    };
    QStringList names;
    for (const TCase& c : cases)
        names << (QString::fromLatin1(c.Name).startsWith(QLatin1String("album.cue"))
                      ? cue + QString::fromLatin1(c.Name).mid(9)
                      : dir.filePath(QString::fromLatin1(c.Name)));
    const std::vector<bool> inTurn = WrittenInTurn(names);
    ASSERT_EQ(inTurn.size(), std::size(cases));
    for (size_t i = 0; i < inTurn.size(); ++i)
        EXPECT_EQ(inTurn[i], cases[i].InTurn) << cases[i].Name;
}

// Only APE tags hold the album artist (--band) and the publisher: elsewhere set says so for the file, writes the
// other fields and exits 1, and asks for no write at all when nothing else was given.
TEST(Cli, SetNeverReportsAFieldTheFormatCannotHoldAsWritten)
{
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("a.mp3")), flac = dir.filePath(QStringLiteral("b.flac"));
    const QString ape = dir.filePath(QStringLiteral("c.ape")), wav = dir.filePath(QStringLiteral("c.wav"));
    ASSERT_TRUE(MakeMp3(mp3, 0.5) && MakeFlac(flac, 0.5) && MakeWav(wav, 0.5));
    const TRunResult jmac = testing_support::Run(RequireTool(QStringLiteral("java")),
                                                 {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                                  QStringLiteral("c2"), wav, ape});
    ASSERT_TRUE(jmac.Ok()) << jmac.Output.toStdString();
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "FILE \"c.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"));
    const QString track = cue + QStringLiteral("#1");

    const TRunResult set = Lyrevane({QStringLiteral("set"), mp3, ape, flac, track, QStringLiteral("--title"),
                                     QStringLiteral("T"), QStringLiteral("--band"), QStringLiteral("Band")},
                                    dir);
    EXPECT_EQ(set.ExitCode, 1);
    const QStringList errors = set.StdErr.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(errors.size(), 3) << set.StdErr.toStdString();
    EXPECT_EQ(errors[0], mp3 + QStringLiteral(": not stored, this format has no place for --band (the other fields "
                                              "were written)"));
    EXPECT_TRUE(errors[1].startsWith(flac + QStringLiteral(": not stored"))) << errors[1].toStdString();
    EXPECT_TRUE(errors[2].startsWith(track + QStringLiteral(": not stored"))) << errors[2].toStdString();
    const QJsonArray rows =
        ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), mp3, ape, flac, track}, dir));
    ASSERT_EQ(rows.size(), 4);
    for (const QJsonValue row : rows)
        EXPECT_EQ(row.toObject()[QStringLiteral("Title")].toString(), QStringLiteral("T"));
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Band")].toString(), QStringLiteral("Band"));

    // Nothing the file can take: no write at all, and still the failure line.
    const QByteArray before = ReadFileBytes(mp3);
    const timespec time = FileModificationTime(mp3);
    const TRunResult only =
        Lyrevane({QStringLiteral("set"), mp3, QStringLiteral("--publisher"), QStringLiteral("P")}, dir);
    EXPECT_EQ(only.ExitCode, 1);
    EXPECT_EQ(only.StdErr.trimmed(), mp3 + QStringLiteral(": not stored, this format has no place for --publisher"));
    EXPECT_EQ(ReadFileBytes(mp3), before);
    EXPECT_TRUE(SameTime(FileModificationTime(mp3), time));
    // Clearing what the file does not hold asks for nothing.
    EXPECT_EQ(Lyrevane({QStringLiteral("set"), mp3, QStringLiteral("--band"), QString()}, dir).ExitCode, 0);
}
