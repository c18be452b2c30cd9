// The WAV row of the song model: the "id3 " chunk to fields and back, judged by mutagen and by ffmpeg's
// decoding, the header's properties, and what a failed write leaves.
#include "metadata/SongIO.h"
#include "metadata/WavSong.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

class WavSong : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterWavSong();
        FPath = FDir.filePath(QStringLiteral("song.wav"));
        ASSERT_TRUE(MakeWav(FPath, 1.0));
    }

    QJsonObject MutagenFrames()
    {
        const TRunResult r = RunPython(QStringLiteral(R"(
import sys, json
from mutagen.wave import WAVE
f = WAVE(sys.argv[1])
out = {}
for frame in (f.tags.values() if f.tags else []):
    key = frame.FrameID
    if key == 'WXXX':
        out[key] = frame.url
    elif key in ('COMM', 'USLT'):
        out[key] = frame.text if key == 'USLT' else frame.text[0]
        out[key + ':lang'] = frame.lang
    else:
        out[key] = str(frame)
print(json.dumps(out))
)"),
                                       {FPath});
        return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    }

    QTemporaryDir FDir;
    QString FPath;
};

}   // namespace

TEST_F(WavSong, ReadsTheId3ChunkMutagenWritesAndTheHeader)
{
    RunPython(QStringLiteral(R"(
import sys
from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1, TALB, TRCK, TCON, COMM, USLT, TPUB, WXXX
f = WAVE(sys.argv[1]); f.add_tags()
f.tags.add(TIT2(encoding=1, text='Песня'))
f.tags.add(TPE1(encoding=3, text='Artist'))
f.tags.add(TALB(encoding=0, text='Album'))
f.tags.add(TRCK(encoding=3, text='2/9'))
f.tags.add(TCON(encoding=3, text='Rock'))
f.tags.add(COMM(encoding=3, lang='deu', desc='', text='Kommentar'))
f.tags.add(USLT(encoding=3, lang='eng', desc='', text='one\rtwo\r\nthree\nfour'))
f.tags.add(TPUB(encoding=3, text='Label'))
f.tags.add(WXXX(encoding=0, desc='', url='http://example.org/'))
f.save()
)"),
              {FPath});
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    EXPECT_EQ(song.Title, QStringLiteral("Песня"));
    EXPECT_EQ(song.Artist, QStringLiteral("Artist"));
    EXPECT_EQ(song.Album, QStringLiteral("Album"));
    EXPECT_EQ(song.Track, QStringLiteral("2"));
    EXPECT_EQ(song.TrackTotal, QStringLiteral("9"));
    EXPECT_EQ(song.Genre, QStringLiteral("Rock"));
    EXPECT_EQ(song.Comment, QStringLiteral("Kommentar"));
    EXPECT_EQ(song.Lyrics, QStringLiteral("one\r\ntwo\r\nthree\nfour"));
    EXPECT_EQ(song.Publisher, QStringLiteral("Label"));
    EXPECT_EQ(song.URL, QStringLiteral("http://example.org/"));

    const TSongPerformance& p = song.Performance;
    EXPECT_EQ(p.FileSize, QFileInfo(FPath).size());
    EXPECT_DOUBLE_EQ(p.Duration, 1.0);
    EXPECT_EQ(p.BitRateInt, 1411);
    EXPECT_EQ(p.BitRate, QStringLiteral("1411"));
    EXPECT_EQ(p.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(p.Channel, QStringLiteral("Stereo"));
    EXPECT_EQ(p.Encoder, QStringLiteral("Windows PCM"));
}

TEST_F(WavSong, WritesFramesMutagenReadsAndKeepsTheAudio)
{
    const QByteArray pcm = DecodedPcmHash(FPath);
    for (const char* round : {"new chunk", "existing chunk"}) {
        TSong song;
        song.Title = QStringLiteral("Заголовок ") + QString::fromLatin1(round);
        song.Artist = QStringLiteral("Artist");
        song.Track = QStringLiteral("3/12");
        song.Year = QStringLiteral("2001");
        song.Comment = QStringLiteral("Comment");
        song.URL = QStringLiteral("http://example.org/");
        song.Lyrics = QStringLiteral("a\r\nb");
        song.Band = QStringLiteral("Album Artist");
        ASSERT_TRUE(WriteSong(FPath, song)) << round << ": " << LastWriteError().toStdString();
        const QJsonObject frames = MutagenFrames();
        EXPECT_EQ(frames[QStringLiteral("TIT2")].toString(), song.Title) << round;
        EXPECT_EQ(frames[QStringLiteral("TRCK")].toString(), QStringLiteral("3/12"));
        EXPECT_EQ(frames[QStringLiteral("COMM")].toString(), QStringLiteral("Comment"));
        EXPECT_EQ(frames[QStringLiteral("COMM:lang")].toString(), QStringLiteral("eng"));
        EXPECT_EQ(frames[QStringLiteral("USLT")].toString(), QStringLiteral("a\r\nb"));
        EXPECT_EQ(frames[QStringLiteral("WXXX")].toString(), QStringLiteral("http://example.org/"));
        EXPECT_EQ(DecodedPcmHash(FPath), pcm) << round;
        TSong back;
        ASSERT_TRUE(ReadSong(FPath, back));
        EXPECT_EQ(back.Title, song.Title);
        EXPECT_EQ(back.Band, song.Band);
        EXPECT_EQ(frames[QStringLiteral("TPE2")].toString(), song.Band);
    }
}

TEST_F(WavSong, FailedWriteLeavesTheFileAndSaysWhy)
{
    TSong song;
    song.Title = QStringLiteral("x");
    QFile::setPermissions(FPath, QFileDevice::ReadOwner);
    const QByteArray before = ReadFileBytes(FPath);
    EXPECT_FALSE(WriteSong(FPath, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(FPath), before);
    EXPECT_FALSE(WriteSong(FDir.filePath(QStringLiteral("missing.wav")), song));
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("missing.wav"))));
}
