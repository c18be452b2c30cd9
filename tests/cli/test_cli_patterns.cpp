// The name commands (fromname, rename, renamedir, report) run as a user runs them, over files made by
// real encoders; a dry run must leave every byte as it was.
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

// Runs lyrevane with its own configuration folder under Home (filled from default-settings on first use).
TRunResult Lyrevane(const QStringList& args, const QTemporaryDir& home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    return Run(QStringLiteral(LYREVANE_CLI_PATH), args);
}

QJsonObject Show(const QString& file, const QTemporaryDir& home)
{
    const TRunResult r = Lyrevane({QStringLiteral("show"), QStringLiteral("--json"), file}, home);
    EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).array().at(0).toObject();
}

// Name -> hash of every file under Folder, so a dry run that changed anything shows.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> result;
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& e : entries) {
        if (e.isDir())
            for (auto [k, v] : Snapshot(e.filePath()).asKeyValueRange())
                result.insert(e.fileName() + QLatin1Char('/') + k, v);
        else
            result.insert(e.fileName(), HashRange(e.filePath()));
    }
    return result;
}

// Three real files, one per container, tagged through lyrevane itself.
struct TAlbum {
    QString Folder;
    QStringList Files;
};

TAlbum MakeAlbum(const QTemporaryDir& dir, const QTemporaryDir& home)
{
    TAlbum album;
    album.Folder = dir.filePath(QStringLiteral("album"));
    QDir().mkpath(album.Folder);
    const QString mp3 = album.Folder + QStringLiteral("/a.mp3");
    const QString flac = album.Folder + QStringLiteral("/b.flac");
    const QString m4a = album.Folder + QStringLiteral("/c.m4a");
    EXPECT_TRUE(MakeMp3(mp3, 0.3));
    EXPECT_TRUE(MakeFlac(flac, 0.3));
    EXPECT_TRUE(MakeM4a(m4a, 0.3));
    album.Files = {mp3, flac, m4a};
    const QStringList titles = {QStringLiteral("First Song"), QStringLiteral("Second: Part/2"),
                                QStringLiteral("Третья")};
    for (int i = 0; i < 3; ++i) {
        const TRunResult r =
            Lyrevane({QStringLiteral("set"), album.Files[i], QStringLiteral("--track"), QString::number(i + 1),
                      QStringLiteral("--title"), titles[i], QStringLiteral("--artist"), QStringLiteral("The Band"),
                      QStringLiteral("--album"), QStringLiteral("Live Album"), QStringLiteral("--year"),
                      QStringLiteral("1999")},
                     home);
        EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    }
    return album;
}

}   // namespace

TEST(CliPatterns, RenameDryRunThenRenameRealFiles)
{
    QTemporaryDir dir, home;
    const TAlbum album = MakeAlbum(dir, home);
    const auto before = Snapshot(album.Folder);
    QStringList args = {QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<track> - <title>"),
                        QStringLiteral("--dry-run")};
    args << album.Files;
    const TRunResult dry = Lyrevane(args, home);
    EXPECT_EQ(dry.ExitCode, 0) << dry.Output.toStdString();
    EXPECT_EQ(dry.StdOut, album.Files[0] + QStringLiteral(" -> ") + album.Folder +
                              QStringLiteral("/01 - First Song.mp3\n") + album.Files[1] + QStringLiteral(" -> ") +
                              album.Folder + QStringLiteral("/02 - Second_ Part_2.flac\n") + album.Files[2] +
                              QStringLiteral(" -> ") + album.Folder + QStringLiteral("/03 - Третья.m4a\n"));
    EXPECT_EQ(Snapshot(album.Folder), before);

    args.removeAll(QStringLiteral("--dry-run"));
    const TRunResult run = Lyrevane(args, home);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    QStringList renamed = before.keys();
    const QStringList expected = {QStringLiteral("01 - First Song.mp3"), QStringLiteral("02 - Second_ Part_2.flac"),
                                  QStringLiteral("03 - Третья.m4a")};
    const auto after = Snapshot(album.Folder);
    EXPECT_EQ(after.keys(), expected);
    EXPECT_EQ(after.values(), before.values());   // the same bytes under the new names
    EXPECT_EQ(
        Show(album.Folder + QStringLiteral("/02 - Second_ Part_2.flac"), home)[QStringLiteral("Title")].toString(),
        QStringLiteral("Second: Part/2"));
}

TEST(CliPatterns, RenameNeverOverwritesAndNamesTheFailure)
{
    QTemporaryDir dir, home;
    const TAlbum album = MakeAlbum(dir, home);
    const QString taken = album.Folder + QStringLiteral("/Live Album.flac");
    ASSERT_TRUE(WriteFileBytes(taken, "someone else's file"));
    const QString twin = album.Folder + QStringLiteral("/d.mp3");
    ASSERT_TRUE(QFile::copy(album.Files[0], twin));
    // Every song maps to "<album>": the first MP3 gets the name, the FLAC meets an existing file, the
    // second MP3 a name the batch already gave away; the M4A has its own extension.
    const TRunResult r = Lyrevane({QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<album>"),
                                   album.Files[0], album.Files[1], twin, album.Files[2]},
                                  home);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(ReadFileBytes(taken), QByteArray("someone else's file"));
    EXPECT_TRUE(QFileInfo::exists(album.Folder + QStringLiteral("/Live Album.mp3")));
    EXPECT_TRUE(QFileInfo::exists(album.Files[1]));
    EXPECT_TRUE(QFileInfo::exists(twin));
    EXPECT_TRUE(QFileInfo::exists(album.Folder + QStringLiteral("/Live Album.m4a")));
    const QStringList lines = r.StdErr.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << r.StdErr.toStdString();
    EXPECT_TRUE(lines[0].startsWith(album.Files[1] + QStringLiteral(": "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(twin + QStringLiteral(": "))) << lines[1].toStdString();
}

TEST(CliPatterns, RenameFollowsCueSheetReferences)
{
    QTemporaryDir dir, home;
    const QString flac = dir.filePath(QStringLiteral("image.flac"));
    ASSERT_TRUE(MakeFlac(flac, 0.5));
    ASSERT_EQ(Lyrevane({QStringLiteral("set"), flac, QStringLiteral("--artist"), QStringLiteral("Band"),
                        QStringLiteral("--album"), QStringLiteral("Disc")},
                       home)
                  .ExitCode,
              0);
    const QString cue = dir.filePath(QStringLiteral("image.cue"));
    const QByteArray sheet = "PERFORMER \"Band\"\r\nTITLE \"Disc\"\r\nFILE \"image.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n"
                             "    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n"
                             "    INDEX 01 00:00:20\r\n";
    ASSERT_TRUE(WriteFileBytes(cue, sheet));
    const TRunResult r = Lyrevane({QStringLiteral("rename"), QStringLiteral("--pattern"),
                                   QStringLiteral("<artist> - <album>"), QStringLiteral("--cue"), cue, flac},
                                  home);
    EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Band - Disc.flac"))));
    QByteArray expected = sheet;
    expected.replace("FILE \"image.flac\" WAVE", "FILE \"Band - Disc.flac\" WAVE");
    EXPECT_EQ(ReadFileBytes(cue), expected);

    // The sheet as a song source still reads, now pointing at the renamed file.
    const TRunResult ls =
        Lyrevane({QStringLiteral("report"), QStringLiteral("--body"), QStringLiteral("<title>|"), cue}, home);
    EXPECT_EQ(ls.ExitCode, 0) << ls.Output.toStdString();
    EXPECT_EQ(ls.StdOut, QStringLiteral("One|Two|"));
}

TEST(CliPatterns, FromNameDryRunThenSave)
{
    QTemporaryDir dir, home;
    QStringList files;
    const struct {
        const char* Name;
        bool (*Make)(const QString&, double);
    } makers[] = {
        {"01. Some Artist - first song.mp3", [](const QString& p, double s) { return MakeMp3(p, s); }},
        {"02. Some Artist - second song.flac", [](const QString& p, double s) { return MakeFlac(p, s); }},
        {"03. Some Artist - third song.m4a", [](const QString& p, double s) { return MakeM4a(p, s); }},
    };
    for (const auto& m : makers) {
        files << dir.filePath(QString::fromUtf8(m.Name));
        ASSERT_TRUE(m.Make(files.last(), 0.3));
    }
    const auto before = Snapshot(dir.path());
    QStringList pcm;
    for (const QString& f : files)
        pcm << QString::fromLatin1(DecodedPcmHash(f));
    QStringList args = {
        QStringLiteral("fromname"), QStringLiteral("--mask"), QStringLiteral("<track>. <artist> - <title>"),
        QStringLiteral("--case"),   QStringLiteral("4"),      QStringLiteral("--dry-run")};
    args << files;
    const TRunResult dry = Lyrevane(args, home);
    EXPECT_EQ(dry.ExitCode, 0) << dry.Output.toStdString();
    EXPECT_TRUE(dry.StdOut.contains(QStringLiteral("  title: Second Song\n"))) << dry.StdOut.toStdString();
    EXPECT_TRUE(dry.StdOut.contains(QStringLiteral("  track: 03\n")));
    EXPECT_FALSE(dry.StdOut.contains(QStringLiteral("album:")));
    EXPECT_EQ(Snapshot(dir.path()), before);

    args.removeAll(QStringLiteral("--dry-run"));
    const TRunResult run = Lyrevane(args, home);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    for (int i = 0; i < 3; ++i) {
        const QJsonObject song = Show(files[i], home);
        EXPECT_EQ(song[QStringLiteral("Artist")].toString(), QStringLiteral("Some Artist")) << i;
        EXPECT_EQ(song[QStringLiteral("Track")].toString().toInt(), i + 1) << i;
        EXPECT_EQ(QString::fromLatin1(DecodedPcmHash(files[i])), pcm[i]) << i;   // the audio is untouched
    }
    // mutagen reads what was written.
    const TRunResult check =
        RunPython(QStringLiteral("import sys, mutagen\nprint(mutagen.File(sys.argv[1], easy=True)['title'][0])"),
                  {files[1]});
    EXPECT_EQ(check.StdOut.trimmed(), QStringLiteral("Second Song"));
}

TEST(CliPatterns, RenameDirAndReports)
{
    QTemporaryDir dir, home;
    const TAlbum album = MakeAlbum(dir, home);
    const auto before = Snapshot(dir.path());
    const TRunResult dry =
        Lyrevane({QStringLiteral("renamedir"), QStringLiteral("--mask"), QStringLiteral("<year> - <album>"),
                  QStringLiteral("--ending"), QStringLiteral("[Live]"), QStringLiteral("--dry-run"), album.Folder},
                 home);
    EXPECT_EQ(dry.ExitCode, 0) << dry.Output.toStdString();
    EXPECT_EQ(dry.StdOut,
              album.Folder + QStringLiteral(" -> ") + dir.filePath(QStringLiteral("1999 - Live Album [Live]\n")));
    EXPECT_EQ(Snapshot(dir.path()), before);
    QDir().mkpath(dir.filePath(QStringLiteral("1999 - Live Album")));
    const TRunResult clash = Lyrevane({QStringLiteral("renamedir"), QStringLiteral("--mask"),
                                       QStringLiteral("<year> - <album>"), album.Folder},
                                      home);
    EXPECT_EQ(clash.ExitCode, 1);
    EXPECT_TRUE(QFileInfo(album.Folder).isDir());
    const TRunResult run = Lyrevane({QStringLiteral("renamedir"), QStringLiteral("--mask"),
                                     QStringLiteral("<artist>/<year>"), album.Folder},
                                    home);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    const QString moved = dir.filePath(QStringLiteral("The Band_1999"));
    EXPECT_EQ(run.StdOut.trimmed(), moved);
    EXPECT_EQ(QDir(moved).entryList(QDir::Files).size(), 3);

    QStringList files;
    for (const QString& f : album.Files)
        files << moved + QLatin1Char('/') + QFileInfo(f).fileName();
    const QString m3u = dir.filePath(QStringLiteral("list.m3u"));
    QStringList args = {QStringLiteral("report"), QStringLiteral("--template"), QStringLiteral("Плейлист (m3u)"),
                        QStringLiteral("-o"), m3u};
    const TRunResult playlist = Lyrevane(args + files, home);
    EXPECT_EQ(playlist.ExitCode, 0) << playlist.Output.toStdString();
    const QString text = QString::fromUtf8(ReadFileBytes(m3u));
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("#EXTM3U\r\n#EXTINF:0,The Band - First Song\r\nThe Band_1999/a.mp3\r\n")))
        << text.toStdString();

    const TRunResult inlineReport =
        Lyrevane(QStringList{QStringLiteral("report"), QStringLiteral("--header"),
                             QStringLiteral("<artist> (<count>)\\n"), QStringLiteral("--body"),
                             QStringLiteral("<num>. <title>\\n")} +
                     files,
                 home);
    EXPECT_EQ(inlineReport.StdOut, QStringLiteral("The Band (3)\n1. First Song\n2. Second: Part/2\n3. Третья\n"));

    const TRunResult names = Lyrevane({QStringLiteral("report"), QStringLiteral("--list")}, home);
    EXPECT_TRUE(names.StdOut.contains(QStringLiteral("Таблица (html)\n")));
}

// Songs named relative to where the command runs were written as given ("music/a.mp3") into a playlist
// in another folder, where that path points nowhere.
// A tagged MP3 (year 1999, album "Live Album") in Folder.
QString TaggedMp3(const QString& folder, const QString& name, const QTemporaryDir& home)
{
    QDir().mkpath(folder);
    QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(MakeMp3(path, 0.3));
    EXPECT_EQ(Lyrevane({QStringLiteral("set"), QStringLiteral("--no-journal"), path, QStringLiteral("--album"),
                        QStringLiteral("Live Album"), QStringLiteral("--year"), QStringLiteral("1999")},
                       home)
                  .ExitCode,
              0);
    return path;
}

// "renamedir x/x" with x/x/x present renamed x/x/x and printed a path that did not exist; "album", "album/" and
// "." failed, and the dry run showed the parent's name as the old name.
TEST(CliPatterns, RenameDirResolvesARelativeFolderOnceBeforeAnythingElse)
{
    QTemporaryDir dir, home;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    TaggedMp3(root + QStringLiteral("/x/x"), QStringLiteral("01.mp3"), home);
    QDir().mkpath(root + QStringLiteral("/x/x/x"));
    TaggedMp3(root + QStringLiteral("/album"), QStringLiteral("01.mp3"), home);
    const struct {
        const char* WorkIn;   // below the temporary folder
        const char* Given;
        const char* Folder;   // the folder meant, below the temporary folder
    } cases[] = {
        {"", "x/x", "x/x"},         {"", "album", "album"},  {"", "album/", "album"},
        {"x", "../album", "album"}, {"album", ".", "album"},
    };
    const QString previous = QDir::currentPath();
    const QStringList mask = {QStringLiteral("renamedir"), QStringLiteral("--mask"),
                              QStringLiteral("<year> - <album>")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        const QString folder = root + QLatin1Char('/') + QLatin1String(c.Folder);
        const QString renamed = QFileInfo(folder).path() + QStringLiteral("/1999 - Live Album");
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QDir::setCurrent(root + QLatin1Char('/') + QLatin1String(c.WorkIn));
        const TRunResult dry = Lyrevane(mask + QStringList{QStringLiteral("--dry-run"), QLatin1String(c.Given)}, home);
        const TRunResult run = Lyrevane(mask + QStringList{QLatin1String(c.Given)}, home);
        QDir::setCurrent(previous);
        EXPECT_EQ(dry.ExitCode, 0) << dry.Output.toStdString();
        EXPECT_EQ(dry.StdOut, folder + QStringLiteral(" -> ") + renamed + QLatin1Char('\n'));
        EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
        EXPECT_EQ(run.StdOut, renamed + QLatin1Char('\n'));
        EXPECT_EQ(QDir(renamed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        EXPECT_FALSE(QFileInfo::exists(folder));
        ASSERT_TRUE(QDir().rename(renamed, folder));
    }
}

// An empty 01.mp3 beside a tagged 02.mp3 named the folder "-".
TEST(CliPatterns, RenameDirTakesTheFirstSongThatReadsAndRefusesAMaskWithNothingToFill)
{
    QTemporaryDir dir, home;
    const QString folder = dir.filePath(QStringLiteral("album"));
    TaggedMp3(folder, QStringLiteral("02.mp3"), home);
    ASSERT_TRUE(WriteFileBytes(folder + QStringLiteral("/01.mp3"), QByteArray()));
    const QStringList mask = {QStringLiteral("renamedir"), QStringLiteral("--mask"),
                              QStringLiteral("<year> - <album>")};
    TRunResult r = Lyrevane(mask + QStringList{folder}, home);
    EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const QString renamed = dir.filePath(QStringLiteral("1999 - Live Album"));
    EXPECT_EQ(r.StdOut, renamed + QLatin1Char('\n'));

    // Songs that read but hold none of the mask's fields: refused with the reason, nothing renamed.
    const QString untagged = dir.filePath(QStringLiteral("untagged"));
    QDir().mkpath(untagged);
    ASSERT_TRUE(MakeMp3(untagged + QStringLiteral("/01.mp3"), 0.3));
    for (const bool dry : {true, false}) {
        r = Lyrevane(mask + (dry ? QStringList{QStringLiteral("--dry-run"), untagged} : QStringList{untagged}), home);
        EXPECT_EQ(r.ExitCode, 1) << r.Output.toStdString();
        EXPECT_TRUE(r.StdErr.contains(QStringLiteral("every field of the mask is empty"))) << r.StdErr.toStdString();
        EXPECT_TRUE(QFileInfo(untagged).isDir());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral(" - "))));
    }
    // A folder whose only song does not read at all.
    const QString unreadable = dir.filePath(QStringLiteral("unreadable"));
    QDir().mkpath(unreadable);
    ASSERT_TRUE(WriteFileBytes(unreadable + QStringLiteral("/01.mp3"), QByteArray()));
    r = Lyrevane(mask + QStringList{unreadable}, home);
    EXPECT_EQ(r.ExitCode, 1) << r.Output.toStdString();
    EXPECT_TRUE(QFileInfo(unreadable).isDir());
}

TEST(CliPatterns, ReportWithRelativeSongPathsWritesPathsFromTheReportsFolder)
{
    QTemporaryDir dir, home;
    QDir().mkpath(dir.filePath(QStringLiteral("music")));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    ASSERT_TRUE(MakeMp3(dir.filePath(QStringLiteral("music/a.mp3")), 0.3));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const TRunResult r =
        Lyrevane({QStringLiteral("report"), QStringLiteral("--body"), QStringLiteral("<filename relative>\\n"),
                  QStringLiteral("-o"), QStringLiteral("out/list.m3u"), QStringLiteral("music/a.mp3")},
                 home);
    QDir::setCurrent(previous);
    EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(dir.filePath(QStringLiteral("out/list.m3u")))),
              QStringLiteral("../music/a.mp3\n"));
}

TEST(CliPatterns, UsageErrors)
{
    QTemporaryDir dir, home;
    const QString file = dir.filePath(QStringLiteral("x.mp3"));
    const struct {
        QStringList Args;
        int Exit;
    } cases[] = {
        {{QStringLiteral("fromname"), file}, 2},
        {{QStringLiteral("fromname"), QStringLiteral("--mask"), QStringLiteral("<title>")}, 2},
        {{QStringLiteral("fromname"), QStringLiteral("--mask"), QStringLiteral("<title>"), QStringLiteral("--case"),
          QStringLiteral("9"), file},
         2},
        {{QStringLiteral("fromname"), QStringLiteral("--mask"), QStringLiteral("<title>"), QStringLiteral("--rules"),
          QStringLiteral("nope"), file},
         2},
        {{QStringLiteral("fromname"), QStringLiteral("--mask"), QStringLiteral("<title>"), file}, 1},
        {{QStringLiteral("rename"), file}, 2},
        {{QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<title>"), QStringLiteral("--width"),
          QStringLiteral("4"), file},
         2},
        {{QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<title>"), QStringLiteral("--symbol"),
          QStringLiteral("/"), file},
         2},
        {{QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<title>"), file}, 1},
        {{QStringLiteral("renamedir"), QStringLiteral("--mask"), QStringLiteral("<album>")}, 2},
        {{QStringLiteral("renamedir"), QStringLiteral("--mask"), QStringLiteral("<album>"),
          dir.filePath(QStringLiteral("none"))},
         1},
        {{QStringLiteral("renamedir"), QStringLiteral("--mask"), QStringLiteral("<album>"), dir.path()}, 1},
        {{QStringLiteral("report"), file}, 2},
        {{QStringLiteral("report"), QStringLiteral("--template"), QStringLiteral("nope"), file}, 2},
        {{QStringLiteral("report"), QStringLiteral("--template"), QStringLiteral("Плейлист (m3u)"),
          QStringLiteral("--body"), QStringLiteral("x"), file},
         2},
        {{QStringLiteral("report"), QStringLiteral("--body"), QStringLiteral("x"), file}, 1},
        {{QStringLiteral("rename"), QStringLiteral("--help")}, 0},
        {{QStringLiteral("report"), QStringLiteral("--help")}, 0},
    };
    for (const auto& c : cases) {
        const TRunResult r = Lyrevane(c.Args, home);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Args.join(QLatin1Char(' ')).toStdString() << "\n" << r.Output.toStdString();
    }
}

// A title "<script>…" ended up in the page as markup, and a file no song could be read from was an empty row
// of an "all done" report.
TEST(CliPatterns, ReportEscapesTagValuesInHtmlAndFailsOnUnreadableFiles)
{
    QTemporaryDir dir, home;
    const QString mp3 = dir.filePath(QStringLiteral("a.mp3"));
    ASSERT_TRUE(MakeMp3(mp3, 0.3));
    const QString title = QStringLiteral("R&B <script>alert(1)</script>");
    ASSERT_EQ(Lyrevane({QStringLiteral("set"), mp3, QStringLiteral("--title"), title, QStringLiteral("--artist"),
                        QStringLiteral("<b>Band</b>")},
                       home)
                  .ExitCode,
              0);
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(WriteFileBytes(notes, "not a song"));

    const QString page = dir.filePath(QStringLiteral("table.html"));
    const TRunResult table = Lyrevane({QStringLiteral("report"), QStringLiteral("--template"),
                                       QStringLiteral("Таблица (html)"), QStringLiteral("-o"), page, mp3, notes},
                                      home);
    EXPECT_EQ(table.ExitCode, 1);
    EXPECT_EQ(table.StdErr.trimmed(), notes + QStringLiteral(": not an audio file this program reads"));
    const QString html = QString::fromUtf8(ReadFileBytes(page));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>1</td><td>&lt;b&gt;Band&lt;/b&gt;</td>"
                                             "<td>R&amp;B &lt;script&gt;alert(1)&lt;/script&gt;</td>")))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_EQ(html.count(QStringLiteral("<tr><td>")), 1) << html.toStdString();

    // Inline templates: an OUT named .html, or --html, escape; a text report keeps the values as they are.
    const QStringList body = {QStringLiteral("report"), QStringLiteral("--body"), QStringLiteral("<li><title></li>")};
    const QString inlinePage = dir.filePath(QStringLiteral("list.htm"));
    EXPECT_EQ(Lyrevane(body + QStringList{QStringLiteral("-o"), inlinePage, mp3}, home).ExitCode, 0);
    const QString escaped = QStringLiteral("<li>R&amp;B &lt;script&gt;alert(1)&lt;/script&gt;</li>");
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(inlinePage)), escaped);
    EXPECT_EQ(Lyrevane(body + QStringList{QStringLiteral("--html"), mp3}, home).StdOut, escaped);
    EXPECT_EQ(Lyrevane(body + QStringList{mp3}, home).StdOut, QStringLiteral("<li>") + title + QStringLiteral("</li>"));
}

// The newer fields fill from names too; "artist" inside "<albumartist>" names no artist, and a field the file has
// no place for is a failure line, not a silent loss.
TEST(CliPatterns, FromNameFillsDiscAndAlbumArtist)
{
    InitSongFormats();
    QTemporaryDir dir, home;
    const QString flac = dir.filePath(QStringLiteral("2-05 Various - Song.flac"));
    ASSERT_TRUE(MakeFlac(flac, 0.3));
    QStringList args = {QStringLiteral("fromname"), QStringLiteral("--mask"),
                        QStringLiteral("<disc>-<track> <albumartist> - <title>"), QStringLiteral("--dry-run"), flac};
    const TRunResult dry = Lyrevane(args, home);
    EXPECT_EQ(dry.ExitCode, 0) << dry.Output.toStdString();
    EXPECT_EQ(dry.StdOut, flac + QStringLiteral("\n  track: 05\n  title: Song\n  albumartist: Various\n  disc: 2\n"));

    args.removeAll(QStringLiteral("--dry-run"));
    const TRunResult run = Lyrevane(args, home);
    QStringList missing;
    for (QString TSong::*member : {&TSong::Band, &TSong::Disc})
        if (!SongFieldStored(flac, member))
            missing << QString::fromUtf8(FindSongField(member)->Caption);
    EXPECT_EQ(run.ExitCode, missing.isEmpty() ? 0 : 1);
    EXPECT_EQ(run.StdErr.trimmed(), missing.isEmpty()
                                        ? QString()
                                        : flac + QStringLiteral(": в файлах этого типа нет места для полей: ") +
                                              missing.join(QStringLiteral(", ")));
    const QJsonObject song = Show(flac, home);
    EXPECT_EQ(song[QStringLiteral("Title")].toString(), QStringLiteral("Song"));
    EXPECT_EQ(song[QStringLiteral("Track")].toString(), QStringLiteral("05"));
    EXPECT_EQ(song[QStringLiteral("Band")].toString(),
              SongFieldStored(flac, &TSong::Band) ? QStringLiteral("Various") : QString());
    EXPECT_EQ(song[QStringLiteral("disc")].toString(),
              SongFieldStored(flac, &TSong::Disc) ? QStringLiteral("2") : QString());
}

// "SHEET.cue#N" and a whole "SHEET.cue" are taken by fromname, rename and report as by show and set: they
// answered "no such file". A track's tags are the sheet's, fromname writes into the sheet, rename renames the
// track's own file and the sheet follows it.
TEST(CliPatterns, CueTracksAreTakenWhereverAFileIs)
{
    QTemporaryDir dir, home;
    const QStringList wavs = {dir.filePath(QStringLiteral("01. Artist1 - Song1.wav")),
                              dir.filePath(QStringLiteral("02. Artist2 - Song2.wav"))};
    for (const QString& wav : wavs)
        ASSERT_TRUE(MakeWav(wav, 0.2));
    const QString cue = dir.filePath(QStringLiteral("a.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, "TITLE \"Album\"\r\nFILE \"01. Artist1 - Song1.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
                                    "    TITLE \"T1\"\r\n    PERFORMER \"P1\"\r\n    INDEX 01 00:00:00\r\n"
                                    "FILE \"02. Artist2 - Song2.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n"
                                    "    TITLE \"T2\"\r\n    PERFORMER \"P2\"\r\n    INDEX 01 00:00:00\r\n"));
    const QString track2 = cue + QStringLiteral("#2");
    const auto field = [&](const QString& song, const char* name) {
        return Show(song, home)[QLatin1String(name)].toString();
    };

    const TRunResult report = Lyrevane({QStringLiteral("report"), QStringLiteral("--body"),
                                        QStringLiteral("<track>:<title>:<artist>|"), track2, cue},
                                       home);
    EXPECT_EQ(report.ExitCode, 0) << report.Output.toStdString();
    EXPECT_EQ(report.StdOut, QStringLiteral("2:T2:P2|1:T1:P1|2:T2:P2|"));

    const auto audio = Snapshot(dir.path()).remove(QStringLiteral("a.cue"));
    const TRunResult fromName = Lyrevane({QStringLiteral("fromname"), QStringLiteral("--mask"),
                                          QStringLiteral("<track>. <artist> - <title>"), track2},
                                         home);
    EXPECT_EQ(fromName.ExitCode, 0) << fromName.Output.toStdString();
    EXPECT_EQ(field(track2, "Title"), QStringLiteral("Song2"));
    EXPECT_EQ(field(track2, "Artist"), QStringLiteral("Artist2"));
    EXPECT_EQ(field(cue + QStringLiteral("#1"), "Title"), QStringLiteral("T1"));   // only the track named
    EXPECT_EQ(Snapshot(dir.path()).remove(QStringLiteral("a.cue")), audio);        // the sheet was written
    EXPECT_EQ(Lyrevane({QStringLiteral("fromname"), QStringLiteral("--mask"),
                        QStringLiteral("<track>. <artist> - <title>"), cue},
                       home)
                  .ExitCode,
              0);
    EXPECT_EQ(field(cue + QStringLiteral("#1"), "Title"), QStringLiteral("Song1"));

    const TRunResult rename =
        Lyrevane({QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<track> - <artist>"), track2},
                 home);
    EXPECT_EQ(rename.ExitCode, 0) << rename.Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(wavs[1]));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("02 - Artist2.wav"))));
    EXPECT_TRUE(QFileInfo::exists(wavs[0]));
    EXPECT_TRUE(ReadFileBytes(cue).contains("FILE \"02 - Artist2.wav\" WAVE\r\n"));
    EXPECT_EQ(field(track2, "FileName"), dir.filePath(QStringLiteral("02 - Artist2.wav")));

    // A track the sheet does not have fails by its name; the others are still done.
    for (const QStringList& command :
         {QStringList{QStringLiteral("report"), QStringLiteral("--body"), QStringLiteral("<title>|")},
          QStringList{QStringLiteral("fromname"), QStringLiteral("--mask"), QStringLiteral("<track>. <title>")},
          QStringList{QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("<title>"),
                      QStringLiteral("--dry-run")}}) {
        const TRunResult r = Lyrevane(command + QStringList{cue + QStringLiteral("#9"), track2}, home);
        EXPECT_EQ(r.ExitCode, 1) << command[0].toStdString();
        EXPECT_TRUE(r.StdErr.contains(cue + QStringLiteral("#9: no such track in the cue sheet")))
            << r.StdErr.toStdString();
        EXPECT_EQ(command[0] == QLatin1String("report"), r.StdOut == QStringLiteral("Song2|"))
            << r.StdOut.toStdString();
    }
}
