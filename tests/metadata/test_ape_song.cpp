// The APE row of the song model: items to fields and back on a file of the Java encoder, judged by mutagen
// and by ffmpeg's decoding, and what a failed write leaves.
#include "formats/monkey/Monkey.h"
#include "formats/toolkit/ByteOrder.h"
#include "metadata/ApeSong.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

// Items as another tagger might leave them: KEY, VALUE, FLAGS.
QByteArray TagBytes(const std::vector<std::tuple<QByteArray, QByteArray, uint32_t>>& items, uint32_t version = 2000)
{
    QByteArray body;
    for (const auto& [key, value, flags] : items) {
        Bytes::AppendLE32(body, uint32_t(value.size()));
        Bytes::AppendLE32(body, flags);
        body += key + '\0' + value;
    }
    auto frame = [&](uint32_t flags) {
        QByteArray b("APETAGEX");
        Bytes::AppendLE32(b, version);
        Bytes::AppendLE32(b, uint32_t(body.size() + 32));
        Bytes::AppendLE32(b, uint32_t(items.size()));
        Bytes::AppendLE32(b, flags);
        return b + QByteArray(8, '\0');
    };
    return frame(0xA0000000u) + body + frame(0x80000000u);
}

class ApeSong : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterApeSong();
        sDir = new QTemporaryDir;
        sSource = sDir->filePath(QStringLiteral("source.ape"));
        const QString wav = sDir->filePath(QStringLiteral("source.wav"));
        ASSERT_TRUE(MakeWav(wav, 1.0));
        const TRunResult r = testing_support::Run(RequireTool(QStringLiteral("java")),
                                                  {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                                   QStringLiteral("c2"), wav, sSource});
        ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
        sPcm = DecodedPcmHash(sSource);
    }
    static void TearDownTestSuite() { delete sDir; }

    void SetUp() override
    {
        FPath = FDir.filePath(QStringLiteral("song.ape"));
        ASSERT_TRUE(QFile::copy(sSource, FPath));
        QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QJsonObject MutagenItems()
    {
        const TRunResult r = RunPython(QStringLiteral("import sys, json\nfrom mutagen.apev2 import APEv2\n"
                                                      "a = APEv2(sys.argv[1])\n"
                                                      "print(json.dumps({k: str(v) for k, v in a.items()}))\n"),
                                       {FPath});
        return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    }

    static QTemporaryDir* sDir;
    static QString sSource;
    static QByteArray sPcm;
    QTemporaryDir FDir;
    QString FPath;
};

QTemporaryDir* ApeSong::sDir = nullptr;
QString ApeSong::sSource;
QByteArray ApeSong::sPcm;

}   // namespace

TEST_F(ApeSong, ReadsTextItemsInStoredOrderAndTheStream)
{
    QFile f(FPath);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(TagBytes({{"title", "first", 0},
                      {"Title", "second", 0},
                      {"TITLE", "binary", 2},
                      {"Band", "The Band", 0},
                      {"PUBLISHER", "Label", 0},
                      {"Lyrics", "one\ntwo", 0},
                      {"Unknown", "x", 0}}));
    f.close();
    TSong song;
    ASSERT_TRUE(ReadSong(FDir.filePath(QStringLiteral("song.ape")), song));
    EXPECT_EQ(song.Title, QStringLiteral("second"));
    EXPECT_EQ(song.Band, QStringLiteral("The Band"));
    EXPECT_EQ(song.Publisher, QStringLiteral("Label"));
    EXPECT_EQ(song.Lyrics, QStringLiteral("one\ntwo"));   // taken unchanged
    EXPECT_TRUE(song.Artist.isEmpty());
    const TMonkey& m = SharedMonkey();
    EXPECT_EQ(song.Performance.FileSize, QFileInfo(FPath).size());
    EXPECT_DOUBLE_EQ(song.Performance.Duration, 1.0);
    EXPECT_EQ(song.Performance.BitRateInt, m.Bitrate());
    EXPECT_EQ(song.Performance.BitRate, QString::number(m.Bitrate()));
    EXPECT_EQ(song.Performance.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(song.Performance.Channel, QStringLiteral("2"));
    EXPECT_TRUE(song.Performance.Encoder.isEmpty());

    // The extension is matched without regard to case.
    const QString upper = FDir.filePath(QStringLiteral("SONG2.APE"));
    ASSERT_TRUE(QFile::copy(FPath, upper));
    TSong again;
    ASSERT_TRUE(ReadSong(upper, again));
    EXPECT_EQ(again.Title, QStringLiteral("second"));
}

TEST_F(ApeSong, WritesItemsMutagenReadsAndKeepsTheAudio)
{
    RunPython(QStringLiteral("import sys\nfrom mutagen.apev2 import APEv2, APEValue, BINARY\n"
                             "a = APEv2(); a['Comment'] = 'old'; a['Genre'] = 'Rock'; a['MyKey'] = 'kept'\n"
                             "a['Cover Art (Front)'] = APEValue(b'c\\x00\\x89PNG\\r\\n\\x1a\\n', BINARY)\n"
                             "a.save(sys.argv[1])\n"),
              {FPath});
    TSong song;
    song.Track = QStringLiteral("3/12");
    song.Title = QStringLiteral("  Заголовок");
    song.Artist = QStringLiteral("Artist");
    song.Genre = QStringLiteral("   ");
    song.Band = QStringLiteral("Band");
    song.Publisher = QStringLiteral("Pub");
    song.Lyrics = QStringLiteral("a\r\nb");
    song.Lang = QStringLiteral("rus");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();

    const QJsonObject items = MutagenItems();
    EXPECT_EQ(items[QStringLiteral("Track")].toString(), QStringLiteral("3/12"));
    EXPECT_EQ(items[QStringLiteral("Title")].toString(), QStringLiteral("  Заголовок"));
    EXPECT_EQ(items[QStringLiteral("Band")].toString(), QStringLiteral("Band"));
    EXPECT_EQ(items[QStringLiteral("Publisher")].toString(), QStringLiteral("Pub"));
    EXPECT_EQ(items[QStringLiteral("Lyrics")].toString(), QStringLiteral("a\r\nb"));
    EXPECT_EQ(items[QStringLiteral("MyKey")].toString(), QStringLiteral("kept"));
    EXPECT_TRUE(items.contains(QStringLiteral("Cover Art (Front)")));
    EXPECT_FALSE(items.contains(QStringLiteral("Comment")));   // emptied
    EXPECT_FALSE(items.contains(QStringLiteral("Genre")));     // blanks only
    EXPECT_EQ(items.size(), 8);
    EXPECT_EQ(DecodedPcmHash(FPath), sPcm);

    TSong back;
    ASSERT_TRUE(ReadSong(FPath, back));
    EXPECT_EQ(back.Title, song.Title);
    EXPECT_TRUE(back.Lang.isEmpty());
}

TEST_F(ApeSong, FailedWritesLeaveTheFileAndSayWhy)
{
    TSong song;
    song.Title = QStringLiteral("x");

    QFile::setPermissions(FPath, QFileDevice::ReadOwner);
    const QByteArray before = ReadFileBytes(FPath);
    EXPECT_FALSE(WriteSong(FPath, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(FPath), before);

    // A tag of a version we do not know is never replaced by one holding only our items.
    const QString future = FDir.filePath(QStringLiteral("future.ape"));
    const QByteArray futureBytes = before + TagBytes({{"Title", "t", 0}}, 3000);
    ASSERT_TRUE(WriteFileBytes(future, futureBytes));
    EXPECT_FALSE(WriteSong(future, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(future), futureBytes);

    const QString missing = FDir.filePath(QStringLiteral("missing.ape"));
    EXPECT_FALSE(WriteSong(missing, song));
    EXPECT_FALSE(QFile::exists(missing));
}
