// Renaming files from tags: the preview's name steps, and a batch that never overwrites or loses a file.
#include "metadata/SongIO.h"
#include "patterns/PatternEngine.h"
#include "patterns/RenameGenerator.h"
#include "patterns/SafeRename.h"
#include "platform/CodePage.h"
#include "platform/FileUtils.h"
#include "platform/UndoJournal.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

using namespace testing_support;

namespace {

// Each file holds its own name as content, so a lost or overwritten file shows.
QString MakeFile(const QTemporaryDir& dir, const QString& name)
{
    QString path = dir.filePath(name);
    EXPECT_TRUE(WriteFileBytes(path, name.toUtf8()));
    return path;
}

QStringList Listing(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TSong SongAt(const QString& path, const QString& title, const QString& track = QString())
{
    TSong s;
    s.FileName = path;
    s.Title = title;
    s.Track = track;
    s.Artist = QStringLiteral("Artist");
    return s;
}

class TStopAfter final : public TProgressSink {
public:
    explicit TStopAfter(int items) : FItems(items) {}
    void SetMaximum(int) override {}
    void SetPosition(int p) override { FPosition = p; }
    void SetItem(const QString&) override {}
    bool Stopped() const override { return FPosition >= FItems; }

private:
    int FItems;
    int FPosition = 0;
};

}   // namespace

TEST(RenamePreview, NameStepsInOrder)
{
    TSongs songs;
    songs.Append(SongAt(QStringLiteral("/m/Song.MP3"), QStringLiteral("a/b: c?"), QStringLiteral("3")));
    songs.Append(SongAt(QStringLiteral("/m/keep.flac"), QStringLiteral("unused")));
    songs.Append(SongAt(QStringLiteral("/m/x.ogg"), QString(), QString()));
    TIniDocument rules;
    TRenameGenerator page(&rules);
    page.Mask = QStringLiteral("<track> <artist>\\<title>");
    const QStringList captions = page.Preview(songs, RowsForSongs(songs, {0, 2}));
    // The backslash and the other characters file names may not hold become the symbol; the
    // extension is written in lower case; unselected rows keep their names.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("03 Artist_a_b_ c_.mp3"), QStringLiteral("keep.flac"),
                                     QStringLiteral("Artist_.ogg")}));
    EXPECT_EQ(page.CueEdit(), QStringLiteral("03 Artist_a_b_ c_.mp3"));

    page.Mask = QStringLiteral("<title>");
    page.CutName = true;
    page.CutLength = 3;
    page.Rules().SetCaseMode(cmUpper);
    songs[0].Title = QStringLiteral("ab cdefgh");
    EXPECT_EQ(page.Preview(songs, RowsForSongs(songs, {0}))[0], QStringLiteral("AB.mp3"));   // cut, then trimmed

    // A pattern that gives nothing keeps the name.
    page.Mask = QStringLiteral("<album>");
    page.CutName = false;
    EXPECT_EQ(page.Preview(songs, RowsForSongs(songs, {1}))[1], QStringLiteral("KEEP.flac"));

    // <num> counts the selected rows only, from 1 in each preview.
    page.Rules().SetCaseMode(cmAsIs);
    page.Mask = QStringLiteral("<num>");
    EXPECT_EQ(page.Preview(songs, RowsForSongs(songs, {1, 2})),
              (QStringList{QStringLiteral("Song.mp3"), QStringLiteral("1.flac"), QStringLiteral("2.ogg")}));
    EXPECT_EQ(page.Preview(songs, RowsForSongs(songs, {2}))[2], QStringLiteral("1.ogg"));
}

TEST(RenamePreview, CodePageFoldingAndImportLines)
{
    SetAnsiCodePage(QStringLiteral("1252"));
    TSongs songs;
    songs.Append(SongAt(QStringLiteral("/m/1.mp3"), QStringLiteral("Привет")));
    songs.Append(SongAt(QStringLiteral("/m/2.mp3"), QStringLiteral("b")));
    songs.Append(SongAt(QStringLiteral("/m/3.mp3"), QStringLiteral("c")));
    TIniDocument rules;
    TRenameGenerator page(&rules);
    page.Mask = QStringLiteral("<title>");
    page.UnicodeChars = false;
    EXPECT_EQ(page.Preview(songs, AllSelected(songs))[0], QStringLiteral("??????.mp3"));

    page.Page = rpImport;
    page.SetImportLines({QStringLiteral("one"), QStringLiteral("two: 2")});
    EXPECT_EQ(page.Preview(songs, AllSelected(songs)),
              (QStringList{QStringLiteral("one.mp3"), QStringLiteral("two_ 2.mp3"), QStringLiteral("3.mp3")}));
}

TEST(RenameSettings, SymbolAndWidth)
{
    TIniDocument ini;
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("*x"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("FrmNmTrk"), QStringLiteral("7"));
    TRenameGenerator page(&ini);
    page.LoadSettings(ini);
    EXPECT_EQ(page.ReplaceSymbol, QLatin1Char('_'));
    EXPECT_EQ(page.TrackWidth, 2);
    QString message;
    EXPECT_FALSE(page.SetReplaceSymbol(QStringLiteral("?"), &ini, &message));
    EXPECT_EQ(message, QStringLiteral("Введен не допустимый символ. Будет присвоен символ \"_\""));
    EXPECT_TRUE(page.SetReplaceSymbol(QStringLiteral("-+"), &ini));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol")), QStringLiteral("-"));
    page.SetTrackWidth(3, &ini);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("FrmNmTrk"), 0), 3);
}

TEST(SafeRename, NeverOverwritesAndReportsEachFile)
{
    QTemporaryDir dir;
    const QString a = MakeFile(dir, QStringLiteral("a.mp3"));
    const QString b = MakeFile(dir, QStringLiteral("b.mp3"));
    const QString c = MakeFile(dir, QStringLiteral("c.mp3"));
    const QString taken = MakeFile(dir, QStringLiteral("taken.mp3"));
    TNullProgress progress;
    const QVector<TRenameOutcome> out = RenameFilesSafely({{a, taken},
                                                           {b, dir.filePath(QStringLiteral("same.mp3"))},
                                                           {c, dir.filePath(QStringLiteral("SAME.mp3"))}},
                                                          progress);
    EXPECT_EQ(out[0].State, TRenameState::Failed);
    EXPECT_EQ(out[0].FinalPath, a);
    EXPECT_FALSE(out[0].Error.isEmpty());
    EXPECT_EQ(out[1].State, TRenameState::Renamed);
    EXPECT_EQ(out[2].State, TRenameState::Failed);   // two files, one name (letter case aside)
    EXPECT_EQ(out[2].FinalPath, c);
    EXPECT_EQ(Listing(dir), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("c.mp3"), QStringLiteral("same.mp3"),
                                         QStringLiteral("taken.mp3")}));
    EXPECT_EQ(ReadFileBytes(taken), QByteArray("taken.mp3"));
    EXPECT_EQ(ReadFileBytes(dir.filePath(QStringLiteral("same.mp3"))), QByteArray("b.mp3"));
}

TEST(SafeRename, SwapsChainsAndCyclesSucceed)
{
    QTemporaryDir dir;
    const QString a = MakeFile(dir, QStringLiteral("a"));
    const QString b = MakeFile(dir, QStringLiteral("b"));
    const QString c = MakeFile(dir, QStringLiteral("c"));
    const QString d = MakeFile(dir, QStringLiteral("d"));
    const QString e = MakeFile(dir, QStringLiteral("e"));
    TNullProgress progress;
    // a and b swap; c -> d -> e -> c is a cycle of three.
    const QVector<TRenameOutcome> out = RenameFilesSafely({{a, b}, {b, a}, {c, d}, {d, e}, {e, c}}, progress);
    for (const TRenameOutcome& o : out)
        EXPECT_EQ(o.State, TRenameState::Renamed) << o.Error.toStdString();
    EXPECT_EQ(ReadFileBytes(b), QByteArray("a"));
    EXPECT_EQ(ReadFileBytes(a), QByteArray("b"));
    EXPECT_EQ(ReadFileBytes(d), QByteArray("c"));
    EXPECT_EQ(ReadFileBytes(e), QByteArray("d"));
    EXPECT_EQ(ReadFileBytes(c), QByteArray("e"));
    EXPECT_EQ(Listing(dir).size(), 5);   // no temporary name left behind
}

TEST(SafeRename, ChainBlockedByAFailedRenameMovesNothing)
{
    QTemporaryDir dir;
    const QString a = MakeFile(dir, QStringLiteral("a"));
    const QString b = MakeFile(dir, QStringLiteral("b"));
    const QString c = MakeFile(dir, QStringLiteral("c"));
    TNullProgress progress;
    // a -> b -> c -> "x:y", but that name is refused: b cannot take c's place, nor a b's.
    const QVector<TRenameOutcome> out =
        RenameFilesSafely({{a, b}, {b, c}, {c, dir.filePath(QStringLiteral("x:y"))}}, progress);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i].State, TRenameState::Failed) << i;
    EXPECT_EQ(out[0].FinalPath, a);
    EXPECT_EQ(out[1].FinalPath, b);
    EXPECT_EQ(out[2].FinalPath, c);
    EXPECT_EQ(Listing(dir), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(ReadFileBytes(a), QByteArray("a"));
}

TEST(SafeRename, CycleCutShortByAStopIsUndone)
{
    QTemporaryDir dir;
    const QString a = MakeFile(dir, QStringLiteral("a"));
    const QString b = MakeFile(dir, QStringLiteral("b"));
    const QString c = MakeFile(dir, QStringLiteral("c"));
    // a -> b -> c -> a: a goes aside, c takes a's name, then the stop leaves b where it is. a cannot
    // reach b, so c's move is undone and a comes back: every file under its old name.
    TStopAfter stop(1);
    const QVector<TRenameOutcome> out = RenameFilesSafely({{a, b}, {b, c}, {c, a}}, stop);
    EXPECT_EQ(out[0].State, TRenameState::Failed);
    EXPECT_EQ(out[1].State, TRenameState::Skipped);
    EXPECT_EQ(out[2].State, TRenameState::Failed);
    EXPECT_TRUE(out[2].Error.startsWith(QStringLiteral("отменено")));
    EXPECT_EQ(out[0].FinalPath, a);
    EXPECT_EQ(out[1].FinalPath, b);
    EXPECT_EQ(out[2].FinalPath, c);
    for (const QString& name : {a, b, c})
        EXPECT_EQ(ReadFileBytes(name), FileNameOnly(name).toUtf8());
    EXPECT_EQ(Listing(dir).size(), 3);
}

TEST(SafeRename, LetterCaseOnlyAndStop)
{
    QTemporaryDir dir;
    const QString a = MakeFile(dir, QStringLiteral("song.mp3"));
    const QString b = MakeFile(dir, QStringLiteral("two.mp3"));
    const QString c = MakeFile(dir, QStringLiteral("three.mp3"));
    TNullProgress progress;
    const auto out = RenameFilesSafely({{a, dir.filePath(QStringLiteral("Song.mp3"))}}, progress);
    EXPECT_EQ(out[0].State, TRenameState::Renamed);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Song.mp3"))));

    TStopAfter stop(1);
    const auto stopped =
        RenameFilesSafely({{b, dir.filePath(QStringLiteral("2.mp3"))}, {c, dir.filePath(QStringLiteral("3.mp3"))}},
                          stop);
    EXPECT_EQ(stopped[0].State, TRenameState::Renamed);
    EXPECT_EQ(stopped[1].State, TRenameState::Skipped);
    EXPECT_EQ(stopped[1].FinalPath, c);
    EXPECT_TRUE(QFileInfo::exists(c));
}

TEST(RenameBatch, SongsFollowTheDiskAndFailuresAreListed)
{
    QTemporaryDir dir;
    TSongs songs;
    songs.Append(SongAt(MakeFile(dir, QStringLiteral("1.mp3")), QStringLiteral("Same")));
    songs.Append(SongAt(MakeFile(dir, QStringLiteral("2.mp3")), QStringLiteral("Same")));
    songs.Append(SongAt(MakeFile(dir, QStringLiteral("3.mp3")), QStringLiteral("Other")));
    songs.Append(SongAt(MakeFile(dir, QStringLiteral("4.mp3")), QStringLiteral("Unselected")));
    MakeFile(dir, QStringLiteral("Other.mp3"));
    TIniDocument rules;
    TRenameGenerator page(&rules);
    page.Mask = QStringLiteral("<title>");
    TNullProgress progress;
    const TBatchResult result = page.Rename(songs, RowsForSongs(songs, {0, 1, 2}), progress);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.Done, 1);
    EXPECT_EQ(result.Failures.size(), 2);
    EXPECT_TRUE(
        TRenameGenerator::FailureMessage(result).startsWith(QStringLiteral("Не удалось переименовать \r2.mp3 (")));
    EXPECT_TRUE(result.ErrorText.contains(QStringLiteral("\r3.mp3 (")));
    for (int i = 0; i < songs.Count(); ++i)
        EXPECT_TRUE(QFileInfo::exists(songs[i].FileName)) << i;
    EXPECT_EQ(FileNameOnly(songs[0].FileName), QStringLiteral("Same.mp3"));
    EXPECT_EQ(FileNameOnly(songs[1].FileName), QStringLiteral("2.mp3"));
    EXPECT_EQ(FileNameOnly(songs[3].FileName), QStringLiteral("4.mp3"));
    EXPECT_EQ(Listing(dir).size(), 5);
}

// A sheet that could not follow the renamed files was left naming files that no longer had those names.
TEST(RenameBatch, ASheetThatCannotFollowTakesTheWholeRenamingBack)
{
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal);
        QTemporaryDir dir;
        if (journal) {
            TUndoSettings settings;
            settings.Folder = dir.filePath(QStringLiteral("Undo"));
            SetUndoSettings(settings);
        }
        const QString music = dir.filePath(QStringLiteral("music"));
        QDir().mkpath(music);
        TSongs songs;
        songs.Append(SongAt(music + QStringLiteral("/1.mp3"), QStringLiteral("2")));
        songs.Append(SongAt(music + QStringLiteral("/2.mp3"), QStringLiteral("1")));
        songs.Append(SongAt(music + QStringLiteral("/x.mp3"), QStringLiteral("y")));
        for (int i = 0; i < songs.Count(); ++i)
            ASSERT_TRUE(WriteFileBytes(songs[i].FileName, FileNameOnly(songs[i].FileName).toUtf8()));
        const QString sheet = music + QStringLiteral("/album.cue");
        const QByteArray text = "FILE \"1.mp3\" MP3\n  TRACK 01 AUDIO\nFILE \"2.mp3\" MP3\n  TRACK 02 AUDIO\n"
                                "FILE \"x.mp3\" MP3\n  TRACK 03 AUDIO\n";
        ASSERT_TRUE(WriteFileBytes(sheet, text));
        QFile::setPermissions(sheet, QFileDevice::ReadOwner);   // it cannot be rewritten
        TRenameGenerator page;
        page.Mask = QStringLiteral("<title>");
        page.CueSheets = {sheet};
        TNullProgress progress;
        const TBatchResult result = page.Rename(songs, RowsForSongs(songs, {0, 1, 2}), progress);
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(result.Done, 0);
        for (const QString& name : {QStringLiteral("1.mp3"), QStringLiteral("2.mp3"), QStringLiteral("x.mp3")})
            EXPECT_EQ(ReadFileBytes(music + QLatin1Char('/') + name), name.toUtf8());
        EXPECT_EQ(FileNameOnly(songs[2].FileName), QStringLiteral("x.mp3"));
        EXPECT_EQ(ReadFileBytes(sheet), text);
        EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden).size(), 4);
        if (journal) {
            // Nothing of it is left to undo.
            const QVector<TUndoBatchInfo> list = ListUndoBatches();
            ASSERT_EQ(list.size(), 1);
            EXPECT_TRUE(list[0].RolledBack);
            EXPECT_TRUE(LastUndoableBatch().isEmpty());
            SetUndoSettings(TUndoSettings());
        }
    }
}

TEST(RenameBatch, CueSheetModeSetsTheReference)
{
    TSongs songs;
    songs.Append(SongAt(QStringLiteral("disc.wav"), QStringLiteral("One")));
    songs.Append(SongAt(QStringLiteral("disc.wav"), QStringLiteral("Two")));
    TIniDocument rules;
    TRenameGenerator page(&rules);
    page.Mode = imCUE;
    page.Preview(songs, AllSelected(songs));
    EXPECT_EQ(page.CueEdit(), QStringLiteral("disc.wav"));
    EXPECT_EQ(page.CueCaptions(songs, RowsForSongs(songs, {1}), QStringLiteral("<title>.flac")),
              (QStringList{QStringLiteral("disc.wav"), QStringLiteral("Two.flac")}));
    page.SetCueEdit(QStringLiteral("<title>.flac"));
    QVector<QPair<int, QString>> calls;
    page.SetCueReference = [&](int song, const QString& ref, QString* error) {
        calls.append({song, ref});
        *error = QStringLiteral("disk full");
        return song == 0;
    };
    TNullProgress progress;
    const TBatchResult result = page.Rename(songs, AllSelected(songs), progress);
    EXPECT_EQ(calls, (QVector<QPair<int, QString>>{{0, QStringLiteral("One.flac")}, {1, QStringLiteral("Two.flac")}}));
    EXPECT_EQ(songs[0].FileName, QStringLiteral("One.flac"));
    EXPECT_EQ(songs[1].FileName, QStringLiteral("disc.wav"));
    EXPECT_EQ(result.ErrorText, QStringLiteral("\rSave error CUE (disk full)"));
}
