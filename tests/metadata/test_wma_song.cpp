// The WMA row of the song model: texts and properties of a WMA file from ffmpeg, written back through our
// header writer and judged by mutagen and ffmpeg, and what a failed write leaves.
#include "formats/toolkit/ByteOrder.h"
#include "formats/wma/WMATagIO.h"
#include "metadata/SongIO.h"
#include "metadata/WmaSong.h"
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

// The format tags ffprobe shows, as ffmpeg-based players see them.
QJsonObject FfprobeTags(const QString& path)
{
    const TRunResult r =
        testing_support::Run(RequireTool(QStringLiteral("ffprobe")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), path});
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    const QJsonObject format = QJsonDocument::fromJson(r.StdOut.toUtf8()).object()[QStringLiteral("format")].toObject();
    return format[QStringLiteral("tags")].toObject();
}

class WmaSong : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterWmaSong();
        SetWMAMessageHandler([this](TWMAMessageKind, const QString&, const QString& text) { FMessages << text; });
        const QString wav = FDir.filePath(QStringLiteral("s.wav"));
        ASSERT_TRUE(MakeWav(wav, 2.5));
        FPath = FDir.filePath(QStringLiteral("song.wma"));
        const TRunResult r = testing_support::Run(
            RequireTool(QStringLiteral("ffmpeg")),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav, QStringLiteral("-c:a"),
             QStringLiteral("wmav2"), QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-metadata"),
             QStringLiteral("title=Old Title"), QStringLiteral("-metadata"), QStringLiteral("artist=Old Artist"),
             QStringLiteral("-metadata"), QStringLiteral("genre=Jazz"), QStringLiteral("-metadata"),
             QStringLiteral("copyright=Old (c)"), FPath});
        ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
    }
    void TearDown() override { SetWMAMessageHandler({}); }

    QJsonObject MutagenTexts()
    {
        const TRunResult r =
            RunPython(QStringLiteral("import sys, json\nfrom mutagen.asf import ASF\nf = ASF(sys.argv[1])\n"
                                     "print(json.dumps({k: str(v[0]) for k, v in f.tags.items()}))\n"),
                      {FPath});
        return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    }

    QTemporaryDir FDir;
    QString FPath;
    QStringList FMessages;
};

}   // namespace

TEST_F(WmaSong, ReadsTextsAndWholeNumberProperties)
{
    RunPython(QStringLiteral("import sys\nfrom mutagen.asf import ASF\nf = ASF(sys.argv[1])\n"
                             "f.tags['WM/TrackNumber'] = [7]\nf.tags['WM/AuthorURL'] = ['http://example.org/']\n"
                             "f.tags['WM/Lyrics'] = ['one\\ntwo']\nf.save()\n"),
              {FPath});
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    EXPECT_EQ(song.Title, QStringLiteral("Old Title"));
    EXPECT_EQ(song.Artist, QStringLiteral("Old Artist"));
    EXPECT_EQ(song.Genre, QStringLiteral("Jazz"));
    EXPECT_EQ(song.Track, QStringLiteral("7"));
    EXPECT_EQ(song.URL, QStringLiteral("http://example.org/"));
    EXPECT_EQ(song.Lyrics, QStringLiteral("one\ntwo"));   // taken unchanged
    const TSongPerformance& p = song.Performance;
    EXPECT_EQ(p.Duration, 2.0);   // 2.5 s and a little, in whole seconds
    EXPECT_EQ(p.BitRateInt, 128);
    EXPECT_EQ(p.BitRate, QStringLiteral("128"));
    EXPECT_EQ(p.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(p.Channel, QStringLiteral("2"));
}

TEST_F(WmaSong, WritesTextsMutagenReadsAndKeepsTheAudio)
{
    const QByteArray pcm = DecodedPcmHash(FPath);
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    song.Title = QStringLiteral("Новое название");
    song.Album = QStringLiteral("Album");
    song.Track = QStringLiteral("3/12");
    song.Year = QStringLiteral("2001");
    song.Comment = QStringLiteral("Comment");
    song.Genre = QString();
    song.Composer = QStringLiteral("Composer");
    song.Encoder = QStringLiteral("Encoder");
    song.Copyright = QStringLiteral("(c)");
    song.Band = QStringLiteral("not written");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(FMessages.isEmpty());

    const QJsonObject t = MutagenTexts();
    EXPECT_EQ(t[QStringLiteral("Title")].toString(), song.Title);
    EXPECT_EQ(t[QStringLiteral("Author")].toString(), QStringLiteral("Old Artist"));
    EXPECT_EQ(t[QStringLiteral("WM/AlbumTitle")].toString(), QStringLiteral("Album"));
    EXPECT_EQ(t[QStringLiteral("WM/TrackNumber")].toString(), QStringLiteral("3/12"));
    EXPECT_EQ(t[QStringLiteral("WM/Year")].toString(), QStringLiteral("2001"));
    EXPECT_EQ(t[QStringLiteral("Description")].toString(), QStringLiteral("Comment"));
    EXPECT_EQ(t[QStringLiteral("WM/Composer")].toString(), QStringLiteral("Composer"));
    EXPECT_EQ(t[QStringLiteral("WM/EncodedBy")].toString(), QStringLiteral("Encoder"));
    EXPECT_EQ(t[QStringLiteral("Copyright")].toString(), QStringLiteral("(c)"));
    EXPECT_FALSE(t.contains(QStringLiteral("WM/Genre")));
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);

    TSong back;
    ASSERT_TRUE(ReadSong(FPath, back));
    EXPECT_EQ(back.Title, song.Title);
    EXPECT_EQ(back.Track, song.Track);
    EXPECT_EQ(back.Performance.FileSize, QFileInfo(FPath).size());   // the header's own record of it, updated
    EXPECT_TRUE(back.Genre.isEmpty());
}

TEST_F(WmaSong, FailedWritesLeaveTheFileAndSayWhy)
{
    TSong song;
    song.Title = QStringLiteral("x");
    QFile::setPermissions(FPath, QFileDevice::ReadOwner);
    const QByteArray before = ReadFileBytes(FPath);
    EXPECT_FALSE(WriteSong(FPath, song));
    EXPECT_EQ(LastWriteError(), QStringLiteral("Error writing to a file (Read-only file).($C00D0018)."));
    EXPECT_EQ(ReadFileBytes(FPath), before);

    const QString fake = FDir.filePath(QStringLiteral("fake.wma"));
    ASSERT_TRUE(WriteFileBytes(fake, "not asf at all"));
    EXPECT_FALSE(WriteSong(fake, song));
    EXPECT_EQ(LastWriteError(), QStringLiteral("not a WMA file: no ASF header"));
    EXPECT_EQ(ReadFileBytes(fake), QByteArray("not asf at all"));
}

TEST_F(WmaSong, StaleExtendedCopiesNoLongerHideTheNewTexts)
{
    // ffmpeg keeps copies of title, artist and copyright in the Extended Content Description; players built on
    // it showed the old title after our write.
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    song.Title = QStringLiteral("Новое название");
    song.Artist = QStringLiteral("New Artist");
    song.Copyright = QStringLiteral("New (c)");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    QJsonObject tags = FfprobeTags(FPath);
    EXPECT_EQ(tags[QStringLiteral("title")].toString(), song.Title);
    EXPECT_EQ(tags[QStringLiteral("artist")].toString(), song.Artist);
    EXPECT_EQ(tags[QStringLiteral("copyright")].toString(), song.Copyright);

    song.Title.clear();
    song.Copyright.clear();
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    tags = FfprobeTags(FPath);
    EXPECT_FALSE(tags.contains(QStringLiteral("title")));
    EXPECT_FALSE(tags.contains(QStringLiteral("copyright")));
    EXPECT_EQ(tags[QStringLiteral("artist")].toString(), song.Artist);
    TSong back;
    ASSERT_TRUE(ReadSong(FPath, back));
    EXPECT_TRUE(back.Title.isEmpty());
    EXPECT_EQ(back.Artist, song.Artist);
}

TEST_F(WmaSong, FilesWithoutWmaAudioAreRefusedNotMadeTagOnly)
{
    const QByteArray real = ReadFileBytes(FPath);
    const qsizetype headerSize = qsizetype(Bytes::LE64(real.constData() + 16));
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    };
    const Case cases[] = {
        {"empty.wma", {}, "the file is empty"},
        {"header-only.wma", real.left(headerSize), "no Data Object"},
        {"text.wma", QByteArray("not an ASF file at all, only some text"), "no ASF header"},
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

TEST_F(WmaSong, TwoWritersAtOnceNeverDestroyTheAudio)
{
    // Two "lyrevane set" runs on one file at once destroyed its audio: the layout was read through one open
    // of the file and the audio copied from another. Every write here grows the header.
    const QByteArray real = ReadFileBytes(FPath);
    const QByteArray audio = real.mid(qsizetype(Bytes::LE64(real.constData() + 16)));
    const QByteArray pcm = DecodedPcmHash(FPath);
    const int rounds = 30;
    const auto song = [](int who, int round) {
        TSong s;
        s.Title = QStringLiteral("W%1-%2").arg(who).arg(round);
        s.Lyrics = QString(3000 * (round + 1) + who, QLatin1Char('l'));
        return s;
    };
    EXPECT_EQ(WriteFromTwoProcessesAtOnce(FPath, rounds, song), 0);
    TSong last;
    ASSERT_TRUE(ReadSong(FPath, last));
    const int who = last.Title == QStringLiteral("W0-29") ? 0 : 1;
    EXPECT_EQ(last.Title, song(who, rounds - 1).Title);
    EXPECT_EQ(last.Lyrics.size(), song(who, rounds - 1).Lyrics.size());   // not printed: it is long
    EXPECT_TRUE(last.Lyrics == song(who, rounds - 1).Lyrics);
    const QByteArray after = ReadFileBytes(FPath);
    EXPECT_EQ(after.mid(qsizetype(Bytes::LE64(after.constData() + 16))), audio);
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);
    EXPECT_EQ(MutagenTexts()[QStringLiteral("Title")].toString(), last.Title);
    EXPECT_EQ(QDir(FDir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
}
