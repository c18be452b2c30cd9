// The command-line companion run as a user runs it: a separate process over real files.
#include "support/TestSupport.h"

#include <QDir>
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

}  // namespace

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
        for (const QJsonValue& v : ParseArray(r))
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
    EXPECT_TRUE(Lyrevane({QStringLiteral("set"), QStringLiteral("--help")}, dir).StdOut.contains(QStringLiteral("--publisher")));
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
                                     QStringLiteral("--genre"), QStringLiteral("Rock")}, dir);
    EXPECT_EQ(set.ExitCode, 0) << set.Output.toStdString();
    const QJsonObject shown =
        ParseArray(Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), track2}, dir))[0].toObject();
    EXPECT_EQ(shown[QStringLiteral("Title")].toString(), QStringLiteral("Два"));
    EXPECT_EQ(shown[QStringLiteral("Genre")].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(Lyrevane({QStringLiteral("set"), cue + QStringLiteral("#9"), QStringLiteral("--title"), QStringLiteral("x")},
                       dir).ExitCode, 1);
}

TEST(Cli, JsonOutputEscapesEveryCharacterATagCanHold)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(MakeMp3(file, 0.5));
    const QString title = QStringLiteral("a \"quoted\" \\ back\tslash\x01 Кино ♪ 𝄞");
    const QString lyrics = QStringLiteral("line one\r\nline two");
    const TRunResult set = Lyrevane({QStringLiteral("set"), file, QStringLiteral("--title"), title,
                                     QStringLiteral("--lyrics"), lyrics}, dir);
    ASSERT_EQ(set.ExitCode, 0) << set.Output.toStdString();
    for (const char* command : {"ls", "show"}) {
        const QJsonArray rows = ParseArray(Lyrevane({QString::fromLatin1(command), QStringLiteral("--json"), file}, dir));
        ASSERT_EQ(rows.size(), 1) << command;
        const QJsonObject song = rows[0].toObject();
        EXPECT_EQ(song[QStringLiteral("Title")].toString(), title) << command;
        EXPECT_EQ(song[QStringLiteral("Lyrics")].toString(), lyrics) << command;
        EXPECT_GT(song[QStringLiteral("Performance")].toObject()[QStringLiteral("Duration")].toDouble(), 0.4) << command;
    }
}
