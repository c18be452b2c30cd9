// Tags from file names, from the songs' own tags and from text lines; the rule sets and mask presets.
#include "metadata/SongIO.h"
#include "patterns/MaskPresets.h"
#include "patterns/PatternEngine.h"
#include "patterns/ReplaceRules.h"
#include "patterns/TagGenerator.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

TSong Song(const QString& file, const QString& title = QStringLiteral("T"), const QString& artist = QStringLiteral("A"))
{
    TSong s;
    s.FileName = file;
    s.Title = title;
    s.Artist = artist;
    s.Album = QStringLiteral("Alb");
    s.Track = QStringLiteral("9");
    return s;
}

TIniDocument RulesFrom(const char* text)
{
    TIniDocument rules(QString(), true, true);
    rules.SetText(QByteArray(text));
    return rules;
}

}   // namespace

TEST(ReplaceRules, QuotedKeysOrderAndCase)
{
    const TIniDocument rules = RulesFrom("[Dashes]\n\" - \"=\"_\"\n"
                                         "[Chain]\nfeat.=ft.\nft.=featuring\n"
                                         "[Remove]\n(Live)=\"\"\n"
                                         "[Case]\nRock=ROCK\n"
                                         "[Quotes]\n\"say \"\"hi\"\"\"=hello\n");
    const struct {
        const char* Set;
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"Dashes", "a - b-c", "a_b-c"},
        {"Chain", "x feat. y", "x featuring y"},   // later rules see earlier results
        {"Remove", "Song (Live) (Live)", "Song  "},
        {"Case", "Rock rock", "ROCK rock"},   // case-sensitive
        {"Quotes", "say \"hi\"", "hello"},
        {"Missing", "untouched", "untouched"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyRuleSet(rules, QString::fromUtf8(c.Text), QString::fromUtf8(c.Set)),
                  QString::fromUtf8(c.Expected))
            << c.Set;

    TRuleSelection panel(&rules);
    panel.SetChecked(QStringLiteral("Remove"), true);
    panel.SetChecked(QStringLiteral("Dashes"), true);
    panel.SetChecked(QStringLiteral("Gone"), true);   // a set no longer in the file is skipped
    EXPECT_EQ(panel.RepText(QStringLiteral("A - B (Live)")), QStringLiteral("A_B "));
    EXPECT_EQ(QuoteRuleText(QStringLiteral(" - ")), QStringLiteral("\" - \""));
    EXPECT_EQ(QuoteRuleText(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(UnquoteRuleText(QStringLiteral("\"unclosed")), QStringLiteral("\"unclosed"));
}

TEST(ReplaceRules, EditorKeepsTheFileConsistent)
{
    QTemporaryDir dir;
    TIniDocument rules(dir.filePath(QStringLiteral("ReplaceText.ini")), true, true);
    TRuleEditor editor(&rules);
    int changes = 0;
    editor.Changed = [&] { ++changes; };
    EXPECT_TRUE(editor.AddSet(QStringLiteral("Set")));
    EXPECT_FALSE(editor.AddSet(QStringLiteral("Set")));
    QVector<TRuleRow> dropped;
    EXPECT_TRUE(editor.SaveRows(QStringLiteral("Set"),
                                {{QStringLiteral("a"), QStringLiteral("b")},
                                 {QStringLiteral("x"), QString()},   // empty replacement: lost
                                 {QStringLiteral("\" - \""), QStringLiteral("\"\"")}},
                                &dropped));
    EXPECT_EQ(dropped.size(), 1);
    TIniDocument reread(rules.FileName(), true, true);
    reread.Load();
    EXPECT_EQ(ApplyRuleSet(reread, QStringLiteral("a - a"), QStringLiteral("Set")), QStringLiteral("bb"));
    QString error;
    EXPECT_TRUE(editor.AddSet(QStringLiteral("Other")));
    EXPECT_FALSE(editor.RenameSet(QStringLiteral("Set"), QStringLiteral("Other"), editor.Rows(QStringLiteral("Set")),
                                  &error));
    EXPECT_EQ(error, QStringLiteral("Имя замены \"Other\" уже существует"));
    EXPECT_TRUE(editor.RenameSet(QStringLiteral("Set"), QStringLiteral("New"), editor.Rows(QStringLiteral("Set"))));
    EXPECT_EQ(editor.Sets(), (QStringList{QStringLiteral("New"), QStringLiteral("Other")}));
    EXPECT_EQ(editor.Rows(QStringLiteral("New")).size(), 2);
    EXPECT_TRUE(editor.DeleteRule(QStringLiteral("New"), QStringLiteral("a")));
    EXPECT_TRUE(editor.DeleteSet(QStringLiteral("Other")));
    EXPECT_EQ(changes, 6);   // refused changes write nothing
}

// A key typed as ";x" was written unquoted and read back as a comment: the rule was gone at the next start.
TEST(ReplaceRules, EditorStoresEveryRuleSoThatItReadsBackTheSame)
{
    const struct {
        const char* Key;   // as typed into the grid (the stored form)
        const char* Value;
        const char* Text;   // applied to this after the file is read again
        const char* Expected;
    } cases[] = {
        {";x", "semi", "a;x", "asemi"},   // would be a comment
        {"[x]", "br", "[x]!", "br!"},     // would be a section
        {"[y", "y]", "[y", "y]"},
        {"k=v", "eq", "k=v", "eq"},   // would end the key early
        {"a", "b=c", "a", "b=c"},
        {"\"q\"\"\"", "Q", "q\"", "Q"},         // quoted, with a doubled quote
        {"\" - \"", "\"\"", "1 - 2", "12"},     // quoted blanks, empty replacement
        {"  pad  ", "\" x \"", "pad", " x "},   // blanks typed around a text are not part of it
    };
    QTemporaryDir dir;
    TIniDocument rules(dir.filePath(QStringLiteral("ReplaceText.ini")), true, true);
    TRuleEditor editor(&rules);
    ASSERT_TRUE(editor.AddSet(QStringLiteral("Set")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        QVector<TRuleRow> dropped;
        ASSERT_TRUE(editor.SaveRows(QStringLiteral("Set"), {{QString::fromUtf8(c.Key), QString::fromUtf8(c.Value)}},
                                    &dropped));
        EXPECT_TRUE(dropped.isEmpty());
        TIniDocument reread(rules.FileName(), true, true);
        reread.Load();
        ASSERT_EQ(reread.Keys(QStringLiteral("Set")).size(), 1) << reread.Text().toStdString();
        EXPECT_EQ(ApplyRuleSet(reread, QString::fromUtf8(c.Text), QStringLiteral("Set")), QString::fromUtf8(c.Expected))
            << reread.Text().toStdString();
        // Saved again as the grid shows it, the rule stays the same.
        TRuleEditor again(&reread);
        ASSERT_TRUE(again.SaveRows(QStringLiteral("Set"), again.Rows(QStringLiteral("Set"))));
        EXPECT_EQ(again.Rows(QStringLiteral("Set")), editor.Rows(QStringLiteral("Set")));
    }
}

TEST(MaskPresets, CommaListRoundTrip)
{
    const QStringList items = {QStringLiteral("<artist> - <title>"), QStringLiteral("<track>.<title>"),
                               QStringLiteral("say \"x\", y"), QStringLiteral("plain")};
    const QString text = JoinCommaText(items);
    EXPECT_EQ(text, QStringLiteral("\"<artist> - <title>\",<track>.<title>,\"say \"\"x\"\", y\",plain"));
    EXPECT_EQ(SplitCommaText(text), items);
    TIniDocument ini;
    TMaskPresets presets(&ini);
    EXPECT_TRUE(presets.Items().isEmpty());
    EXPECT_TRUE(presets.Save(QStringLiteral("<title>")));
    EXPECT_TRUE(presets.Save(QStringLiteral("<artist> - <title>")));
    EXPECT_TRUE(presets.Save(QStringLiteral("<title>")));
    EXPECT_FALSE(presets.Save(QStringLiteral("  ")));
    EXPECT_EQ(presets.Items(), (QStringList{QStringLiteral("<artist> - <title>"), QStringLiteral("<title>")}));
    EXPECT_TRUE(presets.Remove(QStringLiteral("<title>")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Masks")),
              QStringLiteral("\"<artist> - <title>\""));
}

TEST(TagGenerator, FileNamePageChangesOnlyNamedFieldsOfSelectedSongs)
{
    const TIniDocument rules = RulesFrom("[Under]\n_=\" \"\n");
    TTagGenerator page(&rules);
    page.FileMask = QStringLiteral("<track> - <title>");
    page.Rules().SetChecked(QStringLiteral("Under"), true);
    page.Rules().SetCaseMode(cmWords);
    TSongs songs;
    songs.Append(Song(QStringLiteral("/m/01 - my_song.mp3")));
    songs.Append(Song(QStringLiteral("/m/02 - other.mp3"), QStringLiteral("kept")));
    const QVector<TTagPreviewRow> rows = page.Preview(songs, RowsForSongs(songs, {0}));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Caption, QStringLiteral("01 - my_song.mp3"));
    EXPECT_EQ(rows[0].Result.Title, QStringLiteral("My Song"));
    EXPECT_EQ(rows[0].Result.Track, QStringLiteral("01"));
    EXPECT_EQ(rows[0].Result.Artist, QStringLiteral("A"));   // not in the mask: no rules, no case
    EXPECT_EQ(rows[1].Result.Title, QStringLiteral("kept"));

    page.Mode = imCUE;
    EXPECT_EQ(page.Preview(songs, RowsForSongs(songs, {0}))[0].Result.Track, QStringLiteral("9"));
}

TEST(TagGenerator, FromTagAndImportPages)
{
    const TIniDocument rules;
    TTagGenerator page(&rules);
    TSongs songs;
    for (int i = 0; i < 3; ++i)
        songs.Append(Song(QStringLiteral("/m/f%1.mp3").arg(i), QStringLiteral("Artist %1 - Title %1").arg(i)));
    page.Page = tpFromTag;
    page.TagPattern = QStringLiteral("<title>");
    page.TagMask = QStringLiteral("<artist> - <title>");
    auto rows = page.Preview(songs, AllSelected(songs));
    EXPECT_EQ(page.ColumnCaption(), QStringLiteral("Строка из тега"));
    EXPECT_EQ(rows[1].Caption, QStringLiteral("Artist 1 - Title 1"));
    EXPECT_EQ(rows[1].Result.Artist, QStringLiteral("Artist 1"));
    EXPECT_EQ(rows[1].Result.Title, QStringLiteral("Title 1"));

    // Three selected songs, a file of two lines: the third parses its own file name.
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(WriteFileBytes(list, "\xEF\xBB\xBFОдин - Первая. часть\r\nTwo - Second\r\n"));
    page.Page = tpImport;
    page.ImportMask = QStringLiteral("<artist> - <title>");
    ASSERT_TRUE(page.LoadImportFile(list));
    EXPECT_EQ(page.ColumnCaption(), QStringLiteral("Текстовый файл list.txt"));
    rows = page.Preview(songs, AllSelected(songs));
    EXPECT_EQ(rows[0].Result.Artist, QStringLiteral("Один"));
    EXPECT_EQ(rows[0].Result.Title, QStringLiteral("Первая"));   // a dot in a line cuts it there
    EXPECT_EQ(rows[1].Result.Title, QStringLiteral("Second"));
    EXPECT_EQ(rows[2].Caption, QStringLiteral("f2.mp3"));
    EXPECT_EQ(rows[2].Result.Artist, QStringLiteral("f2"));

    EXPECT_EQ(TTagGenerator::PageCaptions(imIPod), (QStringList{QStringLiteral("Из тега"), QStringLiteral("Импорт")}));
    EXPECT_EQ(TTagGenerator::PageForButton(imIPod, 0), tpFromTag);
    EXPECT_EQ(TTagGenerator::PageForButton(imFiles, 0), tpFileName);
}

TEST(TagGenerator, SaveWritesSelectedSongsAndCollectsFailures)
{
    QVector<QPair<QString, QString>> written;
    TSongFormat format;
    format.Extensions = {QStringLiteral(".tgt")};
    format.Read = [](const QString&, TSong&) {};
    format.Write = [&](const QString& file, const TSong& song) {
        written.append({file, song.Title});
        if (file.contains(QStringLiteral("bad"))) {
            SetLastWriteError(QStringLiteral("disk full"));
            return false;
        }
        return true;
    };
    RegisterSongFormat(format);
    const TIniDocument rules;
    TTagGenerator page(&rules);
    page.FileMask = QStringLiteral("<title>");
    TSongs songs;
    songs.Append(Song(QStringLiteral("/m/good.tgt")));
    songs.Append(Song(QStringLiteral("/m/bad.tgt")));
    songs.Append(Song(QStringLiteral("/m/skip.tgt")));
    TNullProgress progress;
    EXPECT_TRUE(page.Save(songs, RowsForSongs(songs, {}), progress).Ok());
    EXPECT_TRUE(written.isEmpty());

    const TBatchResult result = page.Save(songs, RowsForSongs(songs, {0, 1}), progress);
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(songs[0].Title, QStringLiteral("good"));
    EXPECT_EQ(songs[1].Title, QStringLiteral("T"));   // a failed song keeps its values
    EXPECT_EQ(songs[2].Title, QStringLiteral("T"));
    EXPECT_EQ(TTagGenerator::FailureMessage(result), QStringLiteral("Не удалось сохранить \rbad.tgt"));
    EXPECT_EQ(result.Failures, QStringList{QStringLiteral("/m/bad.tgt: disk full")});
}

// "Сохранить" with an empty mask rewrote every selected file with its own values.
TEST(TagGenerator, NothingToWriteWritesNoFile)
{
    int writes = 0;
    TSongFormat format;
    format.Extensions = {QStringLiteral(".tgn")};
    format.Read = [](const QString&, TSong&) {};
    format.Write = [&](const QString&, const TSong&) {
        ++writes;
        return true;
    };
    RegisterSongFormat(format);
    const TIniDocument rules;
    TSongs songs;
    songs.Append(Song(QStringLiteral("/m/T.tgn")));
    songs.Append(Song(QStringLiteral("/m/New.tgn")));
    TNullProgress progress;
    const struct {
        TTagSourcePage Page;
        const char* Mask;
        int Writes;
    } cases[] = {
        {tpFileName, "", 0}, {tpFileName, "  ", 0},      {tpFromTag, "", 0},
        {tpImport, "", 0},   {tpFileName, "<title>", 1},   // "T.tgn" already has the title "T"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mask);
        TTagGenerator page(&rules);
        page.Page = c.Page;
        page.FileMask = page.TagMask = page.ImportMask = QString::fromUtf8(c.Mask);
        page.TagPattern = QStringLiteral("<title>");
        page.SetImportLines({QStringLiteral("x"), QStringLiteral("y")});
        writes = 0;
        const TBatchResult result = page.Save(songs, AllSelected(songs), progress);
        EXPECT_TRUE(result.Ok());
        EXPECT_EQ(writes, c.Writes);
    }
}

// "<albumartist>" in a mask upper-cased the artist, which the mask does not name.
TEST(TagGenerator, AlbumArtistInTheMaskLeavesTheArtistAlone)
{
    const TIniDocument rules;
    TTagGenerator page(&rules);
    page.FileMask = QStringLiteral("<disc>-<track> <albumartist> - <title>");
    page.Rules().SetCaseMode(cmUpper);
    TSongs songs;
    songs.Append(Song(QStringLiteral("/m/2-05 various - song.mp3"), QStringLiteral("T"), QStringLiteral("mixed Case")));
    const QVector<TTagPreviewRow> rows = page.Preview(songs, AllSelected(songs));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Result.Artist, QStringLiteral("mixed Case"));
    EXPECT_EQ(rows[0].Result.Band, QStringLiteral("VARIOUS"));
    EXPECT_EQ(rows[0].Result.Disc, QStringLiteral("2"));
    EXPECT_EQ(rows[0].Result.Track, QStringLiteral("05"));
    EXPECT_EQ(rows[0].Result.Title, QStringLiteral("SONG"));
}

// A field the file has no place for was dropped by the write while the file counted as done.
TEST(TagGenerator, AFieldTheFormatHasNoPlaceForIsAFailureLine)
{
    QVector<TSong> written;
    TSongFormat format;
    format.Extensions = {QStringLiteral(".tgu")};
    format.Read = [](const QString&, TSong&) {};
    format.Write = [&](const QString&, const TSong& song) {
        written.append(song);
        return true;
    };
    format.Unkept = {&TSong::Disc};
    RegisterSongFormat(format);
    const TIniDocument rules;
    TTagGenerator page(&rules);
    page.FileMask = QStringLiteral("<disc> - <title>");
    TSongs songs;
    songs.Append(Song(QStringLiteral("/m/2 - New.tgu")));
    songs.Append(Song(QStringLiteral("/m/1 - T.tgu")));   // only the disc would change: no write
    TNullProgress progress;
    const TBatchResult result = page.Save(songs, AllSelected(songs), progress);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].Title, QStringLiteral("New"));
    EXPECT_TRUE(written[0].Disc.isEmpty());
    EXPECT_EQ(songs[0].Title, QStringLiteral("New"));
    EXPECT_TRUE(songs[0].Disc.isEmpty());
    EXPECT_EQ(result.Done, 0);
    EXPECT_EQ(result.Failures,
              (QStringList{QStringLiteral("/m/2 - New.tgu: в файлах этого типа нет места для полей: Диск"),
                           QStringLiteral("/m/1 - T.tgu: в файлах этого типа нет места для полей: Диск")}));
}
