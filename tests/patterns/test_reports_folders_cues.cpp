// Reports from templates, folder renaming, track numbering, own genres and cue sheet references.
#include "patterns/CueReferences.h"
#include "patterns/FolderRenamer.h"
#include "patterns/PatternEngine.h"
#include "patterns/Reports.h"
#include "patterns/TrackNumbering.h"
#include "platform/CodePage.h"
#include "platform/FileUtils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

using namespace testing_support;

namespace {

TSong ReportSong(const QString& title, const QString& artist, double seconds)
{
    TSong s;
    s.FileName = QStringLiteral("/m/") + title + QStringLiteral(".mp3");
    s.Title = title;
    s.Artist = artist;
    s.Album = QStringLiteral("Album");
    s.Performance.Duration = seconds;
    return s;
}

}   // namespace

TEST(Reports, HeaderBodyFooterOverTheSelection)
{
    TSongs songs;
    songs.Append(ReportSong(QStringLiteral("One"), QStringLiteral("A"), 180));
    songs.Append(ReportSong(QStringLiteral("Skipped"), QStringLiteral("Z"), 999));
    songs.Append(ReportSong(QStringLiteral("Two"), QStringLiteral("A"), 240));
    songs.Append(ReportSong(QStringLiteral("Three"), QStringLiteral("A"), 0));
    const TReportTemplate report{QStringLiteral("<artist> - <album> (<COUNT>) <durat>\r\n"),
                                 QStringLiteral("<num>. <title>\r\n"), QStringLiteral("<Count> songs")};
    int count = 0;
    EXPECT_EQ(BuildReport(report, songs, RowsForSongs(songs, {0, 2, 3}), &count),
              QStringLiteral("A - Album (3) 07:00\r\n1. One\r\n2. Two\r\n3. Three\r\n3 songs"));
    EXPECT_EQ(count, 3);
    // Different artists: the header's artist is empty.
    EXPECT_EQ(BuildReport({QStringLiteral("[<artist>]"), QString(), QString()}, songs, AllSelected(songs)),
              QStringLiteral("[]"));
    EXPECT_EQ(ReportFileExtension(QStringLiteral("Playlist (m3u)")), QStringLiteral("m3u"));
    EXPECT_EQ(ReportFileExtension(QStringLiteral("Table (HTML)")), QStringLiteral("html"));
    EXPECT_EQ(ReportFileExtension(QStringLiteral("Plain")), QStringLiteral("txt"));
    EXPECT_EQ(ReportFileExtension(QStringLiteral("Odd(")), QStringLiteral("txt"));
    EXPECT_EQ(ReportFileFilter(QStringLiteral("Table (html)")), QStringLiteral("HTML|*.html"));
}

TEST(Reports, TemplatesStoreLineBreaksEncoded)
{
    QTemporaryDir dir;
    TIniDocument ini(dir.filePath(QStringLiteral("Reports.ini")));
    TReportTemplates templates(&ini);
    ReportTemplatesChanged() = false;
    EXPECT_TRUE(templates.Save(QStringLiteral("List"),
                               {QStringLiteral("H\r\n"), QStringLiteral("<title>\n"), QString()}));
    EXPECT_TRUE(ReportTemplatesChanged());
    TIniDocument reread(ini.FileName());
    reread.Load();
    EXPECT_EQ(reread.ReadString(QStringLiteral("List"), QStringLiteral("Body")), QStringLiteral("<title>\\r\\n"));
    const TReportTemplate loaded = TReportTemplates(&reread).Load(QStringLiteral("List"));
    EXPECT_EQ(loaded.Header, QStringLiteral("H\r\n"));
    EXPECT_EQ(loaded.Body, QStringLiteral("<title>\r\n"));
    QString error;
    EXPECT_FALSE(templates.Add(QStringLiteral("List"), &error));
    EXPECT_EQ(error, QStringLiteral("Шаблон с таким именем уже существует"));
    EXPECT_TRUE(templates.Add(QStringLiteral("B")));
    EXPECT_TRUE(templates.Rename(QStringLiteral("B"), QStringLiteral("A"), {}));
    EXPECT_EQ(templates.Names(), (QStringList{QStringLiteral("A"), QStringLiteral("List")}));
    EXPECT_TRUE(templates.Remove(QStringLiteral("A")));
    EXPECT_EQ(templates.Names(), QStringList{QStringLiteral("List")});
}

TEST(FolderRenamer, ProposalEndingsAndRename)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("old"));
    QDir().mkpath(folder);
    QDir().mkpath(dir.filePath(QStringLiteral("Taken")));
    ASSERT_TRUE(WriteFileBytes(folder + QStringLiteral("/song.mp3"), "x"));
    TSong song;
    song.Artist = QStringLiteral("AC/DC");
    song.Year = QStringLiteral("1980");
    TIniDocument ini;
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("MaskDir"), QStringLiteral("<artist>/<year>"));
    TFolderRenamer dialog(song, ini);
    EXPECT_EQ(dialog.NewName(), QStringLiteral("AC_DC_1980"));   // renamed, never nested
    dialog.AppendEnding(QStringLiteral("[&Live]"));
    dialog.AppendEnding(QStringLiteral("[EP]"));
    EXPECT_EQ(dialog.NewName(), QStringLiteral("AC_DC_1980 [EP]"));
    dialog.AppendEnding(QString());
    EXPECT_EQ(dialog.NewName(), QStringLiteral("AC_DC_1980"));
    dialog.SetNewName(QStringLiteral("a:b"));
    EXPECT_EQ(dialog.NewName(), QStringLiteral("a_b"));

    const QString previous = QDir::currentPath();
    QString path = folder + QLatin1Char('/');
    QString error;
    dialog.SetNewName(QStringLiteral("Taken"));
    EXPECT_FALSE(dialog.Rename(path, &ini, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Ошибка ")));
    EXPECT_EQ(path, folder + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/song.mp3")));
    dialog.SetNewName(QStringLiteral(".."));
    EXPECT_FALSE(dialog.Rename(path, &ini, &error));

    dialog.SetMask(QStringLiteral("<year> <artist>"));
    EXPECT_TRUE(dialog.Rename(path, &ini, &error)) << error.toStdString();
    EXPECT_EQ(path, dir.filePath(QStringLiteral("1980 AC_DC/")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("song.mp3")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("MaskDir")), QStringLiteral("<year> <artist>"));
    QDir::setCurrent(previous);
}

TEST(TrackNumbering, FieldTextAndGenres)
{
    TTrackNumbering dialog(QStringLiteral("old"), 12);
    EXPECT_EQ(dialog.FieldText(), QStringLiteral("<track 1d>"));
    dialog.SetWidth(2);
    EXPECT_EQ(dialog.FieldText(), QStringLiteral("<track 2d>"));
    dialog.SetStart(true, 5);
    dialog.SetWidth(3);
    EXPECT_EQ(dialog.FieldText(), QStringLiteral("<track |5 3d>"));
    dialog.SetStart(false, 5);
    dialog.SetWidth(1);
    dialog.SetWithTotal(true);
    EXPECT_EQ(dialog.FieldText(), QStringLiteral("<track 1d>/12"));
    EXPECT_EQ(dialog.CancelText(), QStringLiteral("old"));

    TSong s;
    ResetPatternCounter();
    QStringList numbers;
    for (int i = 0; i < 3; ++i) {
        numbers << ExpandPattern(QStringLiteral("<track |5 2d>"), s);
        AdvancePatternCounter();
    }
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("07")}));

    TGenreList user;
    SetUserGenresFromLines(user,
                           {QStringLiteral("rock"), QString(), QStringLiteral("Shoegaze"), QStringLiteral("shoegaze")});
    EXPECT_EQ(user.Items(), (QStringList{QStringLiteral("rock"), QStringLiteral("Shoegaze")}));
    QStringList standard = {QStringLiteral("Pop"), QStringLiteral("Rock")};
    AddUserGenres(user, standard);
    EXPECT_EQ(standard, (QStringList{QStringLiteral("Pop"), QStringLiteral("Rock"), QStringLiteral("Shoegaze")}));
    EXPECT_EQ(user.Items(), QStringList{QStringLiteral("Shoegaze")});   // the standard one left for good
    DelUserGenres(user, standard);
    EXPECT_EQ(standard, (QStringList{QStringLiteral("Pop"), QStringLiteral("Rock")}));
}

TEST(CueReferences, FileLinesFollowRenamedFiles)
{
    const QString sheet = QStringLiteral(
        "REM GENRE \"Rock\"\r\nPERFORMER \"A\"\r\nFILE \"01 old.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n"
        "    TITLE \"FILE one\"\r\n    INDEX 01 00:00:00\r\nFILE sub\\02 old.flac WAVE\r\n  TRACK 02 AUDIO\r\n"
        "    INDEX 01 00:00:00\r\n");
    int count = 0;
    const QString out = RewriteCueFileReferences(
        sheet,
        [](const QString& ref) {
            return ref == QLatin1String("sub\\02 old.flac") ? QStringLiteral("sub\\02 new.flac") : ref;
        },
        &count);
    EXPECT_EQ(count, 1);
    QString expected = sheet;
    expected.replace(QStringLiteral("FILE sub\\02 old.flac WAVE"), QStringLiteral("FILE \"sub\\02 new.flac\" WAVE"));
    EXPECT_EQ(out, expected);

    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, sheet.toUtf8()));
    QString error;
    ASSERT_TRUE(UpdateCueSheetReferences(
        cue,
        {{dir.filePath(QStringLiteral("01 old.flac")), dir.filePath(QStringLiteral("01 Новая.flac"))},
         {dir.filePath(QStringLiteral("sub/02 old.flac")), dir.filePath(QStringLiteral("sub/02 b.flac"))}},
        &error, &count))
        << error.toStdString();
    EXPECT_EQ(count, 2);
    const QByteArray bytes = ReadFileBytes(cue);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));   // the new name needs more than the 8-bit code page
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(text.contains(QStringLiteral("FILE \"01 Новая.flac\" WAVE\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("FILE \"sub\\02 b.flac\" WAVE\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("    TITLE \"FILE one\"\r\n")));
}

TEST(CueReferences, OneTrackOfASingleFileSheetGetsItsOwnFile)
{
    QString sheet = QStringLiteral(
        "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 03:00:00\n"
        "  TRACK 03 AUDIO\n    INDEX 01 06:00:00\n");
    ASSERT_TRUE(SetCueTrackFileName(sheet, 1, QStringLiteral("two.flac")));
    EXPECT_EQ(sheet, QStringLiteral("FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                    "FILE \"two.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 03:00:00\n"
                                    "FILE \"disc.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 06:00:00\n"));
    ASSERT_TRUE(SetCueTrackFileName(sheet, 0, QStringLiteral("one.flac")));
    EXPECT_TRUE(sheet.startsWith(QStringLiteral("FILE \"one.flac\" WAVE\n  TRACK 01")));
    EXPECT_FALSE(SetCueTrackFileName(sheet, 3, QStringLiteral("x")));
    // A reference built from a title stays one quoted value on one line.
    ASSERT_TRUE(SetCueTrackFileName(sheet, 2, QStringLiteral("say \"hi\"\n  TRACK 09 AUDIO.flac")));
    EXPECT_TRUE(
        sheet.contains(QStringLiteral("FILE \"say \"\"hi\"\"   TRACK 09 AUDIO.flac\" WAVE\n  TRACK 03 AUDIO\n")));
    QString reference;
    EXPECT_TRUE(ParseCueFileLine(QStringLiteral("FILE \"say \"\"hi\"\" x\" WAVE"), &reference));
    EXPECT_EQ(reference, QStringLiteral("say \"hi\" x"));

    // An 8-bit sheet stays 8-bit, byte for byte outside the line that changed.
    SetAnsiCodePage(QStringLiteral("1251"));
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("a.cue"));
    const QByteArray ansi =
        UnicodeToAnsi(QStringLiteral("TITLE \"Альбом\"\r\nFILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"));
    ASSERT_TRUE(WriteFileBytes(cue, ansi));
    QString error;
    ASSERT_TRUE(SetCueSheetTrackFile(cue, 0, QStringLiteral("б.wav"), &error)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(cue),
              UnicodeToAnsi(QStringLiteral("TITLE \"Альбом\"\r\nFILE \"б.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n")));
    EXPECT_FALSE(SetCueSheetTrackFile(cue, 5, QStringLiteral("x.wav"), &error));
    SetAnsiCodePage(QStringLiteral("1252"));
}

TEST(Reports, HtmlReportsEscapeTagValuesAndKeepTheirMarkup)
{
    TSongs songs;
    songs.Append(ReportSong(QStringLiteral("R&B <i>"), QStringLiteral("\"Q\" <b>"), 60));
    const TReportTemplate page{QStringLiteral("<h1><artist></h1>"),
                               QStringLiteral("<tr><td><title reg2></td><td><title></td></tr>"),
                               QStringLiteral("<p><count></p>"), true};
    EXPECT_EQ(
        BuildReport(page, songs, AllSelected(songs)),
        QStringLiteral(
            "<h1>&quot;Q&quot; &lt;b&gt;</h1><tr><td>R&amp;B &lt;I&gt;</td><td>R&amp;B &lt;i&gt;</td></tr><p>1</p>"));
    TReportTemplate text = page;
    text.Html = false;
    EXPECT_EQ(BuildReport(text, songs, AllSelected(songs)),
              QStringLiteral("<h1>\"Q\" <b></h1><tr><td>R&B <I></td><td>R&B <i></td></tr><p>1</p>"));
    // A file named as HTML escapes whatever the template says; the template's name decides on loading.
    QTemporaryDir dir;
    EXPECT_TRUE(BuildReportForFile(text, songs, AllSelected(songs), dir.filePath(QStringLiteral("r.HTML")))
                    .contains(QStringLiteral("R&amp;B &lt;i&gt;")));
    TIniDocument ini;
    TReportTemplates templates(&ini);
    ASSERT_TRUE(templates.Save(QStringLiteral("Table (html)"), text));
    ASSERT_TRUE(templates.Save(QStringLiteral("List"), text));
    EXPECT_TRUE(templates.Load(QStringLiteral("Table (html)")).Html);
    EXPECT_FALSE(templates.Load(QStringLiteral("List")).Html);
}

// A sheet in its own 8-bit code page (found by "auto"), renamed into a name of that code page, went to UTF-8 with
// its old text read in the locale's code page.
TEST(CueReferences, AnEightBitSheetKeepsItsOwnCodePageAndLineEndings)
{
    SetAnsiCodePage(QStringLiteral("auto"));
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("a.cue"));
    const auto sheet = [](const QString& file) {
        return QStringLiteral("PERFORMER \"Кино\"\nTITLE \"Группа крови\"\nFILE \"%1\" WAVE\n  TRACK 01 AUDIO\n"
                              "    TITLE \"Звезда по имени Солнце\"\n    INDEX 01 00:00:00\n")
            .arg(file);
    };
    const auto cp1251 = [](const QString& text) {
        QStringEncoder encoder("windows-1251");
        return QByteArray(encoder(text));
    };
    ASSERT_TRUE(WriteFileBytes(cue, cp1251(sheet(QStringLiteral("a.wav")))));
    QString error;
    ASSERT_TRUE(UpdateCueSheetReferences(
        cue, {{dir.filePath(QStringLiteral("a.wav")), dir.filePath(QStringLiteral("Звезда.wav"))}}, &error))
        << error.toStdString();
    EXPECT_EQ(ReadFileBytes(cue), cp1251(sheet(QStringLiteral("Звезда.wav"))));
    SetAnsiCodePage(QStringLiteral("1252"));
}

TEST(Reports, HeaderSharesTheAlbumArtistAndDiscFields)
{
    TSongs songs;
    for (const char* title : {"One", "Two"}) {
        TSong s = ReportSong(QString::fromLatin1(title), QString::fromLatin1(title), 60);
        s.Band = QStringLiteral("VA");
        s.Disc = QStringLiteral("1");
        s.DiscTotal = QStringLiteral("2");
        s.TrackTotal = QStringLiteral("2");
        songs.Append(s);
    }
    const TReportTemplate report{QStringLiteral("<albumartist> [<artist>] <disc>/<disctotal> (<tracktotal>)\n"),
                                 QStringLiteral("<title>\n"), QString()};
    EXPECT_EQ(BuildReport(report, songs, AllSelected(songs)), QStringLiteral("VA [] 1/2 (2)\nOne\nTwo\n"));
    songs[1].Disc = QStringLiteral("2");
    EXPECT_EQ(BuildReport(report, songs, AllSelected(songs)), QStringLiteral("VA [] /2 (2)\nOne\nTwo\n"));
}
