// The FLAC row of the song model: what ReadSong shows and what WriteSong leaves in the file.
#include "metadata/FlacSong.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"
#include "TwoWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

using namespace testing_support;

namespace {

class FlacSongTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterFlacSong(); }
    QString Make(const QString& name, const QStringList& extra)
    {
        QString path = FDir.filePath(name);
        EXPECT_TRUE(MakeFlac(path, 2.0, extra));
        return path;
    }
    QTemporaryDir FDir;
};

const QStringList kTags = {QStringLiteral("-T"), QStringLiteral("TITLE=Кукушка"),
                           QStringLiteral("-T"), QStringLiteral("ARTIST=Kino"),
                           QStringLiteral("-T"), QStringLiteral("tracknumber=7"),
                           QStringLiteral("-T"), QStringLiteral("LYRICS=one\ntwo"),
                           QStringLiteral("-T"), QStringLiteral("COMMENT=to be removed"),
                           QStringLiteral("-T"), QStringLiteral("DATE=1990")};

QByteArray Jpeg()
{
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 2000; ++i)
        jpeg.append(char(i * 7));
    return jpeg + QByteArray("\xFF\xD9", 2);
}

void ExpectFlacTestPasses(const QString& path)
{
    const TRunResult r = Run(RequireTool(QStringLiteral("flac")), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_TRUE(r.Ok()) << "flac -t failed on " << path.toStdString() << ": " << r.Output.toStdString();
}

}   // namespace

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
    const TRunResult r =
        RunPython(QStringLiteral("import sys\nfrom mutagen.flac import FLAC\n"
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

// Two "lyrevane set" runs on one FLAC file destroyed its audio: each read the layout through one open and
// copied the audio through another, so one copied from where the other had just moved it. Two writers now
// grow the same file at once, round after round; the audio never changes and the last edit is whole.
TEST_F(FlacSongTest, TwoWritersGrowingTheSameFileAtOnceKeepItsAudio)
{
    const QString cover = FDir.filePath(QStringLiteral("cover.jpg"));
    WriteFileBytes(cover, Jpeg());
    const QString path = Make(QStringLiteral("shared.flac"),
                              QStringList(kTags) << QStringLiteral("-T") << QStringLiteral("MOOD=calm")
                                                 << QStringLiteral("--picture=3|image/jpeg||1x1x24|%1").arg(cover));
    const QByteArray pcm = DecodedPcmHash(path);
    constexpr int kRounds = 30;
    const QStringList errors = WriteFromTwoThreadsAtOnce(path, kRounds, [](int who, int round) {
        const QChar mark = QLatin1Char(who == 0 ? 'a' : 'b');
        TSong song;
        song.Title = QStringLiteral("%1%2").arg(mark).arg(round);
        // Beyond the padding nearly every time: most writes rebuild the file.
        song.Lyrics = QString(round * 5000 + who * 2500, mark);
        return song;
    });
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    TSong last;
    ASSERT_TRUE(ReadSong(path, last));
    ASSERT_TRUE(last.Title == QStringLiteral("a30") || last.Title == QStringLiteral("b30")) << last.Title.toStdString();
    const int who = last.Title.startsWith(QLatin1Char('a')) ? 0 : 1;
    EXPECT_EQ(last.Lyrics, QString(kRounds * 5000 + who * 2500, last.Title[0]));
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText("MOOD"), QStringLiteral("calm"));
    EXPECT_EQ(tag.CoverArtCount(), 1);
    EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
}

// A file whose only metadata block is STREAMINFO got no cover ("the cover could not be written"): its load
// says there is no comment block, which the cover writer took for a failure. It gets one through a rebuild.
TEST_F(FlacSongTest, StreamInfoOnlyFileGetsACoverAndComments)
{
    const QString path = Make(QStringLiteral("bare.flac"), {QStringLiteral("--no-padding")});
    const TRunResult strip =
        testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                             {QStringLiteral("--remove-all"), QStringLiteral("--dont-use-padding"), path});
    ASSERT_TRUE(strip.Ok()) << strip.Output.toStdString();
    const QByteArray pcm = DecodedPcmHash(path);
    const auto blockTypes = [&] {
        const TRunResult list =
            testing_support::Run(RequireTool(QStringLiteral("metaflac")), {QStringLiteral("--list"), path});
        EXPECT_TRUE(list.Ok()) << list.Output.toStdString();
        QStringList types;
        for (const QString& line : list.StdOut.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("  type: ")))
                types << line.mid(8);
        return types;
    };
    ASSERT_EQ(blockTypes(), QStringList{QStringLiteral("0 (STREAMINFO)")});

    ASSERT_TRUE(WriteFlacSongCover(path, Jpeg(), false)) << LastWriteError().toStdString();
    EXPECT_TRUE(blockTypes().contains(QStringLiteral("6 (PICTURE)")));
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    EXPECT_EQ(ReadFlacSongCover(path), Jpeg());
    const TRunResult exported =
        testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                             {QStringLiteral("--export-picture-to=") + FDir.filePath(QStringLiteral("out.jpg")), path});
    EXPECT_TRUE(exported.Ok()) << exported.Output.toStdString();
    EXPECT_EQ(ReadFileBytes(FDir.filePath(QStringLiteral("out.jpg"))), Jpeg());

    // The same for comments, on a file stripped again.
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                                     {QStringLiteral("--remove-all"), QStringLiteral("--dont-use-padding"), path})
                    .Ok());
    ASSERT_EQ(blockTypes(), QStringList{QStringLiteral("0 (STREAMINFO)")});
    TSong song;
    song.Title = QStringLiteral("Первая");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(blockTypes().contains(QStringLiteral("4 (VORBIS_COMMENT)")));
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    TSong again;
    ASSERT_TRUE(ReadSong(path, again));
    EXPECT_EQ(again.Title, QStringLiteral("Первая"));
}

// An empty file must never become a file holding nothing but tags.
TEST_F(FlacSongTest, EmptyFileIsRefusedNotTurnedIntoATagOnlyFile)
{
    const QString path = FDir.filePath(QStringLiteral("empty.flac"));
    WriteFileBytes(path, QByteArray());
    TSong song;
    song.Title = QStringLiteral("x");
    EXPECT_FALSE(WriteSong(path, song));
    EXPECT_EQ(LastWriteError(), QStringLiteral("the file is empty"));
    EXPECT_FALSE(WriteFlacSongCover(path, Jpeg(), false));
    EXPECT_EQ(LastWriteError(), QStringLiteral("the file is empty"));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}
