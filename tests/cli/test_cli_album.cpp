// lyrevane album against local servers answering as MusicBrainz, Discogs and a CDDB server: candidates as
// JSON, the disc of a multi-disc release, vinyl positions, the disc id of the given files, and the write
// into real files read back by mutagen (the command's function, called in-process).
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "online/MockHttpServer.h"
#include "online/QtTestApp.h"
#include "online/Web.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

using namespace testing_support;

int CmdAlbum(const QStringList& arguments);

namespace {

const QByteArray kMbSearch = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#" xmlns:ns2="http://musicbrainz.org/ns/ext#-2.0">
<release-list count="1" offset="0"><release id="mbid-1" ns2:score="100"><title>Двойной</title>
<artist-credit><name-credit><artist id="a"><name>Группа</name></artist></name-credit></artist-credit><date>2001-02-03</date>
</release></release-list></metadata>)X";

// A two-disc release in the shape of the service's answer to inc=recordings+artist-credits+labels+
// release-groups+media, with the ids written out where the tests compare them.
const QByteArray kMbRelease = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#"><release id="mbid-1"><title>Двойной</title>
<status id="4e304316-386d-3409-af2e-78857eec5cfe">Official</status><quality>normal</quality>
<artist-credit><name-credit><artist id="5b11f4ce-a62d-471e-81fc-a69a8278c7da" type="Group"><name>Группа</name><sort-name>Gruppa</sort-name></artist></name-credit></artist-credit>
<release-group id="0e4a6b2c-8d1f-4c3a-9b5e-7f6d2a1c3e4b" type="Album"><title>Двойной</title><first-release-date>1999-10-11</first-release-date><primary-type>Album</primary-type></release-group>
<date>2001-02-03</date><country>RU</country><barcode>4600000000001</barcode>
<label-info-list count="1"><label-info><catalog-number>MEL CD 60 001</catalog-number><label id="9b3c1e2a-5d4f-4e6a-8c7b-1a2b3c4d5e6f"><name>Мелодия</name></label></label-info></label-info-list>
<medium-list count="2">
<medium><position>1</position><format>CD</format><track-list count="2" offset="0">
 <track id="t1"><position>1</position><number>1</number><title>Первая</title><recording id="r1"><title>Первая</title><length>1000</length></recording></track>
 <track id="t2"><position>2</position><number>2</number><recording id="r2"><title>Вторая</title><length>1000</length></recording></track>
</track-list></medium>
<medium><position>2</position><format>CD</format><track-list count="2" offset="0">
 <track id="8f7e6d5c-4b3a-4291-8807-a6b5c4d3e2f1"><position>1</position><number>1</number><title>Третья</title><length>1000</length>
  <recording id="1a2b3c4d-5e6f-4a8b-9c0d-e1f2a3b4c5d6"><title>Третья</title><length>1000</length></recording></track>
 <track id="2e3f4a5b-6c7d-4e9f-a0b1-c2d3e4f5a6b7"><position>2</position><number>2</number><title>Четвёртая</title><length>1000</length>
  <artist-credit><name-credit><artist id="5b11f4ce-a62d-471e-81fc-a69a8278c7da"><name>Группа</name></artist></name-credit></artist-credit>
  <recording id="3c4d5e6f-7a8b-4c0d-9e1f-a2b3c4d5e6f7"><title>Четвёртая</title><length>1000</length></recording></track>
</track-list></medium>
</medium-list></release></metadata>)X";

const QByteArray kDiscogsRelease = R"X({"id": 5, "title": "Side By Side", "year": 1979, "genres": ["Jazz"],
 "artists": [{"name": "Trio (3)", "join": ""}], "formats": [{"name": "Vinyl", "qty": "1", "descriptions": ["LP"]}],
 "labels": [{"name": "Blue Label", "catno": "BL-1979", "entity_type": "1", "id": 77}],
 "tracklist": [{"position": "", "type_": "heading", "title": "Side A"},
               {"position": "A1", "type_": "track", "title": "Up", "duration": "3:00"},
               {"position": "", "type_": "heading", "title": "Side B"},
               {"position": "B1", "type_": "track", "title": "Down", "duration": "4:00"}]})X";

// Two releases found, the first of which the service no longer has.
const QByteArray kMbSearchWithGone = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#" xmlns:ns2="http://musicbrainz.org/ns/ext#-2.0">
<release-list count="2" offset="0"><release id="gone-1" ns2:score="100"><title>Пропавший</title></release>
<release id="mbid-1" ns2:score="90"><title>Двойной</title></release></release-list></metadata>)X";

const QByteArray kDiscogsSearchWithGone = R"X({"results": [
 {"id": 404, "title": "Nobody - Gone", "year": "1999", "uri": "/release/404"},
 {"id": 374278, "title": "Pink Floyd - Atom Heart Mother", "year": "1987", "uri": "/release/374278"}]})X";

// A capture of tests/online/answers.
QByteArray Captured(const QString& name) { return ReadFileBytes(QStringLiteral(LYREVANE_ANSWERS_DIR "/") + name); }

TMockAnswer Answer(const TMockRequest& r)
{
    const QString path = r.Path();
    if (path == QLatin1String("/ws/2/release/") &&
        r.Query(QStringLiteral("query")).contains(QStringLiteral("Пропавший")))
        return TMockAnswer::Ok(kMbSearchWithGone, "application/xml");
    if (path == QLatin1String("/ws/2/release/"))
        return TMockAnswer::Ok(kMbSearch, "application/xml");
    if (path == QLatin1String("/database/search"))
        return TMockAnswer::Ok(kDiscogsSearchWithGone, "application/json");
    for (const char* id : {"374278", "13835", "5984091"})
        if (path == QStringLiteral("/releases/") + QLatin1String(id))
            return TMockAnswer::Ok(Captured(QStringLiteral("discogs/release-%1.json").arg(QLatin1String(id))),
                                   "application/json");
    for (const char* id : {"9ce41d09-40e4-4d33-af0c-7fed1e558dba", "fe29e7f0-eb46-44ba-9348-694166f47885"})
        if (path == QStringLiteral("/ws/2/release/") + QLatin1String(id))
            return TMockAnswer::Ok(Captured(QStringLiteral("musicbrainz/release-%1.xml").arg(QLatin1String(id))),
                                   "application/xml");
    if (path == QLatin1String("/ws/2/release/mbid-1"))
        return TMockAnswer::Ok(kMbRelease, "application/xml");
    if (path == QLatin1String("/releases/5")) {
        if (r.Headers.value("authorization") != "Discogs token=tok")
            return TMockAnswer::Status_(401, "Unauthorized",
                                        R"X({"message": "You must authenticate to access this resource."})X");
        return TMockAnswer::Ok(kDiscogsRelease, "application/json");
    }
    if (path == QLatin1String("/cddb.cgi")) {
        const QString cmd = r.Query(QStringLiteral("cmd"));
        if (cmd.startsWith(QLatin1String("cddb+query+")))
            return TMockAnswer::Ok("211 Found inexact matches, list follows (until terminating `.')\r\n"
                                   "rock 11111111 Группа / Один\r\nmisc 22222222 Other / Two\r\n.\r\n",
                                   "text/plain");
        const QByteArray id = cmd.endsWith(QLatin1String("11111111")) ? "11111111" : "22222222";
        return TMockAnswer::Ok("210 rock " + id +
                                   " CD database entry follows\r\nDTITLE=Группа / Один\r\nDYEAR=1999\r\n"
                                   "DGENRE=Rock\r\nTTITLE0=Раз\r\nTTITLE1=Два\r\nTTITLE2=Три\r\n.\r\n",
                               "text/plain");
    }
    return TMockAnswer::Status_(404, "Not Found");
}

// Standard output (or with Stream STDERR_FILENO standard error) of Body, as the terminal would get it.
QByteArray CaptureStdout(const std::function<void()>& body, int stream = STDOUT_FILENO)
{
    fflush(stdout);
    fflush(stderr);
    char name[] = "/tmp/lyrevane-album-outXXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(stream);
    dup2(fd, stream);
    body();
    fflush(stdout);
    fflush(stderr);
    dup2(saved, stream);
    ::close(saved);
    ::close(fd);
    QByteArray out = ReadFileBytes(QString::fromLatin1(name));
    ::unlink(name);
    return out;
}

const char* const kReadTags = R"X(
import sys, json, mutagen
out = []
for p in sys.argv[1:]:
    f = mutagen.File(p, easy=True)
    out.append({k: (f.get(k) or [''])[0] for k in ('tracknumber', 'title', 'artist', 'album', 'date', 'genre')})
print(json.dumps(out))
)X";

QJsonArray MutagenTags(const QStringList& files)
{
    const TRunResult r = RunPython(QString::fromLatin1(kReadTags), files);
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).array();
}

// TagLib's property map of File, several values joined by CR LF, numbers split from their totals whichever form
// the format keeps ("TRACKNUMBER=1/2", or TRACKNUMBER and TRACKTOTAL or TOTALTRACKS).
QMap<QString, QString> PeerFields(const QString& file)
{
    QMap<QString, QString> map;
    for (const QString& line : TagLibProperties(file).StdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq);
        map[key] = map.contains(key) ? map[key] + QStringLiteral("\r\n") + line.mid(eq + 1) : line.mid(eq + 1);
    }
    const char* const numbers[][3] = {{"TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS"},
                                      {"DISCNUMBER", "DISCTOTAL", "TOTALDISCS"}};
    for (const auto& n : numbers) {
        const QString number = QString::fromLatin1(n[0]), total = QString::fromLatin1(n[1]);
        if (map.contains(QString::fromLatin1(n[2])))
            map[total] = map.take(QString::fromLatin1(n[2]));
        QString alone, after = map.value(total);
        SplitNumberAndTotal(map.value(number), alone, after);
        if (map.contains(number))
            map[number] = alone;
        if (!after.isEmpty())
            map[total] = after;
    }
    return map;
}

// What an album look-up writes, with TagLib's name of each field.
const struct {
    QString TSong::*Member;
    const char* PeerKey;
} kLookedUp[] = {
    {&TSong::Title, "TITLE"},
    {&TSong::Album, "ALBUM"},
    {&TSong::Track, "TRACKNUMBER"},
    {&TSong::TrackTotal, "TRACKTOTAL"},
    {&TSong::Disc, "DISCNUMBER"},
    {&TSong::DiscTotal, "DISCTOTAL"},
    {&TSong::Band, "ALBUMARTIST"},
    {&TSong::Publisher, "LABEL"},
    {&TSong::CatalogNumber, "CATALOGNUMBER"},
    {&TSong::OriginalDate, "ORIGINALDATE"},
    {&TSong::MusicBrainzReleaseId, "MUSICBRAINZ_ALBUMID"},
    {&TSong::MusicBrainzReleaseGroupId, "MUSICBRAINZ_RELEASEGROUPID"},
    {&TSong::MusicBrainzAlbumArtistId, "MUSICBRAINZ_ALBUMARTISTID"},
    {&TSong::MusicBrainzArtistId, "MUSICBRAINZ_ARTISTID"},
    {&TSong::MusicBrainzRecordingId, "MUSICBRAINZ_TRACKID"},
    {&TSong::MusicBrainzTrackId, "MUSICBRAINZ_RELEASETRACKID"},
    {&TSong::DiscogsReleaseId, "DISCOGS_RELEASE_ID"},
};

// Each expected field of File as this program and TagLib read it; fields the format has no place for yet are
// added to Unkept instead. An original date may come back as its year alone (ID3v2.3 keeps only that).
void ExpectFields(const QString& file, const TSong& expected, QStringList& unkept)
{
    SCOPED_TRACE(file.toStdString());
    TSong read;
    ASSERT_TRUE(ReadSong(file, read));
    const QMap<QString, QString> peer = PeerFields(file);
    for (const auto& f : kLookedUp) {
        const QString want = expected.*f.Member;
        if (want.isEmpty())
            continue;
        const QString name = QString::fromLatin1(FindSongField(f.Member)->Name);
        if (!SongFieldStored(file, f.Member)) {
            if (!unkept.contains(name))
                unkept << name;
            continue;
        }
        const QString year = f.Member == &TSong::OriginalDate ? want.left(4) : want;
        const QString ours = read.*f.Member, theirs = peer.value(QString::fromLatin1(f.PeerKey));
        EXPECT_TRUE(ours == want || ours == year) << name.toStdString() << ": " << ours.toStdString();
        EXPECT_TRUE(theirs == want || theirs == year) << f.PeerKey << ": " << theirs.toStdString();
    }
}

class CliAlbum : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHostSchedulers();
        InitSongFormats();
        SetRequestIntervalOverride(0);
        ASSERT_TRUE(FDir.isValid());
        TUndoSettings undo;
        undo.Folder = FDir.filePath(QStringLiteral("Undo"));
        SetUndoSettings(undo);
        SettingsIni().Clear();
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("MusicBrainzURL"), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("DiscogsURL"),
                                  FServer.BaseURL() + QLatin1Char('/'));
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("CddbURL"),
                                  FServer.BaseURL() + QStringLiteral("/cddb.cgi"));
    }
    QString File(const QString& name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
    TMockHttpServer FServer{Answer};
};

}   // namespace

TEST_F(CliAlbum, SearchPrintsCandidatesWithEveryDisc)
{
    int status = -1;
    const QByteArray out = CaptureStdout([&] {
        status = CmdAlbum({QStringLiteral("search"), QStringLiteral("--musicbrainz"), QStringLiteral("--album"),
                           QStringLiteral("Двойной"), QStringLiteral("--json")});
    });
    ASSERT_EQ(status, 0);
    const QJsonArray candidates = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(candidates.size(), 1) << out.toStdString();
    const QJsonObject c = candidates[0].toObject();
    EXPECT_EQ(c[QStringLiteral("Service")].toString(), QStringLiteral("MusicBrainz"));
    EXPECT_EQ(c[QStringLiteral("ID")].toString(), QStringLiteral("mbid-1"));
    EXPECT_EQ(c[QStringLiteral("Artist")].toString(), QStringLiteral("Группа"));
    EXPECT_EQ(c[QStringLiteral("Year")].toString(), QStringLiteral("2001"));
    const QJsonArray tracks = c[QStringLiteral("Tracks")].toArray();
    ASSERT_EQ(tracks.size(), 4);
    EXPECT_EQ(tracks[1].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Вторая"));
    EXPECT_EQ(tracks[2].toObject()[QStringLiteral("Disc")].toInt(), 2);
    EXPECT_EQ(tracks[0].toObject()[QStringLiteral("Duration")].toString(), QStringLiteral("0:01"));
}

// The second disc of a release gets the second disc's titles, not the first's.
TEST_F(CliAlbum, ApplyWritesTheChosenDiscIntoTheFilesInOrder)
{
    const QStringList files = {File(QStringLiteral("a.mp3")), File(QStringLiteral("b.flac"))};
    ASSERT_TRUE(MakeMp3(files[0]));
    ASSERT_TRUE(MakeFlac(files[1]));
    const QByteArray before = HashRange(files[0]);
    const QByteArray dry = CaptureStdout([&] {
        EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--musicbrainz"),
                                       QStringLiteral("mbid-1"), QStringLiteral("--disc"), QStringLiteral("2"),
                                       QStringLiteral("--dry-run")} +
                           files),
                  0);
    });
    EXPECT_TRUE(QString::fromUtf8(dry).contains(QStringLiteral("1. Третья / Группа"))) << dry.toStdString();
    EXPECT_EQ(HashRange(files[0]), before);

    EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--musicbrainz"), QStringLiteral("mbid-1"),
                                   QStringLiteral("--disc"), QStringLiteral("2")} +
                       files),
              0);
    const QJsonArray tags = MutagenTags(files);
    ASSERT_EQ(tags.size(), 2);
    const char* titles[] = {"Третья", "Четвёртая"};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject t = tags[i].toObject();
        EXPECT_EQ(t[QStringLiteral("title")].toString(), QString::fromUtf8(titles[i]));
        // The disc's track count goes along: in TRCK "N/M" of the MP3, in its own TRACKTOTAL of the FLAC.
        EXPECT_EQ(t[QStringLiteral("tracknumber")].toString(), i == 0 ? QStringLiteral("1/2") : QStringLiteral("2"));
        EXPECT_EQ(t[QStringLiteral("album")].toString(), QStringLiteral("Двойной"));
        EXPECT_EQ(t[QStringLiteral("artist")].toString(), QStringLiteral("Группа"));
        EXPECT_EQ(t[QStringLiteral("date")].toString(), QStringLiteral("2001"));
    }
    const QVector<TUndoBatchInfo> batches = ListUndoBatches();
    ASSERT_FALSE(batches.isEmpty());
    EXPECT_EQ(batches[0].Operation, QStringLiteral("Альбом из интернета"));
    EXPECT_EQ(batches[0].Files, 2);
}

// The second disc of a two-disc release gives each of its files the disc number and total, the track total of
// that disc, the album artist, label, catalogue number, original date and the answer's own ids, as this program
// and TagLib read them back; the files' other fields and their audio stay.
TEST_F(CliAlbum, ApplyWritesDiscTotalsAlbumArtistLabelAndTheAnswersIds)
{
    const QStringList files = {File(QStringLiteral("a.mp3")), File(QStringLiteral("b.flac"))};
    ASSERT_TRUE(MakeMp3(files[0]));
    ASSERT_TRUE(MakeFlac(files[1]));
    TSong own;
    own.Comment = QStringLiteral("своё");
    own.MusicBrainzDiscId = QStringLiteral("I5l9cCSFccLKFEKS.7wqSZAorPU-");
    for (const QString& f : files)
        ASSERT_TRUE(WriteSong(f, own)) << LastWriteError().toStdString();
    const QByteArray audio[] = {DecodedPcmHash(files[0]), DecodedPcmHash(files[1])};
    ASSERT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--musicbrainz"), QStringLiteral("mbid-1"),
                                   QStringLiteral("--disc"), QStringLiteral("2")} +
                       files),
              0);
    EXPECT_EQ(FServer.Requests.at(0).Query(QStringLiteral("inc")),
              QStringLiteral("recordings+artist-credits+labels+release-groups+media"));

    const struct {
        const char *Title, *Track, *Recording;
    } disc2[] = {{"Третья", "8f7e6d5c-4b3a-4291-8807-a6b5c4d3e2f1", "1a2b3c4d-5e6f-4a8b-9c0d-e1f2a3b4c5d6"},
                 {"Четвёртая", "2e3f4a5b-6c7d-4e9f-a0b1-c2d3e4f5a6b7", "3c4d5e6f-7a8b-4c0d-9e1f-a2b3c4d5e6f7"}};
    QStringList unkept;
    for (int i = 0; i < 2; ++i) {
        TSong expected;
        expected.Title = QString::fromUtf8(disc2[i].Title);
        expected.Album = QStringLiteral("Двойной");
        expected.Track = QString::number(i + 1);
        expected.TrackTotal = QStringLiteral("2");
        expected.Disc = QStringLiteral("2");
        expected.DiscTotal = QStringLiteral("2");
        expected.Band = QStringLiteral("Группа");
        expected.Publisher = QStringLiteral("Мелодия");
        expected.CatalogNumber = QStringLiteral("MEL CD 60 001");
        expected.OriginalDate = QStringLiteral("1999-10-11");
        expected.MusicBrainzReleaseId = QStringLiteral("mbid-1");
        expected.MusicBrainzReleaseGroupId = QStringLiteral("0e4a6b2c-8d1f-4c3a-9b5e-7f6d2a1c3e4b");
        expected.MusicBrainzAlbumArtistId = QStringLiteral("5b11f4ce-a62d-471e-81fc-a69a8278c7da");
        expected.MusicBrainzArtistId = expected.MusicBrainzAlbumArtistId;
        expected.MusicBrainzRecordingId = QString::fromLatin1(disc2[i].Recording);
        expected.MusicBrainzTrackId = QString::fromLatin1(disc2[i].Track);
        ExpectFields(files[i], expected, unkept);
        TSong read;
        ASSERT_TRUE(ReadSong(files[i], read));
        EXPECT_EQ(read.Comment, own.Comment);
        if (SongFieldStored(files[i], &TSong::MusicBrainzDiscId)) {
            EXPECT_EQ(read.MusicBrainzDiscId, own.MusicBrainzDiscId);
        }
        EXPECT_EQ(DecodedPcmHash(files[i]), audio[i]);
    }
    if (!unkept.isEmpty())
        GTEST_SKIP() << "MP3 or FLAC keeps no " << unkept.join(QStringLiteral(", ")).toStdString() << " yet";
}

TEST_F(CliAlbum, ApplyNumbersVinylSidesAndNeedsTheToken)
{
    const QStringList files = {File(QStringLiteral("a.mp3")), File(QStringLiteral("b.mp3"))};
    ASSERT_TRUE(MakeMp3(files[0]));
    ASSERT_TRUE(MakeMp3(files[1]));
    qunsetenv("LYREVANE_DISCOGS_TOKEN");
    EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--discogs"), QStringLiteral("5")} + files),
              1);
    qputenv("LYREVANE_DISCOGS_TOKEN", "tok");
    EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--discogs"), QStringLiteral("5")} + files),
              0);
    qunsetenv("LYREVANE_DISCOGS_TOKEN");
    const QJsonArray tags = MutagenTags(files);
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Up"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Down"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("tracknumber")].toString(), QStringLiteral("2/2"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("artist")].toString(), QStringLiteral("Trio"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("genre")].toString(), QStringLiteral("Jazz"));
}

// A Discogs release gives its id, label and catalogue number; a single LP is disc 1 of 1.
TEST_F(CliAlbum, ApplyWritesTheDiscogsReleaseIdAndLabel)
{
    const QStringList files = {File(QStringLiteral("a.flac")), File(QStringLiteral("b.mp3"))};
    ASSERT_TRUE(MakeFlac(files[0]));
    ASSERT_TRUE(MakeMp3(files[1]));
    qputenv("LYREVANE_DISCOGS_TOKEN", "tok");
    const int status =
        CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--discogs"), QStringLiteral("5")} + files);
    qunsetenv("LYREVANE_DISCOGS_TOKEN");
    ASSERT_EQ(status, 0);
    QStringList unkept;
    for (int i = 0; i < 2; ++i) {
        TSong expected;
        expected.Title = i == 0 ? QStringLiteral("Up") : QStringLiteral("Down");
        expected.Album = QStringLiteral("Side By Side");
        expected.Track = QString::number(i + 1);
        expected.TrackTotal = QStringLiteral("2");
        expected.Disc = QStringLiteral("1");
        expected.DiscTotal = QStringLiteral("1");
        expected.Band = QStringLiteral("Trio");
        expected.Publisher = QStringLiteral("Blue Label");
        expected.CatalogNumber = QStringLiteral("BL-1979");
        expected.DiscogsReleaseId = QStringLiteral("5");
        ExpectFields(files[i], expected, unkept);
    }
    if (!unkept.isEmpty())
        GTEST_SKIP() << "FLAC or MP3 keeps no " << unkept.join(QStringLiteral(", ")).toStdString() << " yet";
}

TEST_F(CliAlbum, CddbSearchUsesTheFilesDiscAndTheUsersEmail)
{
    const QStringList files = {File(QStringLiteral("1.mp3")), File(QStringLiteral("2.mp3")),
                               File(QStringLiteral("3.mp3"))};
    for (const QString& f : files)
        ASSERT_TRUE(MakeMp3(f));
    // Without an e-mail the server is not asked.
    EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("search"), QStringLiteral("--cddb")} + files), 2);
    EXPECT_TRUE(FServer.Requests.empty());

    SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("CddbEmail"), QStringLiteral("me@example.org"));
    int status = -1;
    const QByteArray out = CaptureStdout([&] {
        status =
            CmdAlbum(QStringList{QStringLiteral("search"), QStringLiteral("--cddb"), QStringLiteral("--json")} + files);
    });
    ASSERT_EQ(status, 0);
    const QJsonArray candidates = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(candidates.size(), 2) << out.toStdString();
    EXPECT_EQ(candidates[0].toObject()[QStringLiteral("ID")].toString(), QStringLiteral("rock/11111111"));
    EXPECT_EQ(candidates[0].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Один"));
    EXPECT_EQ(candidates[0].toObject()[QStringLiteral("Tracks")].toArray().size(), 3);
    const QString query = FServer.Requests.at(0).Query(QStringLiteral("cmd"));
    // Three tracks starting at 2 seconds.
    EXPECT_TRUE(query.startsWith(QLatin1String("cddb+query+"))) << query.toStdString();
    EXPECT_TRUE(query.contains(QLatin1String("+3+150+"))) << query.toStdString();
    // One second each, without lame's delay and padding: the offsets of a real disc of these songs.
    EXPECT_TRUE(query.contains(QLatin1String("+3+150+225+300+"))) << query.toStdString();
    EXPECT_EQ(FServer.Requests.at(0).Query(QStringLiteral("hello")),
              QStringLiteral("me+example.org+LyrevaneTagger+1.0.6"));

    ASSERT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--cddb"), QStringLiteral("rock/11111111")} +
                       files),
              0);
    const QJsonArray tags = MutagenTags(files);
    EXPECT_EQ(tags[2].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Три"));
    EXPECT_EQ(tags[2].toObject()[QStringLiteral("album")].toString(), QStringLiteral("Один"));
    EXPECT_EQ(tags[2].toObject()[QStringLiteral("date")].toString(), QStringLiteral("1999"));
}

TEST_F(CliAlbum, UsageErrors)
{
    EXPECT_EQ(CmdAlbum({}), 2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("search"), QStringLiteral("--album"), QStringLiteral("x")}), 2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("search"), QStringLiteral("--musicbrainz"), QStringLiteral("--discogs"),
                        QStringLiteral("--album"), QStringLiteral("x")}),
              2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("apply"), QStringLiteral("--musicbrainz"), QStringLiteral("x")}), 2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("apply"), QStringLiteral("--cddb"), QStringLiteral("nodisc"),
                        QStringLiteral("f.mp3")}),
              2);
    EXPECT_TRUE(FServer.Requests.empty());
}

namespace {

// N copies of one short MP3 with tags of its own, for a dry run to lay a release over.
QStringList OwnSongs(const QString& folder, int n)
{
    QStringList files;
    const QString first = folder + QStringLiteral("/00.mp3");
    EXPECT_TRUE(MakeMp3(first));
    TSong own;
    own.Title = QStringLiteral("own title");
    own.Comment = QStringLiteral("своё");
    own.Year = QStringLiteral("1900");
    EXPECT_TRUE(WriteSong(first, own));
    for (int i = 1; i <= n; ++i) {
        files << folder + QStringLiteral("/%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(QFile::copy(first, files.last()));
    }
    return files;
}

}   // namespace

// The dry run's JSON gives each file every field it would hold; captured releases whose index tracks and
// lettered parts used to shift the titles give each file its own track, and nothing is written.
TEST_F(CliAlbum, DryRunJsonOfCapturedReleasesGivesEveryFieldOfEachFile)
{
    const struct {
        const char* Id;
        const char* Disc;
        int Files;
        int Check;   // 1-based file to compare whole
        QMap<QString, QString> Fields;
    } cases[] = {
        {"374278",
         "1",
         5,
         5,
         {{"Track", "5"},
          {"tracktotal", "5"},
          {"disc", "1"},
          {"disctotal", "1"},
          {"Title", "Alan's Psychedelic Breakfast"},
          {"Artist", "Pink Floyd"},
          {"Album", "Atom Heart Mother"},
          {"Year", "1987"},
          {"Genre", "Rock"},
          {"Band", "Pink Floyd"},
          {"Publisher", "EMI"},
          {"catalognumber", "CDP 7 46381 2"},
          {"discogs_releaseid", "374278"},
          {"Comment", "своё"},
          {"musicbrainz_albumid", ""}}},
        {"13835",
         "2",
         17,
         13,
         {{"Track", "13"},
          {"tracktotal", "17"},
          {"disc", "2"},
          {"disctotal", "2"},
          {"Title", "Air 2000 (Oliver Lieb Remix)"},
          {"Artist", "Albion"},
          {"Album", "Trance Nation Four"},
          {"Year", "2000"},
          {"Genre", "Electronic"},
          {"Band", "Ferry Corsten / System F"},
          {"Publisher", "Ministry Of Sound"},
          {"catalognumber", "TNCD4"},
          {"discogs_releaseid", "13835"}}},
        {"5984091",
         "1",
         5,
         4,
         {{"Track", "4"},
          {"tracktotal", "5"},
          {"Title", "IV. All' Italiana: Vivace"},
          {"Year", "1989"},
          {"catalognumber", "CD-80207"},
          {"Publisher", "Telarc"}}},
    };
    qputenv("LYREVANE_DISCOGS_TOKEN", "tok");
    for (const auto& c : cases) {
        QTemporaryDir folder;
        const QStringList files = OwnSongs(folder.path(), c.Files);
        const QByteArray before = ReadFileBytes(files[c.Check - 1]);
        int status = -1;
        const QByteArray out = CaptureStdout([&] {
            status =
                CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--discogs"), QString::fromLatin1(c.Id),
                                     QStringLiteral("--disc"), QString::fromLatin1(c.Disc), QStringLiteral("--dry-run"),
                                     QStringLiteral("--json")} +
                         files);
        });
        EXPECT_EQ(status, 0) << c.Id;
        const QJsonArray planned = QJsonDocument::fromJson(out).array();
        ASSERT_EQ(planned.size(), c.Files) << c.Id << out.toStdString();
        const QJsonObject file = planned[c.Check - 1].toObject();
        EXPECT_EQ(file[QStringLiteral("File")].toString(), files[c.Check - 1]);
        const QJsonObject fields = file[QStringLiteral("Fields")].toObject();
        for (auto it = c.Fields.begin(); it != c.Fields.end(); ++it)
            EXPECT_EQ(fields[it.key()].toString(), it.value()) << c.Id << " " << it.key().toStdString();
        const QJsonArray changed = file[QStringLiteral("Changed")].toArray();
        EXPECT_TRUE(changed.contains(QStringLiteral("Title"))) << c.Id;
        EXPECT_FALSE(changed.contains(QStringLiteral("Comment"))) << c.Id;
        // One title per file, in the release's order.
        QStringList titles;
        for (const QJsonValue v : planned)
            titles << v.toObject()[QStringLiteral("Fields")].toObject()[QStringLiteral("Title")].toString();
        EXPECT_EQ(titles.removeDuplicates(), 0) << c.Id;
        EXPECT_EQ(ReadFileBytes(files[c.Check - 1]), before) << c.Id;
    }
    qunsetenv("LYREVANE_DISCOGS_TOKEN");
    EXPECT_EQ(CmdAlbum({QStringLiteral("apply"), QStringLiteral("--discogs"), QStringLiteral("374278"),
                        QStringLiteral("--json"), File(QStringLiteral("x.mp3"))}),
              2);
}

// One release the service no longer has is named; the others found are still listed, and the command
// says it did not get everything.
TEST_F(CliAlbum, SearchKeepsTheReleasesThatWereReadWhenOneLookupFails)
{
    int status = -1;
    QByteArray errors;
    const QByteArray out = CaptureStdout([&] {
        errors = CaptureStdout(
            [&] {
                status = CmdAlbum({QStringLiteral("search"), QStringLiteral("--musicbrainz"), QStringLiteral("--album"),
                                   QStringLiteral("Пропавший"), QStringLiteral("--json")});
            },
            STDERR_FILENO);
    });
    EXPECT_EQ(status, 1);
    QJsonArray found = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(found.size(), 1) << out.toStdString();
    EXPECT_EQ(found[0].toObject()[QStringLiteral("ID")].toString(), QStringLiteral("mbid-1"));
    EXPECT_TRUE(errors.contains("gone-1")) << errors.toStdString();

    qputenv("LYREVANE_DISCOGS_TOKEN", "tok");
    const QByteArray discogs = CaptureStdout([&] {
        errors = CaptureStdout(
            [&] {
                status = CmdAlbum({QStringLiteral("search"), QStringLiteral("--discogs"), QStringLiteral("--album"),
                                   QStringLiteral("Atom"), QStringLiteral("--json")});
            },
            STDERR_FILENO);
    });
    qunsetenv("LYREVANE_DISCOGS_TOKEN");
    EXPECT_EQ(status, 1);
    found = QJsonDocument::fromJson(discogs).array();
    ASSERT_EQ(found.size(), 1) << discogs.toStdString();
    EXPECT_EQ(found[0].toObject()[QStringLiteral("Tracks")].toArray().size(), 5);
    EXPECT_TRUE(errors.contains("404")) << errors.toStdString();
}

// A disc of data tracks only is no disc of audio, and the command says so instead of "no disc 1".
TEST_F(CliAlbum, ApplyToADiscOfDataTracksSaysItHoldsNoAudio)
{
    const QString file = File(QStringLiteral("a.mp3"));
    ASSERT_TRUE(MakeMp3(file));
    int status = -1;
    const QByteArray errors = CaptureStdout(
        [&] {
            status = CmdAlbum({QStringLiteral("apply"), QStringLiteral("--musicbrainz"),
                               QStringLiteral("9ce41d09-40e4-4d33-af0c-7fed1e558dba"), file});
        },
        STDERR_FILENO);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(errors.contains("only data tracks (198)")) << errors.toStdString();
    // The three discs of a release are read as the service lists them.
    const QByteArray out = CaptureStdout([&] {
        status = CmdAlbum({QStringLiteral("apply"), QStringLiteral("--musicbrainz"),
                           QStringLiteral("fe29e7f0-eb46-44ba-9348-694166f47885"), QStringLiteral("--disc"),
                           QStringLiteral("3"), QStringLiteral("--dry-run"), QStringLiteral("--json"), file});
    });
    EXPECT_EQ(status, 0);
    const QJsonObject fields =
        QJsonDocument::fromJson(out).array().at(0).toObject()[QStringLiteral("Fields")].toObject();
    EXPECT_EQ(fields[QStringLiteral("Title")].toString(), QStringLiteral("[intro]"));
    EXPECT_EQ(fields[QStringLiteral("disc")].toString(), QStringLiteral("3"));
    EXPECT_EQ(fields[QStringLiteral("disctotal")].toString(), QStringLiteral("3"));
    EXPECT_EQ(fields[QStringLiteral("tracktotal")].toString(), QStringLiteral("19"));
    EXPECT_EQ(fields[QStringLiteral("musicbrainz_albumid")].toString(),
              QStringLiteral("fe29e7f0-eb46-44ba-9348-694166f47885"));
}

// The second CDDB record unreadable dropped the good first one: the records read are printed, the one that
// failed is named on standard error and the exit status says the search was not whole.
TEST_F(CliAlbum, CddbUnreadableSecondRecordKeepsTheFirst)
{
    TMockHttpServer cddb([](const TMockRequest& r) {
        const QString cmd = r.Query(QStringLiteral("cmd"));
        if (cmd.startsWith(QLatin1String("cddb+query+")))
            return TMockAnswer::Ok("211 Found inexact matches, list follows (until terminating `.')\r\n"
                                   "rock 11111111 Good / One\r\nmisc 22222222 Bad / Two\r\n.\r\n",
                                   "text/plain");
        if (cmd.endsWith(QLatin1String("22222222")))
            return TMockAnswer::Status_(500, "Internal Server Error");
        return TMockAnswer::Ok("210 rock 11111111 CD database entry follows\r\nDTITLE=Good / One\r\nTTITLE0=A\r\n.\r\n",
                               "text/plain");
    });
    SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("CddbURL"), cddb.BaseURL());
    SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("CddbEmail"), QStringLiteral("me@example.org"));
    const QString file = File(QStringLiteral("1.mp3"));
    ASSERT_TRUE(MakeMp3(file));
    int status = -1;
    QByteArray out;
    const QByteArray err = CaptureStdout(
        [&] {
            out = CaptureStdout([&] {
                status = CmdAlbum({QStringLiteral("search"), QStringLiteral("--cddb"), QStringLiteral("--json"), file});
            });
        },
        STDERR_FILENO);
    EXPECT_EQ(status, 1);
    const QJsonArray candidates = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(candidates.size(), 1) << out.toStdString();
    EXPECT_EQ(candidates[0].toObject()[QStringLiteral("ID")].toString(), QStringLiteral("rock/11111111"));
    EXPECT_TRUE(err.contains("misc/22222222: HTTP 500")) << err.toStdString();
}
