// The APE row of the song model: items to fields and back on a file of the Java encoder, judged by mutagen
// and by ffmpeg's decoding, and what a failed write leaves.
#include "formats/monkey/Monkey.h"
#include "formats/toolkit/ByteOrder.h"
#include "metadata/ApeSong.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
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
    EXPECT_EQ(items[QStringLiteral("Album Artist")].toString(), QStringLiteral("Band"));   // a file without "Band"
    EXPECT_EQ(items[QStringLiteral("Label")].toString(), QStringLiteral("Pub"));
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

// ---- The whole field model in APE items ----

namespace {

// Every field: the item key we write, TagLib's property name for it, and a value.
struct TApeFieldCase {
    QString TSong::*Member;
    const char* Key;
    const char* TagLibKey;
    const char* Value;
};
const TApeFieldCase kApeFieldCases[] = {
    {&TSong::Title, "Title", "TITLE", "Название"},
    {&TSong::Artist, "Artist", "ARTIST", "Исполнитель"},
    {&TSong::Album, "Album", "ALBUM", "Альбом"},
    {&TSong::Year, "Year", "DATE", "1999"},
    {&TSong::Genre, "Genre", "GENRE", "Рок"},
    {&TSong::Comment, "Comment", "COMMENT", "Комментарий"},
    {&TSong::Composer, "Composer", "COMPOSER", "Композитор"},
    {&TSong::Copyright, "Copyright", "COPYRIGHT", "© 1999"},
    {&TSong::URL, "URL", "URL", "https://example.org/"},
    {&TSong::Encoder, "Encoder", "ENCODER", "Кодировщик"},
    {&TSong::Lyrics, "Lyrics", "LYRICS", "Текст"},
    {&TSong::Band, "Album Artist", "ALBUMARTIST", "Исполнитель альбома"},
    {&TSong::Publisher, "Label", "LABEL", "Мелодия"},
    {&TSong::Compilation, "Compilation", "COMPILATION", "1"},
    {&TSong::ArtistSort, "ArtistSort", "ARTISTSORT", "Artist, The"},
    {&TSong::AlbumArtistSort, "AlbumArtistSort", "ALBUMARTISTSORT", "Band, The"},
    {&TSong::AlbumSort, "AlbumSort", "ALBUMSORT", "Album sort"},
    {&TSong::TitleSort, "TitleSort", "TITLESORT", "Title sort"},
    {&TSong::OriginalDate, "ORIGINALDATE", "ORIGINALDATE", "1970-01-02"},
    {&TSong::BPM, "BPM", "BPM", "120"},
    {&TSong::ISRC, "ISRC", "ISRC", "RUA019900001"},
    {&TSong::CatalogNumber, "CatalogNumber", "CATALOGNUMBER", "C60-12345"},
    {&TSong::MusicBrainzRecordingId, "MUSICBRAINZ_TRACKID", "MUSICBRAINZ_TRACKID",
     "11111111-1111-1111-1111-111111111111"},
    {&TSong::MusicBrainzTrackId, "MUSICBRAINZ_RELEASETRACKID", "MUSICBRAINZ_RELEASETRACKID",
     "22222222-2222-2222-2222-222222222222"},
    {&TSong::MusicBrainzReleaseId, "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ_ALBUMID",
     "33333333-3333-3333-3333-333333333333"},
    {&TSong::MusicBrainzReleaseGroupId, "MUSICBRAINZ_RELEASEGROUPID", "MUSICBRAINZ_RELEASEGROUPID",
     "44444444-4444-4444-4444-444444444444"},
    {&TSong::MusicBrainzArtistId, "MUSICBRAINZ_ARTISTID", "MUSICBRAINZ_ARTISTID",
     "55555555-5555-5555-5555-555555555555"},
    {&TSong::MusicBrainzAlbumArtistId, "MUSICBRAINZ_ALBUMARTISTID", "MUSICBRAINZ_ALBUMARTISTID",
     "66666666-6666-6666-6666-666666666666"},
    {&TSong::MusicBrainzDiscId, "MUSICBRAINZ_DISCID", "MUSICBRAINZ_DISCID", "aBcDeFgHiJkLmNoPqRsTuVwXyZ0-"},
    {&TSong::DiscogsReleaseId, "DISCOGS_RELEASE_ID", "DISCOGS_RELEASE_ID", "123456"},
    {&TSong::ReplayGainTrackGain, "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN", "-6.54 dB"},
    {&TSong::ReplayGainTrackPeak, "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK", "0.988"},
    {&TSong::ReplayGainAlbumGain, "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN", "-7.01 dB"},
    {&TSong::ReplayGainAlbumPeak, "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_ALBUM_PEAK", "0.999"},
};

// The sorted "key=value" items mutagen sees.
QStringList MutagenItemLines(const QString& path)
{
    const TRunResult r = RunPython(QStringLiteral("import sys, json\nfrom mutagen.apev2 import APEv2, error\n"
                                                  "try:\n    items = APEv2(sys.argv[1]).items()\n"
                                                  "except error:\n    items = []   # no tag left\n"
                                                  "print(json.dumps(sorted(k + '=' + str(v) for k, v in items "
                                                  "if v.kind == 0)))\n"),
                                   {path});
    QStringList lines;
    for (const auto& v : QJsonDocument::fromJson(r.StdOut.toUtf8()).array())
        lines << v.toString();
    return lines;
}

// Items other taggers leave: several values in one item, a read-only item, binary and link items, keys in odd
// case and not in Latin letters, text that is not UTF-8, known fields in forms we do not write.
std::vector<std::tuple<QByteArray, QByteArray, uint32_t>> UnusualItems()
{
    std::vector<std::tuple<QByteArray, QByteArray, uint32_t>> items = {
        {"Title", "Old title", 0},
        {"Artist", QByteArray("First\0Second", 12), 0},
        {"album", "Альбом", 0},
        {"Band", "Группа", 0},
        {"Publisher", "Мелодия", 0},
        {"Track", "3/12", 0},
        {"Disc", "1", 0},
        {"DISCTOTAL", "2", 0},
        {"Comment", "  ", 0},
        {"Ключ", "значение", 0},
        {"Read Only", "do not edit", 1},
        {"Cover Art (Front)", QByteArray("c.jpg\0\xFF\xD8\xFF\xE0 jpeg", 15), 2},
        {"Related", "http://example.org/", 4},
        {"Broken", "\xFF\xFE\xFD", 0},
        {"Lyrics", "line one\r\nline two", 0},
        {"replaygain_track_gain", "-6.54 dB", 0},
        {"Compilation", "0", 0},
        {"MiXeD CaSe", "value", 0},
        {"Emoji", "\xF0\x9F\x8E\xB5", 0},
        {"Long", QByteArray(3000, 'x'), 0},
        {"With=Equals", "a=b", 0},
    };
    for (int i = int(items.size()); i < 40; ++i)
        items.emplace_back("X_" + QByteArray::number(i), "значение " + QByteArray::number(i), 0);
    return items;
}

}   // namespace

TEST_F(ApeSong, EveryFieldWeWriteReadsTheSameInMutagenAndTagLib)
{
    TSong song;
    for (const TApeFieldCase& f : kApeFieldCases)
        song.*f.Member = QString::fromUtf8(f.Value);
    song.Track = QStringLiteral("3");
    song.TrackTotal = QStringLiteral("12");
    song.Disc = QStringLiteral("1");
    song.DiscTotal = QStringLiteral("2");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    EXPECT_EQ(DecodedPcmHash(FPath), sPcm);
    for (const TSongFieldInfo& info : SongFieldTable())
        EXPECT_TRUE(SongFieldStored(FPath, info.Member)) << info.Name;

    QStringList ours, taglib;
    for (const TApeFieldCase& f : kApeFieldCases) {
        ours << QString::fromUtf8(f.Key) + QLatin1Char('=') + QString::fromUtf8(f.Value);
        taglib << QString::fromUtf8(f.TagLibKey) + QLatin1Char('=') + QString::fromUtf8(f.Value);
    }
    ours << QStringLiteral("Track=3/12") << QStringLiteral("Disc=1/2");
    taglib << QStringLiteral("TRACKNUMBER=3/12") << QStringLiteral("DISCNUMBER=1/2");
    ours.sort();
    taglib.sort();
    EXPECT_EQ(MutagenItemLines(FPath), ours);
    QStringList taglibRead = TagLibProperties(FPath).StdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    taglibRead.sort();
    EXPECT_EQ(taglibRead, taglib);

    TSong back;
    ASSERT_TRUE(ReadSong(FPath, back));
    for (const TApeFieldCase& f : kApeFieldCases)
        EXPECT_EQ(back.*f.Member, QString::fromUtf8(f.Value)) << f.Key;
    EXPECT_EQ(back.Track + back.TrackTotal + back.Disc + back.DiscTotal, QStringLiteral("31212"));
}

TEST_F(ApeSong, FieldsMutagenAndTagLibWriteReadTheSameInOurs)
{
    for (const bool byTagLib : {false, true}) {
        SCOPED_TRACE(byTagLib ? "TagLib" : "mutagen");
        QFile::remove(FPath);
        ASSERT_TRUE(QFile::copy(sSource, FPath));
        QStringList sets;
        for (const TApeFieldCase& f : kApeFieldCases)
            sets << QString::fromUtf8(byTagLib ? f.TagLibKey : f.Key) + QLatin1Char('=') + QString::fromUtf8(f.Value);
        if (byTagLib) {
            // TagLib keeps the total apart from the number.
            TagLibProperties(FPath, sets << QStringLiteral("TRACKNUMBER=3") << QStringLiteral("TRACKTOTAL=12")
                                         << QStringLiteral("DISCNUMBER=1/2"));
        } else {
            RunPython(QStringLiteral("import sys\nfrom mutagen.apev2 import APEv2\na = APEv2()\n"
                                     "for kv in sys.argv[2:]:\n    k, v = kv.split('=', 1)\n    a[k] = v\n"
                                     "a.save(sys.argv[1])"),
                      QStringList{FPath} + sets << QStringLiteral("Track=3/12") << QStringLiteral("Disc=1/2"));
        }
        TSong song;
        ASSERT_TRUE(ReadSong(FPath, song));
        for (const TApeFieldCase& f : kApeFieldCases)
            EXPECT_EQ(song.*f.Member, QString::fromUtf8(f.Value)) << f.Key;
        EXPECT_EQ(song.Track + song.TrackTotal + song.Disc + song.DiscTotal, QStringLiteral("31212"));
    }
}

TEST_F(ApeSong, FieldsOfSeveralFormsAreWrittenInTheFormTheFileHas)
{
    struct Case {
        std::vector<std::tuple<QByteArray, QByteArray, uint32_t>> Items;
        QString TSong::*Member;
        QString Read;
        QString NewValue;
        QStringList After;   // mutagen's sorted items after the write
    } cases[] = {
        {{{"Track", "3/12", 0}}, &TSong::TrackTotal, "12", "13", {"Track=3/13"}},
        {{}, &TSong::Track, "", "4/13", {"Track=4/13"}},
        {{{"TRACK", "3", 0}, {"TRACKTOTAL", "12", 0}}, &TSong::TrackTotal, "12", "13", {"TRACK=3", "TRACKTOTAL=13"}},
        {{{"Disc", "1/2", 0}}, &TSong::Disc, "1", "2", {"Disc=2/2"}},
        {{{"Band", "B", 0}}, &TSong::Band, "B", "C", {"Band=C"}},
        {{{"Publisher", "P", 0}}, &TSong::Publisher, "P", "Q", {"Publisher=Q"}},
        {{{"Original Date", "1970", 0}}, &TSong::OriginalDate, "1970", "1971", {"Original Date=1971"}},
        {{{"Artist", QByteArray("a\0b", 3), 0}}, &TSong::Artist, "a", "c", {"Artist=c"}},
        {{{"Compilation", "1", 0}}, &TSong::Compilation, "1", "", {}},
    };
    const QByteArray audio = ReadFileBytes(sSource);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.NewValue.toStdString());
        ASSERT_TRUE(WriteFileBytes(FPath, c.Items.empty() ? audio : audio + TagBytes(c.Items)));
        TSong song;
        ASSERT_TRUE(ReadSong(FPath, song));
        EXPECT_EQ(song.*c.Member, c.Read);
        song.*c.Member = c.NewValue;
        ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
        EXPECT_EQ(MutagenItemLines(FPath), c.After);
    }
}

// A title edit used to drop the read-only flag of every text item. Now each item the song does not change
// keeps its bytes and its place.
TEST_F(ApeSong, TitleEditKeepsEveryOtherItemByteForByte)
{
    auto items = UnusualItems();
    const QByteArray audio = ReadFileBytes(sSource);
    ASSERT_TRUE(WriteFileBytes(FPath, audio + TagBytes(items)));
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    EXPECT_EQ(song.Artist, QStringLiteral("First"));
    EXPECT_EQ(song.Album, QStringLiteral("Альбом"));
    EXPECT_EQ(song.Band, QStringLiteral("Группа"));
    EXPECT_EQ(song.Publisher, QStringLiteral("Мелодия"));
    EXPECT_EQ(song.Track + QLatin1Char('|') + song.TrackTotal, QStringLiteral("3|12"));
    EXPECT_EQ(song.Disc + QLatin1Char('|') + song.DiscTotal, QStringLiteral("1|2"));
    EXPECT_EQ(song.ReplayGainTrackGain, QStringLiteral("-6.54 dB"));
    song.Title = QStringLiteral("Новое название");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    std::get<1>(items[0]) = QStringLiteral("Новое название").toUtf8();
    EXPECT_EQ(ReadFileBytes(FPath), audio + TagBytes(items));
    EXPECT_EQ(DecodedPcmHash(FPath), sPcm);
}

TEST_F(ApeSong, RawFieldsAreListedAddedChangedAndRemoved)
{
    auto items = UnusualItems();
    const QByteArray audio = ReadFileBytes(sSource);
    ASSERT_TRUE(WriteFileBytes(FPath, audio + TagBytes(items)));

    TTagFields fields;
    ASSERT_TRUE(ReadTagFields(FPath, fields)) << LastWriteError().toStdString();
    QStringList listed, expectedList;
    for (const TTagField& f : fields)
        listed << f.Name + QLatin1Char('=') + f.Value;
    for (const auto& [key, value, flags] : items)
        if ((flags & 6) == 0)   // binary items and links are not fields
            for (const QByteArray& v : value.split('\0'))
                expectedList << QString::fromUtf8(key) + QLatin1Char('=') + QString::fromUtf8(v);
    EXPECT_EQ(listed, expectedList);

    const QByteArray before = ReadFileBytes(FPath);
    for (const char* bad : {"Cover Art (Front)", "Related", "A", "TAG", "Ключ новый"}) {
        EXPECT_FALSE(WriteTagFields(FPath, {{QString::fromUtf8(bad), {QStringLiteral("x")}}})) << bad;
        EXPECT_FALSE(LastWriteError().isEmpty());
        EXPECT_EQ(ReadFileBytes(FPath), before);
    }

    ASSERT_TRUE(WriteTagFields(FPath,
                               {
                                   {QStringLiteral("ARTIST"), {"Один", "Два", "Три"}},
                                   {QStringLiteral("Comment"), {}},
                                   {QStringLiteral("Ключ"), {QStringLiteral("изменено")}},
                                   {QStringLiteral("New Key"), {QStringLiteral("новое")}},
                               }))
        << LastWriteError().toStdString();
    std::get<1>(items[1]) = QStringLiteral("Один\u0000Два\u0000Три").toUtf8();
    std::get<1>(items[9]) = QStringLiteral("изменено").toUtf8();
    items.erase(items.begin() + 8);   // Comment
    items.emplace_back("New Key", QStringLiteral("новое").toUtf8(), 0);
    EXPECT_EQ(ReadFileBytes(FPath), audio + TagBytes(items));
    EXPECT_EQ(DecodedPcmHash(FPath), sPcm);
}
