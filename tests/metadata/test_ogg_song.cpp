// The Ogg row of the song model, for Vorbis (".ogg") and Opus (".opus") files.
#include "metadata/OggSong.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"
#include "TwoWriters.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <thread>

using namespace testing_support;

namespace {

class OggSongTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterOggSong(); }
    QTemporaryDir FDir;
};

const char* kMutagenTags =
    "import sys, mutagen\nprint(sorted(k.upper() + '=' + v for k, v in mutagen.File(sys.argv[1]).tags))";

QByteArray Jpeg()
{
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 600; ++i)
        jpeg.append(char(i * 7));
    return jpeg + QByteArray("\xFF\xD9", 2);
}

// flac -t needs to be told that a stream not named ".oga" is Ogg FLAC.
void ExpectOggFlacTestPasses(const QString& path)
{
    const TRunResult r =
        testing_support::Run(RequireTool(QStringLiteral("flac")),
                             {QStringLiteral("-t"), QStringLiteral("-s"), QStringLiteral("--ogg"), path});
    EXPECT_TRUE(r.Ok()) << "flac -t failed on " << path.toStdString() << ": " << r.Output.toStdString();
}

bool MakeOggFlac(const QString& path, const QStringList& tags)
{
    QStringList extra{QStringLiteral("--ogg")};
    for (const QString& t : tags)
        extra << QStringLiteral("-T") << t;
    return MakeFlac(path, 1.0, extra);
}

}   // namespace

// Opus songs used to show no duration at all.
TEST_F(OggSongTest, OpusSongShowsItsDurationChannelsAndBitRate)
{
    const QString path = FDir.filePath(QStringLiteral("a.OPUS"));
    ASSERT_TRUE(MakeOpus(path, 2.5,
                         {QStringLiteral("--title"), QStringLiteral("Опус"), QStringLiteral("--downmix-mono")}));
    const TRunResult m = RunPython(
        QStringLiteral("import sys\nfrom mutagen.oggopus import OggOpus\nprint(OggOpus(sys.argv[1]).info.length)"),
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

// A save used to add all twelve names, empty ones too; now a name is added only with a value, and one the file
// had is kept (emptied) when its field was cleared.
TEST_F(OggSongTest, WriteSongAddsNoEmptyNamesToVorbisAndOpusFiles)
{
    const QString expected = QStringLiteral("['ALBUM=Альбом', 'ARTIST=Kino', 'COMMENT=', 'DATE=1988', 'TITLE=Звезда']");
    for (const QString& name : {QStringLiteral("v.ogg"), QStringLiteral("o.opus")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = FDir.filePath(name);
        if (name.endsWith(QStringLiteral(".ogg")))
            ASSERT_TRUE(MakeOggVorbis(path, 1.0, {QStringLiteral("-c"), QStringLiteral("COMMENT=old")}));
        else
            ASSERT_TRUE(MakeOpus(path, 1.0, {QStringLiteral("--comment"), QStringLiteral("COMMENT=old")}));
        RunPython(
            QStringLiteral(
                "import sys, mutagen\nf = mutagen.File(sys.argv[1])\nf.tags.clear()\nf['comment'] = 'old'\nf.save()"),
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

// The twelve fields go through one table for Vorbis, Opus and Ogg FLAC alike: each is written under its name
// (lines ending in LF), peers read it so, and it reads back into the same field.
TEST_F(OggSongTest, EveryFieldRoundTripsThroughVorbisOpusAndOggFlac)
{
    TSong song;
    song.Title = QStringLiteral("Звезда");
    song.Artist = QStringLiteral("Kino");
    song.Album = QStringLiteral("Альбом");
    song.Genre = QStringLiteral("Rock");
    song.Year = QStringLiteral("1988");
    song.Track = QStringLiteral("3");
    song.Comment = QStringLiteral("note");
    song.Composer = QStringLiteral("Цой");
    song.Copyright = QStringLiteral("(c) 1988");
    song.URL = QStringLiteral("http://a.example/");
    song.Encoder = QStringLiteral("me");
    song.Lyrics = QStringLiteral("one\r\ntwo");
    const QStringList expected{
        QStringLiteral("ALBUM=Альбом"), QStringLiteral("ARTIST=Kino"),        QStringLiteral("COMMENT=note"),
        QStringLiteral("COMPOSER=Цой"), QStringLiteral("COPYRIGHT=(c) 1988"), QStringLiteral("DATE=1988"),
        QStringLiteral("ENCODER=me"),   QStringLiteral("GENRE=Rock"),         QStringLiteral("LYRICS=one\ntwo"),
        QStringLiteral("TITLE=Звезда"), QStringLiteral("TRACKNUMBER=3"),      QStringLiteral("URL=http://a.example/"),
    };
    for (const QString& name : {QStringLiteral("v.ogg"), QStringLiteral("o.opus"), QStringLiteral("f.oga")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = FDir.filePath(name);
        if (name.endsWith(QStringLiteral(".ogg")))
            ASSERT_TRUE(MakeOggVorbis(path, 1.0, {}));
        else if (name.endsWith(QStringLiteral(".opus")))
            ASSERT_TRUE(MakeOpus(path, 1.0, {}));
        else
            ASSERT_TRUE(MakeOggFlac(path, {}));
        const QByteArray pcm = DecodedPcmHash(path);
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        const QString tags = RunPython(QStringLiteral("import sys, mutagen, json\n"
                                                      "print(json.dumps(sorted(k.upper() + '=' + v for k, v in "
                                                      "mutagen.File(sys.argv[1]).tags)))"),
                                       {path})
                                 .StdOut;
        QStringList got;
        for (const QJsonValue v : QJsonDocument::fromJson(tags.toUtf8()).array())
            got << v.toString();
        EXPECT_EQ(got, expected);
        TSong again;
        ASSERT_TRUE(ReadSong(path, again));
        for (const QString TSong::*field :
             {&TSong::Title, &TSong::Artist, &TSong::Album, &TSong::Genre, &TSong::Year, &TSong::Track, &TSong::Comment,
              &TSong::Composer, &TSong::Copyright, &TSong::URL, &TSong::Encoder})
            EXPECT_EQ(again.*field, song.*field);
        EXPECT_EQ(again.Lyrics, QStringLiteral("one\ntwo"));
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

// An Ogg FLAC stream named ".ogg" read as empty and ".oga" files were neither read nor written: the stream,
// not the name, now chooses the tag class, for reading and writing.
TEST_F(OggSongTest, OggFlacAndVorbisAreReadAndWrittenByTheirContentWhateverTheName)
{
    enum TKind { OggFlac, Vorbis, Opus };
    struct Case {
        const char* Name;
        TKind Kind;
        const char* Expected;   // mutagen's sorted tags after the write
    } cases[] = {
        {"flac.oga", OggFlac, "['ALBUM=Альбом', 'ARTIST=Kino', 'MOOD=calm', 'TITLE=Звезда']"},
        {"flac.ogg", OggFlac, "['ALBUM=Альбом', 'ARTIST=Kino', 'MOOD=calm', 'TITLE=Звезда']"},
        {"vorbis.oga", Vorbis, "['ALBUM=Альбом', 'ARTIST=Kino', 'MOOD=calm', 'TITLE=Звезда']"},
        {"opus.oga", Opus, "['ALBUM=Альбом', 'ARTIST=Kino', 'ENCODER=', 'MOOD=calm', 'TITLE=Звезда']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = FDir.filePath(QString::fromLatin1(c.Name));
        const QStringList tags{QStringLiteral("TITLE=Старое"), QStringLiteral("ARTIST=Kino"),
                               QStringLiteral("MOOD=calm")};
        if (c.Kind == OggFlac) {
            ASSERT_TRUE(MakeOggFlac(path, tags));
        } else if (c.Kind == Vorbis) {
            ASSERT_TRUE(MakeOggVorbis(path, 1.0,
                                      {QStringLiteral("-c"), tags[0], QStringLiteral("-c"), tags[1],
                                       QStringLiteral("-c"), tags[2]}));
        } else {
            ASSERT_TRUE(MakeOpus(path, 1.0,
                                 {QStringLiteral("--comment"), tags[0], QStringLiteral("--comment"), tags[1],
                                  QStringLiteral("--comment"), tags[2]}));
        }
        const QByteArray pcm = DecodedPcmHash(path);
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        EXPECT_EQ(song.Title, QStringLiteral("Старое"));
        EXPECT_EQ(song.Artist, QStringLiteral("Kino"));
        EXPECT_NEAR(song.Performance.Duration, 1.0, 0.01);
        EXPECT_EQ(song.Performance.Channel, QStringLiteral("Stereo"));
        song.Title = QStringLiteral("Звезда");
        song.Album = QStringLiteral("Альбом");
        song.Encoder.clear();   // opusenc names itself
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        if (c.Kind == OggFlac)
            ExpectOggFlacTestPasses(path);
        EXPECT_EQ(RunPython(QString::fromLatin1(kMutagenTags), {path}).StdOut.trimmed(), QString::fromUtf8(c.Expected));
        TSong again;
        ASSERT_TRUE(ReadSong(path, again));
        EXPECT_EQ(again.Title, QStringLiteral("Звезда"));

        ASSERT_TRUE(WriteOggSongCover(path, Jpeg(), false)) << LastWriteError().toStdString();
        EXPECT_EQ(ReadOggSongCover(path), Jpeg());
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        ASSERT_TRUE(WriteOggSongCover(path, QByteArray(), true)) << LastWriteError().toStdString();
        EXPECT_TRUE(ReadOggSongCover(path).isEmpty());
    }
}

// "lyrevane set x.ogg" always failed: the check program runs in the program's folder, where the relative
// name it was given names nothing ("cannot open").
TEST_F(OggSongTest, RelativeOggPathNoLongerFailsTheCheck)
{
    ASSERT_TRUE(MakeOggVorbis(FDir.filePath(QStringLiteral("relative.ogg")), 0.5));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    TSong song;
    song.Title = QStringLiteral("Относительный");
    const bool written = WriteSong(QStringLiteral("relative.ogg"), song);
    const QString& error = LastWriteError();
    QDir::setCurrent(before);
    EXPECT_TRUE(written) << error.toStdString();
    TSong again;
    ASSERT_TRUE(ReadSong(FDir.filePath(QStringLiteral("relative.ogg")), again));
    EXPECT_EQ(again.Title, QStringLiteral("Относительный"));
}

// A comment length of 0xFFFFFFF0 made the reader stop after the fields before it, and saving from the window
// wrote back only those: both pictures and every field after the damage were lost. The write is refused.
TEST_F(OggSongTest, DamagedCommentLengthIsRefusedNotSavedWithoutThePictures)
{
    for (const QString& name : {QStringLiteral("damaged.ogg"), QStringLiteral("damaged.opus")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = FDir.filePath(name);
        const bool opus = name.endsWith(QStringLiteral(".opus"));
        ASSERT_TRUE(opus ? MakeOpus(path, 0.5) : MakeOggVorbis(path, 0.5));
        {
            TOpusTag tag;
            ASSERT_EQ(tag.LoadFromFile(path), tsDone);
            tag.DeleteAllFrames();
            tag.AddTextFrame("TITLE", QStringLiteral("first"));
            tag.AddTextFrame("ARTIST", QStringLiteral("second"));
            ASSERT_TRUE(tag.AddPictureFrame(Jpeg(), 3, "image/jpeg", QString(), 0, 0, 0, 0));
            ASSERT_TRUE(tag.AddPictureFrame(Jpeg(), 4, "image/jpeg", QString(), 0, 0, 0, 0));
            ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
        }
        // The length of "ARTIST=second" becomes 0xFFFFFFF0; the page gets its checksum back.
        TOpusTag clean;
        ASSERT_EQ(clean.LoadFromFile(path), tsDone);
        QByteArray bytes = ReadFileBytes(path);
        const qint64 field = bytes.indexOf("TITLE=first") + 11;
        ASSERT_GT(field, clean.Info.SPagePos);
        Bytes::PutLE32(bytes.data() + field, 0xFFFFFFF0u);
        TOggHeader page;
        ASSERT_TRUE(page.Parse(bytes.constData() + clean.Info.SPagePos, bytes.size() - clean.Info.SPagePos));
        ASSERT_LT(field + 4, clean.Info.SPagePos + page.PageSize());
        SetOggPageChecksum(bytes.data() + clean.Info.SPagePos, page.PageSize());
        WriteFileBytes(path, bytes);

        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        EXPECT_EQ(song.Title, QStringLiteral("first"));
        song.Title = QStringLiteral("saved over the damage");
        EXPECT_FALSE(WriteSong(path, song));
        EXPECT_TRUE(LastWriteError().contains(QStringLiteral("damaged"))) << LastWriteError().toStdString();
        EXPECT_FALSE(WriteOggSongCover(path, Jpeg(), true));
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }
}

// An empty file must never become a file holding nothing but tags.
TEST_F(OggSongTest, EmptyFileIsRefusedNotTurnedIntoATagOnlyFile)
{
    for (const char* name : {"empty.ogg", "empty.opus", "empty.oga"}) {
        SCOPED_TRACE(name);
        const QString path = FDir.filePath(QString::fromLatin1(name));
        WriteFileBytes(path, QByteArray());
        TSong song;
        song.Title = QStringLiteral("x");
        EXPECT_FALSE(WriteSong(path, song));
        EXPECT_EQ(LastWriteError(), QStringLiteral("the file is empty"));
        EXPECT_FALSE(WriteOggSongCover(path, Jpeg(), false));
        EXPECT_EQ(LastWriteError(), QStringLiteral("the file is empty"));
        EXPECT_EQ(QFileInfo(path).size(), 0);
    }
}

// Two writers growing one Ogg file at once, round after round, as two "lyrevane set" runs did with FLAC files:
// every write reads the layout and copies the pages under one lock, so the audio never changes and the last
// edit is whole.
TEST_F(OggSongTest, TwoWritersGrowingTheSameFileAtOnceKeepItsAudio)
{
    for (const QString& name : {QStringLiteral("shared.ogg"), QStringLiteral("shared.oga")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = FDir.filePath(name);
        const bool flac = name.endsWith(QStringLiteral(".oga"));
        ASSERT_TRUE(flac ? MakeOggFlac(path, {QStringLiteral("MOOD=calm")})
                         : MakeOggVorbis(path, 2.0, {QStringLiteral("-c"), QStringLiteral("MOOD=calm")}));
        const QByteArray pcm = DecodedPcmHash(path);
        constexpr int kRounds = 30;
        const QStringList errors = WriteFromTwoThreadsAtOnce(path, kRounds, [](int who, int round) {
            const QChar mark = QLatin1Char(who == 0 ? 'a' : 'b');
            TSong song;
            song.Title = QStringLiteral("%1%2").arg(mark).arg(round);
            song.Lyrics = QString(round * 3000 + who * 1500, mark);
            return song;
        });
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        if (flac)
            ExpectOggFlacTestPasses(path);
        TSong last;
        ASSERT_TRUE(ReadSong(path, last));
        ASSERT_TRUE(last.Title == QStringLiteral("a30") || last.Title == QStringLiteral("b30"))
            << last.Title.toStdString();
        const int who = last.Title.startsWith(QLatin1Char('a')) ? 0 : 1;
        EXPECT_EQ(last.Lyrics, QString(kRounds * 3000 + who * 1500, last.Title[0]));
        EXPECT_TRUE(
            RunPython(QString::fromLatin1(kMutagenTags), {path}).StdOut.contains(QStringLiteral("'MOOD=calm'")));
        EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
    }
}
