// The MP4 row of the song model: fields to atoms and back, properties, and what a failed write leaves.
#include "formats/mp4/MP4Properties.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "metadata/Mp4Song.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"
#include "TwoWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

class Mp4Song : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMp4Song();
        FPath = FDir.filePath(QStringLiteral("song.m4a"));
        ASSERT_TRUE(MakeM4a(FPath, 1.0));
    }

    // Sets items through mutagen: Python statements on f (an MP4 object) before saving.
    void Mutagen(const QString& statements)
    {
        RunPython(QStringLiteral("import sys\nfrom mutagen.mp4 import MP4\nf = MP4(sys.argv[1])\n") + statements +
                      QStringLiteral("\nf.save()\n"),
                  {FPath});
    }

    QJsonObject MutagenTexts()
    {
        const TRunResult r =
            RunPython(QStringLiteral("import sys, json\nfrom mutagen.mp4 import MP4\nf = MP4(sys.argv[1])\n"
                                     "print(json.dumps({k: str(v[0]) for k, v in f.tags.items()}))\n"),
                      {FPath});
        return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    }

    TSong Read()
    {
        TSong song;
        EXPECT_TRUE(ReadSong(FPath, song));
        return song;
    }

    QTemporaryDir FDir;
    QString FPath;
};

}   // namespace

TEST_F(Mp4Song, ReadsEveryFieldFromItsAtom)
{
    Mutagen(QStringLiteral("f['\\xa9nam'] = ['Title']\nf['\\xa9ART'] = ['Artist']\nf['\\xa9alb'] = ['Album']\n"
                           "f['\\xa9day'] = ['1999']\nf['\\xa9gen'] = ['Chiptune']\nf['\\xa9cmt'] = ['Comment']\n"
                           "f['\\xa9wrt'] = ['Composer']\nf['cprt'] = ['(c)']\nf['\\xa9url'] = ['http://x']\n"
                           "f['\\xa9enc'] = ['Encoded by']\nf['\\xa9lyr'] = ['one\\rtwo\\r\\nthree\\nfour']\n"
                           "f['trkn'] = [(3, 12)]"));
    const TSong s = Read();
    EXPECT_EQ(s.Track, QStringLiteral("3"));
    EXPECT_EQ(s.Title, QStringLiteral("Title"));
    EXPECT_EQ(s.Artist, QStringLiteral("Artist"));
    EXPECT_EQ(s.Album, QStringLiteral("Album"));
    EXPECT_EQ(s.Year, QStringLiteral("1999"));
    EXPECT_EQ(s.Genre, QStringLiteral("Chiptune"));
    EXPECT_EQ(s.Comment, QStringLiteral("Comment"));
    EXPECT_EQ(s.Composer, QStringLiteral("Composer"));
    EXPECT_EQ(s.Copyright, QStringLiteral("(c)"));
    EXPECT_EQ(s.URL, QStringLiteral("http://x"));
    EXPECT_EQ(s.Encoder, QStringLiteral("Encoded by"));
    EXPECT_EQ(s.Lyrics, QStringLiteral("one\r\ntwo\r\nthree\nfour"));   // lone LF stays

    const TSongPerformance& p = s.Performance;
    EXPECT_EQ(p.FileSize, QFileInfo(FPath).size());
    EXPECT_NEAR(p.Duration, 1.0, 0.001);
    EXPECT_EQ(p.BitRateInt, MP4BitRate(p.FileSize, p.Duration));
    EXPECT_EQ(p.BitRate, QString::number(p.BitRateInt));
    EXPECT_EQ(p.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(p.Channel, QStringLiteral("2"));
    EXPECT_TRUE(p.Encoder.isEmpty());
}

TEST_F(Mp4Song, MissingTrackReadsAsZeroAndListsEmpty)
{
    EXPECT_EQ(Read().Track, QStringLiteral("0"));
    TSongs songs;
    EXPECT_TRUE(songs[AddFileToSongs(FPath, songs)].Track.isEmpty());
}

TEST_F(Mp4Song, WriteKeepsTotalTracksAndMapsEveryField)
{
    Mutagen(QStringLiteral("f['trkn'] = [(2, 12)]\nf['\\xa9cmt'] = ['old comment']\nf['\\xa9gen'] = ['Old']"));
    TSong song = Read();
    const QString tool = MutagenTexts().value(QStringLiteral("\u00a9too")).toString();
    song.Track = QStringLiteral("5/10");
    song.Title = QStringLiteral("Новое");
    song.Comment.clear();
    song.Genre = QStringLiteral("rock");
    song.Encoder = QStringLiteral("Me");
    song.Lyrics = QStringLiteral("a\r\nb");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();

    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(FPath), 0);
    EXPECT_EQ(tag.GetTrack(), 5);
    EXPECT_EQ(tag.GetTotalTracks(), 12);
    EXPECT_EQ(tag.FindAtom(QByteArrayLiteral("\xA9"
                                             "cmt")),
              nullptr);
    EXPECT_EQ(tag.GetInteger16("gnre"), 18);
    const QJsonObject m = MutagenTexts();
    EXPECT_EQ(m[QStringLiteral("\u00a9nam")].toString(), QStringLiteral("Новое"));
    EXPECT_EQ(m[QStringLiteral("\u00a9gen")].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(m[QStringLiteral("\u00a9enc")].toString(), QStringLiteral("Me"));
    EXPECT_EQ(m[QStringLiteral("\u00a9lyr")].toString(), QStringLiteral("a\r\nb"));
    EXPECT_FALSE(m.contains(QStringLiteral("\u00a9cmt")));

    // What was written reads back unchanged, and the encoder's own "\xA9too" survives.
    const TSong again = Read();
    EXPECT_EQ(again.Track, QStringLiteral("5"));
    EXPECT_EQ(again.Title, QStringLiteral("Новое"));
    EXPECT_EQ(again.Genre, QStringLiteral("Rock"));
    EXPECT_EQ(again.Encoder, QStringLiteral("Me"));
    EXPECT_FALSE(tool.isEmpty());
    EXPECT_EQ(MutagenTexts().value(QStringLiteral("\u00a9too")).toString(), tool);
}

TEST_F(Mp4Song, FailedWriteLeavesTheFileAndSaysWhy)
{
    TSong song = Read();
    song.Title = QString(5000, QLatin1Char('x'));
    const QByteArray before = ReadFileBytes(FPath);
    QFile::setPermissions(FPath, QFileDevice::ReadOwner);
    EXPECT_FALSE(WriteSong(FPath, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(ReadFileBytes(FPath), before);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.m4a")});

    // Not an MP4 file at all: refused, untouched.
    const QString fake = FDir.filePath(QStringLiteral("fake.m4b"));
    ASSERT_TRUE(WriteFileBytes(fake, QByteArray("ID3\3\0\0\0\0\0\0 not a movie")));
    EXPECT_FALSE(WriteSong(fake, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(fake), QByteArray("ID3\3\0\0\0\0\0\0 not a movie"));
}

TEST_F(Mp4Song, RegisteredForTheThreeExtensions)
{
    for (const char* ext : {"a.mp4", "b.M4A", "c.m4b"})
        EXPECT_NE(FindSongFormat(QString::fromLatin1(ext)), nullptr) << ext;
}

TEST_F(Mp4Song, DamagedItemListIsNeverSavedWithoutTheItemsBehindTheDamage)
{
    // The window saved such a file as if its tag were whole: the title and both covers were gone.
    const QString jpeg = FDir.filePath(QStringLiteral("c.jpg"));
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=64x48"),
                                      QStringLiteral("-frames:v"), QStringLiteral("1"), jpeg})
                    .Ok());
    RunPython(QStringLiteral("import sys\nfrom mutagen.mp4 import MP4, MP4Cover\nf = MP4(sys.argv[1])\n"
                             "f['\\xa9nam'] = ['Title']\nf['\\xa9ART'] = ['Artist']\n"
                             "c = open(sys.argv[2], 'rb').read()\nf['covr'] = [MP4Cover(c), MP4Cover(c)]\nf.save()\n"),
              {FPath, jpeg});
    // The first item of the list claims more bytes than the list has.
    QByteArray bytes = ReadFileBytes(FPath);
    const qsizetype ilst = bytes.indexOf("ilst") - 4;
    ASSERT_GT(ilst, 0);
    const uint32_t ilstSize = Bytes::BE32(bytes.constData() + ilst);
    Bytes::PutBE32(bytes.data() + ilst + 8, ilstSize);
    ASSERT_TRUE(WriteFileBytes(FPath, bytes));

    TSong song = Read();
    song.Album = QStringLiteral("New album");
    EXPECT_FALSE(WriteSong(FPath, song));
    EXPECT_TRUE(LastWriteError().contains(QStringLiteral("damaged"))) << LastWriteError().toStdString();
    EXPECT_EQ(ReadFileBytes(FPath), bytes);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
}

TEST_F(Mp4Song, ClearingEveryFieldWritesAnEmptyTag)
{
    // Clearing every field used to fail with "nothing to write" and keep the old tags.
    Mutagen(QStringLiteral("f.tags.clear()\nf['\\xa9nam'] = ['Title']\nf['\\xa9ART'] = ['Artist']\n"
                           "f['trkn'] = [(3, 12)]\nf['\\xa9gen'] = ['Chiptune']\nf['\\xa9lyr'] = ['la']"));
    const QByteArray pcm = DecodedPcmHash(FPath);
    ASSERT_TRUE(WriteSong(FPath, TSong())) << LastWriteError().toStdString();
    // Only the track total stays: the song has no place for it.
    EXPECT_EQ(MutagenTexts(), QJsonObject({{QStringLiteral("trkn"), QStringLiteral("(0, 12)")}}));
    EXPECT_TRUE(Read().Title.isEmpty());
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);

    Mutagen(QStringLiteral("f.tags.clear()\nf['\\xa9nam'] = ['Title']"));
    ASSERT_TRUE(WriteSong(FPath, TSong())) << LastWriteError().toStdString();
    EXPECT_EQ(MutagenTexts(), QJsonObject());
    const TRunResult probe = testing_support::Run(RequireTool(QStringLiteral("ffprobe")),
                                                  {QStringLiteral("-v"), QStringLiteral("error"), FPath});
    EXPECT_TRUE(probe.Ok() && probe.Output.trimmed().isEmpty()) << probe.Output.toStdString();
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);
}

TEST_F(Mp4Song, FilesWithoutMp4AudioAreRefusedNotMadeTagOnly)
{
    // A 0-byte .m4a became a file of tags and no audio.
    const QString video = FDir.filePath(QStringLiteral("video.mp4"));
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("testsrc=s=64x48:d=0.2"), QStringLiteral("-c:v"),
                                      QStringLiteral("mpeg4"), video})
                    .Ok());
    QByteArray noMdat = ReadFileBytes(FPath);
    const qsizetype mdat = noMdat.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    noMdat.replace(mdat, 4, "free");
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    };
    const Case cases[] = {
        {"empty.m4a", {}, "the file is empty"},  {"empty.mp4", {}, "the file is empty"},
        {"empty.m4b", {}, "the file is empty"},  {"video.mp4", ReadFileBytes(video), "no sound track"},
        {"nomdat.m4a", noMdat, "no media data"}, {"text.m4a", QByteArray("not a movie at all"), "not an MP4 file"},
    };
    TSong song;
    song.Title = QStringLiteral("Title");
    for (const Case& c : cases) {
        const QString path = FDir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFileBytes(path, c.Bytes));
        EXPECT_FALSE(WriteSong(path, song)) << c.Name;
        EXPECT_TRUE(LastWriteError().contains(QLatin1String(c.Reason)))
            << c.Name << ": " << LastWriteError().toStdString();
        EXPECT_EQ(ReadFileBytes(path), c.Bytes) << c.Name;
    }
}

TEST_F(Mp4Song, TwoWritersAtOnceNeverDestroyTheAudio)
{
    // Two "lyrevane set" runs on one file at once: each grows the tag past the padding, so most writes
    // rebuild the file while the other waits for it.
    const QByteArray pcm = DecodedPcmHash(FPath);
    const int rounds = 30;
    const auto song = [](int who, int round) {
        TSong s;
        s.Title = QStringLiteral("W%1-%2").arg(who).arg(round);
        s.Lyrics = QString(5000 * (round + 1) + who, QLatin1Char('l'));
        return s;
    };
    EXPECT_EQ(WriteFromTwoProcessesAtOnce(FPath, rounds, song), 0);
    const TSong last = Read();
    const int who = last.Title == QStringLiteral("W0-29") ? 0 : 1;
    EXPECT_EQ(last.Title, song(who, rounds - 1).Title);
    EXPECT_EQ(last.Lyrics.size(), song(who, rounds - 1).Lyrics.size());   // not printed: it is long
    EXPECT_TRUE(last.Lyrics == song(who, rounds - 1).Lyrics);
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);
    const TRunResult decode =
        testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), FPath,
                              QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_TRUE(decode.Ok() && decode.Output.trimmed().isEmpty()) << decode.Output.toStdString();
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.m4a")});
}
