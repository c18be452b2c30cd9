// Cue sheets as songs: the tracks over a FLAC image, and tag edits written back into the sheet.
#include "formats/cue/CueSheet.h"
#include "metadata/CueSongs.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

using namespace testing_support;

namespace {

const char* const kSheet =
    "REM GENRE Rock\r\nREM DATE 1987\r\nPERFORMER \"Kino\"\r\nTITLE \"Blood Type\"\r\n"
    "FILE \"image.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    REM COMPOSER \"Tsoi\"\r\n    INDEX 01 00:03:00\r\n"
    "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    INDEX 01 00:05:10\r\n";

}   // namespace

TEST(CueSongs, TracksBecomeSongsWithRemFallbacks)
{
    InitSongFormats();
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, kSheet));
    ASSERT_TRUE(MakeWav(dir.filePath(QStringLiteral("image.wav")), 7.0));
    TSongs songs;
    ASSERT_TRUE(ReadCueSongs(cue, songs));
    ASSERT_EQ(songs.Count(), 3);
    EXPECT_EQ(songs[0].FileName, dir.filePath(QStringLiteral("image.wav")));
    EXPECT_EQ(songs[1].Track, QStringLiteral("2"));
    EXPECT_EQ(songs[1].Title, QStringLiteral("Two"));
    EXPECT_EQ(songs[1].Artist, QStringLiteral("Kino"));
    EXPECT_EQ(songs[1].Album, QStringLiteral("Blood Type"));
    EXPECT_EQ(songs[1].Year, QStringLiteral("1987"));
    EXPECT_EQ(songs[1].Genre, QStringLiteral("Rock"));
    EXPECT_EQ(songs[1].Composer, QStringLiteral("Tsoi"));
    EXPECT_EQ(songs[0].Composer, QString());
    // Over a WAV image the sizes stay 0 and the durations come from the INDEX times alone.
    EXPECT_EQ(songs[0].Performance.FileSize, 0);
    EXPECT_EQ(songs[0].Performance.Duration, 3);
    EXPECT_EQ(songs[2].Performance.Duration, 0);
    EXPECT_FALSE(ReadCueSongs(dir.filePath(QStringLiteral("missing.cue")), songs));
    EXPECT_EQ(songs.Count(), 0);
}

TEST(CueSongs, SingleFileFlacSheetSharesOutSizeAndLastTrackDuration)
{
    InitSongFormats();
    QTemporaryDir dir;
    ASSERT_TRUE(MakeFlac(dir.filePath(QStringLiteral("image.flac")), 10.0));
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, QByteArray(kSheet).replace("image.wav", "image.flac")));
    TSong whole;
    ASSERT_TRUE(ReadSong(dir.filePath(QStringLiteral("image.flac")), whole));
    TSongs songs;
    ASSERT_TRUE(ReadCueSongs(cue, songs));
    ASSERT_EQ(songs.Count(), 3);
    EXPECT_EQ(songs[0].Performance.Duration, 3);
    EXPECT_NEAR(songs[2].Performance.Duration, whole.Performance.Duration - 5, 1e-9);   // 10 s - 00:05
    EXPECT_EQ(songs[0].Performance.FileSize, qint64(std::nearbyint(double(whole.Performance.FileSize) / 10 * 3)));
}

TEST(CueSongs, SavingCommonGenreMovesItToTheHeader)
{
    InitSongFormats();
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(cue, kSheet));
    TSongs songs;
    ASSERT_TRUE(ReadCueSongs(cue, songs));
    for (int i = 0; i < songs.Count(); ++i) {
        TSong s = songs[i];
        s.Genre = QStringLiteral("Post-punk");
        if (i == 1) {
            s.Title = QStringLiteral("Two, renamed");
            s.Album = QStringLiteral("Blood Type (Remaster)");
        }
        ASSERT_TRUE(WriteCueTrack(i, s)) << LastWriteError().toStdString();
    }
    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(cue));
    QString v;
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("GENRE"), v));
    EXPECT_EQ(v, QStringLiteral("Post-punk"));
    for (const TCueTrack& t : sheet.Tracks)
        EXPECT_FALSE(TCueSheet::GetREMValue(t.REM, QStringLiteral("GENRE"), v));
    EXPECT_EQ(sheet.Tracks[1].Title, QStringLiteral("Two, renamed"));
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.Tracks[1].REM, QStringLiteral("ALBUM"), v));
    EXPECT_EQ(v, QStringLiteral("Blood Type (Remaster)"));
    EXPECT_EQ(sheet.CueHeader.Title, QStringLiteral("Blood Type"));
    TSongs again;
    ASSERT_TRUE(ReadCueSongs(cue, again));
    EXPECT_EQ(again[1].Album, QStringLiteral("Blood Type (Remaster)"));
    EXPECT_EQ(again[0].Album, QStringLiteral("Blood Type"));
    EXPECT_FALSE(WriteCueTrack(5, songs[0]));
}

// Where each track lies in its file, in frames of 1/75 s: the cut points of splitting an image. The gap before
// a track stays with the track before it; the first track of a file keeps the pregap the sheet gives it; a
// gap appended to the previous file (INDEX 00 before the next FILE line) is not this file's.
TEST(CueSongs, TrackFramesAreTheCutPointsOfTheirFile)
{
    struct Case {
        const char* Name;
        const char* Sheet;
        std::vector<std::pair<qint64, qint64>> Frames;   // start, end (-1: the file's end); {-2, -2}: refused
        std::vector<const char*> Files;
    };
    const Case cases[] = {
        {"one image with pregaps",
         "FILE \"a.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:00:33\n"
         " TRACK 02 AUDIO\n  INDEX 00 01:00:00\n  INDEX 01 01:02:00\n TRACK 03 AUDIO\n  INDEX 01 02:00:74\n",
         {{0, 4650}, {4650, 9074}, {9074, -1}},
         {"a.flac", "a.flac", "a.flac"}},
        {"one file per track, gap appended to the previous file",
         "FILE \"1.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 00 03:58:40\n"
         "FILE \"2.wav\" WAVE\n  INDEX 01 00:00:00\n",
         {{0, -1}, {0, -1}},
         {"1.wav", "2.wav"}},
        {"two tracks in one file, then a new FILE line",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 03:00:00\n"
         "FILE \"b.wav\" WAVE\n TRACK 03 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n",
         {{0, 13500}, {13500, -1}, {0, -1}},
         {"a.wav", "a.wav", "b.wav"}},
        {"one file per track, gaps left out",
         "FILE \"1.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
         "FILE \"2.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
         {{0, -1}, {0, -1}},
         {"1.wav", "2.wav"}},
        {"one file per track, every gap appended to the previous file",
         "FILE \"1.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 00 03:58:40\n"
         "FILE \"2.wav\" WAVE\n  INDEX 01 00:00:00\n TRACK 03 AUDIO\n  INDEX 00 02:10:00\n"
         "FILE \"3.wav\" WAVE\n  INDEX 01 00:00:00\n",
         {{0, -1}, {0, -1}, {0, -1}},
         {"1.wav", "2.wav", "3.wav"}},
        {"times that go back are refused",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:05:00\n TRACK 02 AUDIO\n  INDEX 01 00:01:00\n",
         {{-2, -2}, {75, -1}},
         {"a.wav", "a.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCueSheet sheet;
        sheet.LoadFromBytes(QByteArray(c.Sheet));
        ASSERT_EQ(sheet.Count(), int(c.Frames.size()));
        for (int i = 0; i < sheet.Count(); ++i) {
            qint64 start = -2, end = -2;
            if (!CueTrackFrames(sheet, i, start, end))
                start = end = -2;
            EXPECT_EQ(std::make_pair(start, end), c.Frames[size_t(i)]) << "track " << i + 1;
            EXPECT_EQ(CueTrackAudioName(sheet, i), QString::fromLatin1(c.Files[size_t(i)])) << "track " << i + 1;
        }
    }
    EXPECT_EQ(CueTimeFrames(QStringLiteral("01:02:03")), (62 * 75) + 3);
    for (const char* bad : {"1:2", "00:60:00", "00:00:75", "aa:00:00", "-1:00:00"})
        EXPECT_EQ(CueTimeFrames(QString::fromLatin1(bad)), -1) << bad;
}
