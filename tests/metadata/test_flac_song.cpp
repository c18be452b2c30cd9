// The FLAC row of the song model: what ReadSong shows and what WriteSong leaves in the file.
#include "metadata/FlacSong.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

class FlacSongTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterFlacSong(); }
    QString Make(const QString& name, const QStringList& extra)
    {
        const QString path = FDir.filePath(name);
        EXPECT_TRUE(MakeFlac(path, 2.0, extra));
        return path;
    }
    QTemporaryDir FDir;
};

const QStringList kTags = {QStringLiteral("-T"), QStringLiteral("TITLE=Кукушка"), QStringLiteral("-T"),
                           QStringLiteral("ARTIST=Kino"), QStringLiteral("-T"), QStringLiteral("tracknumber=7"),
                           QStringLiteral("-T"), QStringLiteral("LYRICS=one\ntwo"), QStringLiteral("-T"),
                           QStringLiteral("COMMENT=to be removed"), QStringLiteral("-T"), QStringLiteral("DATE=1990")};

}  // namespace

TEST_F(FlacSongTest, ReadSongShowsCommentsAndStreamInfo)
{
    const QString path = Make(QStringLiteral("Song.FLAC"), kTags);
    TSong song;
    ASSERT_TRUE(ReadSong(path, song));
    EXPECT_EQ(song.Title, QStringLiteral("Кукушка"));
    EXPECT_EQ(song.Artist, QStringLiteral("Kino"));
    EXPECT_EQ(song.Track, QStringLiteral("7"));
    EXPECT_EQ(song.Year, QStringLiteral("1990"));
    EXPECT_EQ(song.Lyrics, QStringLiteral("one\ntwo"));   // FLAC lyrics keep their lone LF
    EXPECT_EQ(song.Performance.FileSize, QFileInfo(path).size());
    EXPECT_NEAR(song.Performance.Duration, 2.0, 1e-6);
    EXPECT_EQ(song.Performance.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(song.Performance.Channel, QStringLiteral("Stereo"));
    EXPECT_TRUE(song.Performance.Encoder.startsWith(QStringLiteral("reference libFLAC")));
    EXPECT_GT(song.Performance.BitRate.toInt(), 0);
    EXPECT_EQ(song.Performance.BitRateInt, 0);
}

TEST_F(FlacSongTest, WriteSongSetsTwelveCommentsAndDropsEmptiedOnes)
{
    const QString path = Make(QStringLiteral("w.flac"), kTags);
    const QByteArray pcm = DecodedPcmHash(path);
    TSong song;
    ASSERT_TRUE(ReadSong(path, song));
    song.Album = QStringLiteral("Группа крови");
    song.Comment.clear();
    song.Composer = QStringLiteral("Цой");
    song.Band = QStringLiteral("never written");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(LastWriteError().isEmpty());
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    const TRunResult r = RunPython(QStringLiteral("import sys\nfrom mutagen.flac import FLAC\n"
                                                  "print(sorted(k.upper() + '=' + v for k, v in FLAC(sys.argv[1]).tags))"),
                                   {path});
    EXPECT_EQ(r.StdOut.trimmed(),
              QStringLiteral("['ALBUM=Группа крови', 'ARTIST=Kino', 'COMPOSER=Цой', 'DATE=1990', 'LYRICS=one\\ntwo', "
                             "'TITLE=Кукушка', 'TRACKNUMBER=7']"));
}

TEST_F(FlacSongTest, FailedWriteReportsWhyAndLeavesFileAlone)
{
    const QString path = FDir.filePath(QStringLiteral("broken.flac"));
    WriteFileBytes(path, "fLaC but nothing a decoder would accept");
    TSong song;
    song.Title = QStringLiteral("x");
    EXPECT_FALSE(WriteSong(path, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(path), QByteArray("fLaC but nothing a decoder would accept"));
}
