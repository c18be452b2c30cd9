#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

using namespace testing_support;

TEST(Songs, CopiesShareElementsUntilTheLengthChanges)
{
    TSongs page;
    TSong a;
    a.Title = QStringLiteral("one");
    AddSong(a, page);
    TSongs editor = page;   // handed to another page: no copy
    editor[0].Album = QStringLiteral("Saved");
    EXPECT_EQ(page[0].Album, QStringLiteral("Saved"));
    AddSong(a, editor);   // growing gives the editor its own array
    EXPECT_EQ(editor.Count(), 2);
    EXPECT_EQ(page.Count(), 1);
    editor[0].Album = QStringLiteral("Private");
    EXPECT_EQ(page[0].Album, QStringLiteral("Saved"));
    ClearSongs(editor);
    EXPECT_TRUE(editor.IsEmpty());
    EXPECT_EQ(page.Count(), 1);
}

TEST(Songs, ClearSongEmptiesEverything)
{
    TSong s;
    s.Title = QStringLiteral("x");
    s.Lyrics = QStringLiteral("y");
    s.Performance.FileSize = 5;
    s.Performance.Duration = 1.5;
    s.Performance.BitRateInt = 128;
    s.Performance.Channel = QStringLiteral("Stereo");
    ClearSong(s);
    EXPECT_TRUE(s.Title.isEmpty() && s.Lyrics.isEmpty() && s.Performance.Channel.isEmpty());
    EXPECT_EQ(s.Performance.FileSize, 0);
    EXPECT_EQ(s.Performance.Duration, 0);
    EXPECT_EQ(s.Performance.BitRateInt, 0);
}

TEST(SongDispatch, UnsupportedExtensionLeavesSongAndErrorEmpty)
{
    SetLastWriteError(QStringLiteral("stale"));
    TSong s;
    s.Title = QStringLiteral("kept");
    EXPECT_FALSE(ReadSong(QStringLiteral("/music/a.aac"), s));
    EXPECT_EQ(s.Title, QStringLiteral("kept"));
    EXPECT_FALSE(WriteSong(QStringLiteral("/music/a.aac"), s));
    EXPECT_TRUE(LastWriteError().isEmpty());
}

TEST(SongDispatch, ChoosesByLowerCaseExtension)
{
    int reads = 0;
    RegisterSongFormat({{QStringLiteral(".xyz")},
                        [&](const QString&, TSong& song) {
                            ++reads;
                            song.Title = QStringLiteral("from xyz");
                            song.Track = QStringLiteral("0");
                        },
                        [](const QString&, const TSong&) {
                            SetLastWriteError(QStringLiteral("disk full"));
                            return false;
                        }});
    TSong s;
    EXPECT_TRUE(ReadSong(QStringLiteral("/m/SONG.XYZ"), s));
    EXPECT_EQ(s.Title, QStringLiteral("from xyz"));
    EXPECT_FALSE(WriteSong(QStringLiteral("/m/song.Xyz"), s));
    EXPECT_EQ(LastWriteError(), QStringLiteral("disk full"));

    TSongs songs;
    const int i = AddFileToSongs(QStringLiteral(" /m//album/song.xyz "), songs);
    EXPECT_EQ(songs[i].FileName, QStringLiteral("/m/album/song.xyz"));
    EXPECT_EQ(songs[i].Track, QString());   // "0" means no track in a list
    EXPECT_EQ(reads, 2);
}

TEST(SongDispatch, AudioExtensionsImagesAndCueFiles)
{
    EXPECT_TRUE(IsAudioFileName(QStringLiteral("a.OPUS")));
    EXPECT_FALSE(IsAudioFileName(QStringLiteral("a.cue")));
    EXPECT_EQ(AudioFileMask().split(QLatin1Char(';')).size(), AudioExtensions().size());
    const struct {
        const char* Name;
        int Image;
    } images[] = {{"a.mp3", 1}, {"a.flac", 2}, {"a.ogg", 3},  {"a.m4b", 7},
                  {"a.ape", 8}, {"a.wma", 9},  {"a.WAV", 10}, {"a.txt", -1}};
    for (const auto& c : images)
        EXPECT_EQ(FileImageIndex(QString::fromLatin1(c.Name)), c.Image) << c.Name;

    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("Album.CUE"));
    ASSERT_TRUE(WriteFileBytes(cue, "FILE \"a.flac\" WAVE\n"));
    EXPECT_TRUE(IsCueFile(cue));
    EXPECT_TRUE(IsCueFile(cue + QStringLiteral("/")));
    EXPECT_FALSE(IsCueFile(dir.filePath(QStringLiteral("missing.cue"))));
    EXPECT_FALSE(IsCueFile(dir.path()));
}
