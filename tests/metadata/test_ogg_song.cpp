// The Ogg row of the song model, for Vorbis (".ogg") and Opus (".opus") files.
#include "metadata/OggSong.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

class OggSongTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterOggSong(); }
    QTemporaryDir FDir;
};

const char* kMutagenTags = "import sys, mutagen\nprint(sorted(k.upper() + '=' + v for k, v in mutagen.File(sys.argv[1]).tags))";

}  // namespace

// Opus songs used to show no duration at all.
TEST_F(OggSongTest, OpusSongShowsItsDurationChannelsAndBitRate)
{
    const QString path = FDir.filePath(QStringLiteral("a.OPUS"));
    ASSERT_TRUE(MakeOpus(path, 2.5, {QStringLiteral("--title"), QStringLiteral("Опус"), QStringLiteral("--downmix-mono")}));
    const TRunResult m = RunPython(QStringLiteral("import sys\nfrom mutagen.oggopus import OggOpus\nprint(OggOpus(sys.argv[1]).info.length)"),
                                   {path});
    TSong song;
    ASSERT_TRUE(ReadSong(path, song));
    EXPECT_EQ(song.Title, QStringLiteral("Опус"));
    EXPECT_NEAR(song.Performance.Duration, m.StdOut.trimmed().toDouble(), 1e-3);
    EXPECT_NEAR(song.Performance.Duration, 2.5, 0.01);
    EXPECT_EQ(song.Performance.SampleRate, QStringLiteral("48000"));
    EXPECT_EQ(song.Performance.Channel, QStringLiteral("Mono"));
    EXPECT_GT(song.Performance.BitRateInt, 0);
    EXPECT_EQ(song.Performance.BitRate, QString::number(song.Performance.BitRateInt));
    EXPECT_EQ(song.Performance.FileSize, QFileInfo(path).size());
    EXPECT_TRUE(song.Performance.Encoder.startsWith(QStringLiteral("libopus")));
}

TEST_F(OggSongTest, WriteSongLeavesAllTwelveNamesInVorbisAndOpusFiles)
{
    const QString expected = QStringLiteral(
        "['ALBUM=Альбом', 'ARTIST=Kino', 'COMMENT=', 'COMPOSER=', 'COPYRIGHT=', 'DATE=1988', 'ENCODER=', "
        "'GENRE=', 'LYRICS=', 'TITLE=Звезда', 'TRACKNUMBER=', 'URL=']");
    for (const QString& name : {QStringLiteral("v.ogg"), QStringLiteral("o.opus")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = FDir.filePath(name);
        if (name.endsWith(QStringLiteral(".ogg")))
            ASSERT_TRUE(MakeOggVorbis(path, 1.0, {QStringLiteral("-c"), QStringLiteral("COMMENT=old")}));
        else
            ASSERT_TRUE(MakeOpus(path, 1.0, {QStringLiteral("--comment"), QStringLiteral("COMMENT=old")}));
        RunPython(QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\nf.tags.clear()\nf['comment'] = 'old'\nf.save()"),
                  {path});
        const QByteArray pcm = DecodedPcmHash(path);
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        EXPECT_EQ(song.Comment, QStringLiteral("old"));
        song.Title = QStringLiteral("Звезда");
        song.Artist = QStringLiteral("Kino");
        song.Album = QStringLiteral("Альбом");
        song.Year = QStringLiteral("1988");
        song.Comment.clear();
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        EXPECT_EQ(RunPython(QString::fromLatin1(kMutagenTags), {path}).StdOut.trimmed(), expected);
        TSong again;
        ASSERT_TRUE(ReadSong(path, again));
        EXPECT_EQ(again.Title, QStringLiteral("Звезда"));
        EXPECT_TRUE(again.Comment.isEmpty());
    }
}

TEST_F(OggSongTest, FailedWriteReportsWhyAndLeavesFileAlone)
{
    const QString path = FDir.filePath(QStringLiteral("broken.ogg"));
    WriteFileBytes(path, "OggS and then garbage");
    TSong song;
    song.Title = QStringLiteral("x");
    EXPECT_FALSE(WriteSong(path, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(path), QByteArray("OggS and then garbage"));
}
