// The WMA row of the song model: texts and properties of a WMA file from ffmpeg, written back through our
// header writer and judged by mutagen and ffmpeg, and what a failed write leaves.
#include "formats/toolkit/ByteOrder.h"
#include "formats/wma/AsfHeader.h"
#include "formats/wma/WMATagIO.h"
#include "metadata/SongIO.h"
#include "metadata/WmaSong.h"
#include "support/TestSupport.h"
#include "TwoWriters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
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
    song.Band = QStringLiteral("Album Artist");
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
    EXPECT_EQ(t[QStringLiteral("WM/AlbumArtist")].toString(), QStringLiteral("Album Artist"));
    EXPECT_FALSE(t.contains(QStringLiteral("WM/Genre")));
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);

    TSong back;
    ASSERT_TRUE(ReadSong(FPath, back));
    EXPECT_EQ(back.Title, song.Title);
    EXPECT_EQ(back.Track, QStringLiteral("3"));
    EXPECT_EQ(back.TrackTotal, QStringLiteral("12"));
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

namespace {

// Every attribute as mutagen reads it, several values of a name in order: Booleans "1"/"0", numbers in
// decimal, binary values in hex.
const char* const kMutagenDump = R"(import sys, json
from mutagen.asf import ASF
f = ASF(sys.argv[1])
out = {}
for k, vs in f.tags.items():
    for v in vs:
        x = v.value
        if isinstance(x, bool):
            x = '1' if x else '0'
        elif isinstance(x, bytes):
            x = x.hex()
        out.setdefault(k, []).append(str(x))
print(json.dumps(out))
)";

QJsonObject MutagenAll(const QString& path)
{
    return QJsonDocument::fromJson(RunPython(QString::fromLatin1(kMutagenDump), {path}).StdOut.toUtf8()).object();
}

// Where each field after the fourteen lives in WMA, and TagLib's property for it (empty where it has none).
struct TPeerRow {
    QString TSong::*Member;
    const char* Value;
    const char* Attribute;
    const char* TagLib;
};

const TPeerRow kPeerRows[] = {
    {&TSong::Band, "Альбомный исполнитель", "WM/AlbumArtist", "ALBUMARTIST"},
    {&TSong::Publisher, "Label", "WM/Publisher", "LABEL"},
    {&TSong::Compilation, "1", "WM/IsCompilation", ""},
    {&TSong::ArtistSort, "Artist, The", "WM/ArtistSortOrder", "ARTISTSORT"},
    {&TSong::AlbumArtistSort, "Album Artist, The", "WM/AlbumArtistSortOrder", "ALBUMARTISTSORT"},
    {&TSong::AlbumSort, "Album, The", "WM/AlbumSortOrder", "ALBUMSORT"},
    {&TSong::TitleSort, "Title, The", "WM/TitleSortOrder", "TITLESORT"},
    {&TSong::OriginalDate, "1987-05-04", "WM/OriginalReleaseTime", ""},
    {&TSong::BPM, "128", "WM/BeatsPerMinute", "BPM"},
    {&TSong::ISRC, "USRC17607839", "WM/ISRC", "ISRC"},
    {&TSong::CatalogNumber, "CAT-001", "WM/CatalogNo", "CATALOGNUMBER"},
    {&TSong::MusicBrainzRecordingId, "rec-id", "MusicBrainz/Track Id", "MUSICBRAINZ_TRACKID"},
    {&TSong::MusicBrainzTrackId, "reltrack-id", "MusicBrainz/Release Track Id", "MUSICBRAINZ_RELEASETRACKID"},
    {&TSong::MusicBrainzReleaseId, "album-id", "MusicBrainz/Album Id", "MUSICBRAINZ_ALBUMID"},
    {&TSong::MusicBrainzReleaseGroupId, "rg-id", "MusicBrainz/Release Group Id", "MUSICBRAINZ_RELEASEGROUPID"},
    {&TSong::MusicBrainzArtistId, "artist-id", "MusicBrainz/Artist Id", "MUSICBRAINZ_ARTISTID"},
    {&TSong::MusicBrainzAlbumArtistId, "aa-id", "MusicBrainz/Album Artist Id", "MUSICBRAINZ_ALBUMARTISTID"},
    {&TSong::MusicBrainzDiscId, "disc-id", "MusicBrainz/Disc Id", ""},
    {&TSong::DiscogsReleaseId, "12345", "DISCOGS_RELEASE_ID", ""},
    {&TSong::ReplayGainTrackGain, "-6.54 dB", "ReplayGain_Track_Gain", ""},
    {&TSong::ReplayGainTrackPeak, "0.988525", "ReplayGain_Track_Peak", ""},
    {&TSong::ReplayGainAlbumGain, "-7.10 dB", "ReplayGain_Album_Gain", ""},
    {&TSong::ReplayGainAlbumPeak, "0.999969", "ReplayGain_Album_Peak", ""},
};

// The header's attributes, each as one line with everything the file holds of it.
QStringList AttributeLines(const QString& path, const QString& leaveOut = QString())
{
    const QByteArray bytes = ReadFileBytes(path);
    TAsfHeader header;
    QStringList out;
    if (bytes.size() < 30 || !header.Parse(bytes.left(qsizetype(Bytes::LE64(bytes.constData() + 16)))))
        return out;
    for (const TAsfAttribute& a : header.Attributes())
        if (leaveOut.isEmpty() || a.Name.compare(leaveOut, Qt::CaseInsensitive) != 0)
            out << QStringLiteral("%1 place %2 stream %3 language %4 type %5 name %6 value %7")
                       .arg(a.Name)
                       .arg(a.Place)
                       .arg(a.Stream)
                       .arg(a.Language)
                       .arg(a.Type)
                       .arg(QString::fromLatin1(a.RawName.toHex()),
                            QString::fromLatin1(QCryptographicHash::hash(a.Value, QCryptographicHash::Sha1).toHex()));
    return out;
}

QByteArray AudioHash(const QString& path)
{
    const QByteArray bytes = ReadFileBytes(path);
    return HashRange(path, qint64(Bytes::LE64(bytes.constData() + 16)));
}

}   // namespace

TEST_F(WmaSong, EveryLaterFieldWrittenReadsTheSameInMutagenAndTagLib)
{
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    for (const TPeerRow& row : kPeerRows)
        song.*row.Member = QString::fromUtf8(row.Value);
    song.Track = QStringLiteral("3");
    song.TrackTotal = QStringLiteral("12");
    song.Disc = QStringLiteral("1/2");   // typed as a pair
    const QByteArray audio = AudioHash(FPath);
    const QByteArray pcm = DecodedPcmHash(FPath);
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();

    const QJsonObject all = MutagenAll(FPath);
    const QString props = TagLibProperties(FPath).StdOut;
    for (const TPeerRow& row : kPeerRows) {
        const QString value = QString::fromUtf8(row.Value);
        EXPECT_EQ(all.value(QString::fromLatin1(row.Attribute)).toArray(), QJsonArray({value})) << row.Attribute;
        if (*row.TagLib) {
            EXPECT_TRUE(props.contains(QString::fromLatin1(row.TagLib) + QLatin1Char('=') + value + QLatin1Char('\n')))
                << row.TagLib << "\n"
                << props.toStdString();
        }
    }
    EXPECT_EQ(all.value(QStringLiteral("WM/TrackNumber")).toArray(), QJsonArray({QStringLiteral("3/12")}));
    EXPECT_EQ(all.value(QStringLiteral("WM/PartOfSet")).toArray(), QJsonArray({QStringLiteral("1/2")}));
    EXPECT_TRUE(props.contains(QStringLiteral("TRACKNUMBER=3/12\n")) &&
                props.contains(QStringLiteral("DISCNUMBER=1/2\n")));
    // A flag, as the format has them.
    EXPECT_TRUE(
        AttributeLines(FPath).filter(QStringLiteral("WM/IsCompilation place 1 stream 0 language 0 type 2 ")).size() ==
        1);

    TSong back;
    ASSERT_TRUE(ReadSong(FPath, back));
    for (const TPeerRow& row : kPeerRows)
        EXPECT_EQ(back.*row.Member, QString::fromUtf8(row.Value)) << row.Attribute;
    EXPECT_EQ(back.Track + QLatin1Char('/') + back.TrackTotal, QStringLiteral("3/12"));
    EXPECT_EQ(back.Disc + QLatin1Char('/') + back.DiscTotal, QStringLiteral("1/2"));
    EXPECT_EQ(AudioHash(FPath), audio);
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);

    // Cleared fields leave no attribute behind.
    for (const TPeerRow& row : kPeerRows)
        (back.*row.Member).clear();
    back.TrackTotal.clear();
    back.Disc.clear();
    back.DiscTotal.clear();
    ASSERT_TRUE(WriteSong(FPath, back)) << LastWriteError().toStdString();
    const QJsonObject left = MutagenAll(FPath);
    for (const TPeerRow& row : kPeerRows)
        EXPECT_FALSE(left.contains(QString::fromLatin1(row.Attribute))) << row.Attribute;
    EXPECT_FALSE(left.contains(QStringLiteral("WM/PartOfSet")));
    EXPECT_EQ(left.value(QStringLiteral("WM/TrackNumber")).toArray(), QJsonArray({QStringLiteral("3")}));
}

TEST_F(WmaSong, FieldsWrittenByMutagenAndTagLibReadTheSame)
{
    const QString pristine = FDir.filePath(QStringLiteral("pristine.wma"));
    ASSERT_TRUE(QFile::copy(FPath, pristine));
    // mutagen: names in another case, several values, numbers and flags as numbers and flags.
    QJsonObject attributes;
    for (const TPeerRow& row : kPeerRows)
        attributes[QString::fromLatin1(row.Attribute).toUpper()] = QString::fromUtf8(row.Value);
    RunPython(QStringLiteral(R"(import sys, json
from mutagen.asf import ASF, ASFBoolAttribute, ASFDWordAttribute
f = ASF(sys.argv[1])
for k, v in json.loads(sys.argv[2]).items():
    f[k] = [ASFBoolAttribute(True)] if k == 'WM/ISCOMPILATION' else [v]
f['WM/ALBUMARTIST'] = ['Альбомный исполнитель', 'Second album artist']
f['WM/TrackNumber'] = [ASFDWordAttribute(4)]
f['WM/PartOfSet'] = ['2/3']
f.save()
)"),
              {FPath, QString::fromUtf8(QJsonDocument(attributes).toJson(QJsonDocument::Compact))});
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    for (const TPeerRow& row : kPeerRows)
        EXPECT_EQ(song.*row.Member, QString::fromUtf8(row.Value)) << row.Attribute;
    EXPECT_EQ(QStringList({song.Track, song.TrackTotal, song.Disc, song.DiscTotal}),
              QStringList({QStringLiteral("4"), QString(), QStringLiteral("2"), QStringLiteral("3")}));

    // A title edit keeps the number a number and every other value as it was.
    const QStringList before = AttributeLines(FPath, QStringLiteral("Title"));
    song.Title = QStringLiteral("New");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    EXPECT_EQ(AttributeLines(FPath, QStringLiteral("Title")), before);

    // TagLib: its property map; its original date goes to the year's attribute.
    QStringList sets{QStringLiteral("TRACKNUMBER=5/10"), QStringLiteral("DISCNUMBER=1/4"),
                     QStringLiteral("ORIGINALDATE=1999-12-31")};
    for (const TPeerRow& row : kPeerRows)
        if (*row.TagLib)
            sets << QString::fromLatin1(row.TagLib) + QLatin1Char('=') + QString::fromUtf8(row.Value);
    ASSERT_TRUE(QFile::remove(FPath) && QFile::copy(pristine, FPath));
    TagLibProperties(FPath, sets);
    ASSERT_TRUE(ReadSong(FPath, song));
    for (const TPeerRow& row : kPeerRows)
        if (*row.TagLib) {
            EXPECT_EQ(song.*row.Member, QString::fromUtf8(row.Value)) << row.TagLib;
        }
    EXPECT_EQ(song.OriginalDate, QStringLiteral("1999-12-31"));
    EXPECT_EQ(QStringList({song.Track, song.TrackTotal, song.Disc, song.DiscTotal}),
              QStringList({QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("4")}));
    // Changed, the date stays where the file keeps it.
    song.OriginalDate = QStringLiteral("2000-01-01");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(TagLibProperties(FPath).StdOut.contains(QStringLiteral("ORIGINALDATE=2000-01-01\n")));
}

TEST_F(WmaSong, UnusualAttributesStayByteEqualAfterATitleEdit)
{
    RunPython(QStringLiteral(R"(import sys, uuid
from mutagen.asf import ASF, ASFUnicodeAttribute, ASFBoolAttribute, ASFDWordAttribute, ASFQWordAttribute, ASFWordAttribute, ASFGUIDAttribute, ASFByteArrayAttribute
f = ASF(sys.argv[1])
S = ASFUnicodeAttribute
f['WM/AlbumArtist'] = ['Альбомный исполнитель']
f['WM/Genre'] = ['Rock', 'Jazz', 'Пост-рок']
f['WM/Composer'] = ['One', 'Two']
f['WM/IsCompilation'] = [ASFBoolAttribute(False)]
f['WM/TrackNumber'] = [ASFDWordAttribute(7)]
f['WM/PartOfSet'] = ['1/2']
f['WM/BeatsPerMinute'] = [ASFDWordAttribute(0)]
f['WM/SharedUserRating'] = [ASFDWordAttribute(99)]
f['WM/EncodingTime'] = [ASFQWordAttribute(130000000000000000)]
f['WM/Track'] = [ASFWordAttribute(6)]
f['WM/MediaClassPrimaryID'] = [ASFGUIDAttribute(uuid.UUID('d1607dbc-e323-4be2-86a1-48a42a28441e').bytes_le)]
f['WM/UniqueFileIdentifier'] = ['AMGa_id=R 1;AMGp_id=P 2']
f['WM/Picture'] = [ASFByteArrayAttribute(b'\x03\x05\x00\x00\x00i\x00m\x00a\x00g\x00e\x00/\x00j\x00p\x00e\x00g\x00\x00\x00\x00\x00\xff\xd8\xff')]
f['WM/Lyrics_Synchronised'] = [ASFByteArrayAttribute(b'\x02\x01\x00\x00\x00\x00\x00\x00')]
f['Имя атрибута'] = ['значение']
f['名前'] = ['値']
f['MusicBrainz/Artist Id'] = ['id one', 'id two']
f['MusicBrainz/Album Id'] = ['album id']
f['musicbrainz/track id'] = ['lower-case name']
f['REPLAYGAIN_TRACK_GAIN'] = ['-6.00 dB']
f['WM/OriginalReleaseYear'] = ['1999']
f['WM/OriginalReleaseTime'] = ['1999-01-01']
f['WM/Publisher'] = ['Label one', 'Label two']
f['WM/Mood'] = ['Весёлое']
f['WM/Conductor'] = [S('per stream', stream=1)]
f['WM/Language'] = [S('en', language=1)]
f['WM/Writer'] = [S('A' * 70000)]
f['Acoustid/Id'] = ['acoustid']
f['WM/ISRC'] = ['  spaces kept  ']
f['WM/CatalogNo'] = ['']
f['DISCOGS_RELEASE_ID'] = [ASFDWordAttribute(12345)]
f['WM/ArtistSortOrder'] = ['Sort']
f['WM/Year'] = ['2001']
f['WM/AlbumTitle'] = ['Album']
f['WM/AuthorURL'] = ['http://example.org/']
f['WM/EncodedBy'] = ['Encoder']
f['Description'] = ['Comment']
f.save()
)"),
              {FPath});
    const QStringList before = AttributeLines(FPath, QStringLiteral("Title"));
    ASSERT_GE(before.size(), 40);
    const QByteArray audio = AudioHash(FPath);
    TTagFields listed;
    ASSERT_TRUE(ReadTagFields(FPath, listed));

    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    EXPECT_EQ(song.MusicBrainzRecordingId, QStringLiteral("lower-case name"));
    EXPECT_EQ(song.OriginalDate, QStringLiteral("1999-01-01"));
    EXPECT_EQ(song.Compilation, QString());
    EXPECT_EQ(song.DiscogsReleaseId, QStringLiteral("12345"));
    song.Title = QStringLiteral("A new and much longer title than before");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    EXPECT_EQ(AttributeLines(FPath, QStringLiteral("Title")), before);
    EXPECT_EQ(AudioHash(FPath), audio);

    TTagFields again;
    ASSERT_TRUE(ReadTagFields(FPath, again));
    ASSERT_EQ(again.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(again[i].Name, listed[i].Name);
        if (listed[i].Name.compare(QStringLiteral("Title"), Qt::CaseInsensitive) != 0) {
            EXPECT_EQ(again[i].Value, listed[i].Value) << listed[i].Name.toStdString();
        }
    }
}

TEST_F(WmaSong, RawFieldsListAddChangeAndRemove)
{
    RunPython(QStringLiteral(R"(import sys
from mutagen.asf import ASF, ASFUnicodeAttribute, ASFBoolAttribute, ASFDWordAttribute, ASFQWordAttribute, ASFWordAttribute, ASFGUIDAttribute, ASFByteArrayAttribute
f = ASF(sys.argv[1])
f['WM/AlbumArtist'] = ['Band']
f['WM/TrackNumber'] = [ASFDWordAttribute(7)]
f['WM/IsCompilation'] = [ASFBoolAttribute(True)]
f['WM/Composer'] = ['One', 'Two']
f['WM/Picture'] = [ASFByteArrayAttribute(b'\x03\x05\x00\x00\x00\x00\x00\x00\x00\xff\xd8')]
f.save()
)"),
              {FPath});
    TTagFields fields;
    ASSERT_TRUE(ReadTagFields(FPath, fields));
    const auto values = [&](const QString& name) {
        QStringList out;
        for (const TTagField& f : fields)
            if (f.Name == name)
                out << f.Value;
        return out;
    };
    EXPECT_EQ(values(QStringLiteral("Title")), QStringList{QStringLiteral("Old Title")});
    EXPECT_EQ(values(QStringLiteral("WM/AlbumArtist")), QStringList{QStringLiteral("Band")});
    EXPECT_EQ(values(QStringLiteral("WM/TrackNumber")), QStringList{QStringLiteral("7")});
    EXPECT_EQ(values(QStringLiteral("WM/IsCompilation")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(values(QStringLiteral("WM/Composer")), QStringList({QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_TRUE(values(QStringLiteral("WM/Picture")).isEmpty());

    const QByteArray audio = AudioHash(FPath);
    const TTagFieldEdits edits = {
        {QStringLiteral("title"), {QStringLiteral("Новое")}},
        {QStringLiteral("WM/AlbumArtist"), {}},
        {QStringLiteral("WM/TrackNumber"), {QStringLiteral("8")}},
        {QStringLiteral("WM/IsCompilation"), {QStringLiteral("0")}},
        {QStringLiteral("WM/Composer"), {QStringLiteral("Только один")}},
        {QStringLiteral("WM/Mood"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("Свой атрибут"), {QStringLiteral("значение")}},
    };
    ASSERT_TRUE(WriteTagFields(FPath, edits)) << LastWriteError().toStdString();
    const QJsonObject all = MutagenAll(FPath);
    EXPECT_EQ(all.value(QStringLiteral("Title")).toArray(), QJsonArray({QStringLiteral("Новое")}));
    EXPECT_FALSE(all.contains(QStringLiteral("WM/AlbumArtist")));
    EXPECT_EQ(all.value(QStringLiteral("WM/TrackNumber")).toArray(), QJsonArray({QStringLiteral("8")}));
    EXPECT_EQ(all.value(QStringLiteral("WM/IsCompilation")).toArray(), QJsonArray({QStringLiteral("0")}));
    EXPECT_EQ(all.value(QStringLiteral("WM/Composer")).toArray(), QJsonArray({QStringLiteral("Только один")}));
    EXPECT_EQ(all.value(QStringLiteral("WM/Mood")).toArray(), QJsonArray({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(all.value(QStringLiteral("Свой атрибут")).toArray(), QJsonArray({QStringLiteral("значение")}));
    EXPECT_EQ(all.value(QStringLiteral("WM/Picture")).toArray().size(), 1);
    // Types as they were: the track a number, the flag a flag.
    const QStringList lines = AttributeLines(FPath);
    EXPECT_EQ(lines.filter(QStringLiteral("WM/TrackNumber place 1 stream 0 language 0 type 3 ")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("WM/IsCompilation place 1 stream 0 language 0 type 2 ")).size(), 1);
    EXPECT_EQ(FfprobeTags(FPath)[QStringLiteral("title")].toString(), QStringLiteral("Новое"));
    EXPECT_EQ(AudioHash(FPath), audio);

    // Refused, the file untouched: binary attributes, several titles, no name.
    const QByteArray bytes = ReadFileBytes(FPath);
    const TTagFieldEdit refused[] = {
        {QStringLiteral("WM/Picture"), {QStringLiteral("x")}},
        {QStringLiteral("Title"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral(" "), {QStringLiteral("x")}},
    };
    for (const TTagFieldEdit& e : refused) {
        EXPECT_FALSE(WriteTagFields(FPath, {{QStringLiteral("WM/Year"), {QStringLiteral("1999")}}, e}))
            << e.Name.toStdString();
        EXPECT_TRUE(LastWriteError().startsWith(e.Name)) << LastWriteError().toStdString();
        EXPECT_EQ(ReadFileBytes(FPath), bytes) << e.Name.toStdString();
    }
}

TEST_F(WmaSong, SecondValuesOfGenreAndComposerAreNoLongerOverwrittenByTheFirst)
{
    // Writers keep the first value in the Extended Content Description and the others in the Metadata Library;
    // a save wrote the first value over the second, which comes first in the header.
    RunPython(QStringLiteral("import sys\nfrom mutagen.asf import ASF\nf = ASF(sys.argv[1])\n"
                             "f['WM/Genre'] = ['Rock', 'Jazz']\nf['WM/Composer'] = ['One', 'Two']\nf.save()\n"),
              {FPath});
    TSong song;
    ASSERT_TRUE(ReadSong(FPath, song));
    EXPECT_EQ(song.Genre, QStringLiteral("Rock"));
    song.Title = QStringLiteral("New title");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();
    const QJsonObject all = MutagenAll(FPath);
    EXPECT_EQ(all.value(QStringLiteral("WM/Genre")).toArray(),
              QJsonArray({QStringLiteral("Rock"), QStringLiteral("Jazz")}));
    EXPECT_EQ(all.value(QStringLiteral("WM/Composer")).toArray(),
              QJsonArray({QStringLiteral("One"), QStringLiteral("Two")}));
}
