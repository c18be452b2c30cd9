// The album services against a local server answering in their own formats: MusicBrainz XML (scores,
// several media, tracks without titles), Discogs JSON (headings, vinyl positions, index tracks, null
// years, the token), CDDB (disc ids, 200/211/202 answers, records with continued lines).
#include "online/Discogs.h"
#include "online/FreeDB.h"
#include "online/Keyring.h"
#include "online/MusicBrainz.h"
#include "online/MockHttpServer.h"
#include "online/QtTestApp.h"
#include "metadata/SongFields.h"
#include "support/TestSupport.h"

#include <functional>

using namespace testing_support;

namespace {

const QByteArray kMbSearch = R"J(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<metadata created="2024-01-01T00:00:00.000Z" xmlns="http://musicbrainz.org/ns/mmd-2.0#" xmlns:ns2="http://musicbrainz.org/ns/ext#-2.0">
<release-list count="3" offset="0">
 <release id="aaaaaaaa-0000-0000-0000-000000000001" ns2:score="100">
  <title>Группа крови</title><status>Official</status>
  <artist-credit><name-credit><artist id="x1"><name>Кино</name><sort-name>Kino</sort-name></artist></name-credit></artist-credit>
  <date>1988</date><country>SU</country><barcode>4600317000000</barcode>
  <label-info-list><label-info><catalog-number>C60 27409 008</catalog-number><label id="l1"><name>Мелодия</name></label></label-info></label-info-list>
  <medium-list count="1"><track-count>11</track-count><medium><format>Vinyl</format><disc-list count="0"/><track-list count="11"/></medium></medium-list>
 </release>
 <release id="aaaaaaaa-0000-0000-0000-000000000002" ns2:score="90">
  <title>Blood Type</title>
  <artist-credit><name-credit joinphrase=" &amp; "><artist id="x1"><name>Kino</name></artist></name-credit><name-credit><name>Guests</name><artist id="x2"><name>Various</name></artist></name-credit></artist-credit>
 </release>
 <release id="aaaaaaaa-0000-0000-0000-000000000003"><title>No score</title></release>
</release-list></metadata>)J";

// Two media; disc 1 track 2 has no title of its own, disc 2 track 1 credits a guest.
const QByteArray kMbRelease = R"J(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#">
<release id="bbbbbbbb-0000-0000-0000-000000000001">
 <title>Double Album</title><date>1997-05-21</date><country>GB</country>
 <artist-credit><name-credit><artist id="a"><name>Band</name></artist></name-credit></artist-credit>
 <release-group id="rg-1" type="Album"><title>Double Album</title><first-release-date>1996-11-02</first-release-date></release-group>
 <label-info-list count="1"><label-info><catalog-number>LBL 001</catalog-number><label id="l"><name>Label</name></label></label-info></label-info-list>
 <medium-list count="2">
  <medium><position>1</position><format>CD</format><track-list count="2" offset="0">
   <track id="t1"><position>1</position><number>1</number><title>Opening</title><length>245000</length>
    <recording id="r1"><title>Opening (recording)</title><length>245100</length></recording></track>
   <track id="t2"><position>2</position><number>2</number><length>61000</length>
    <recording id="r2"><title>Untitled Interlude</title>
     <artist-credit><name-credit><artist id="b"><name>Band</name></artist></name-credit></artist-credit></recording></track>
  </track-list></medium>
  <medium><position>2</position><format>CD</format><title>Bonus</title><track-list count="1" offset="0">
   <track id="t3"><position>1</position><number>1</number><title>Encore</title>
    <artist-credit><name-credit joinphrase=" feat. "><artist id="a"><name>Band</name></artist></name-credit><name-credit><artist id="g"><name>Guest</name></artist></name-credit></artist-credit>
    <recording id="r3"><title>Encore</title><length>180000</length></recording></track>
  </track-list></medium>
 </medium-list>
</release></metadata>)J";

TMusicBrainz QuickMusicBrainz(const QString& base)
{
    TMusicBrainz mb(base);
    mb.Options.MinIntervalMs = 0;
    mb.Options.RetryBaseMs = 20;
    return mb;
}

}   // namespace

TEST(MusicBrainz, SearchReadsScoresArtistsAndCyrillic)
{
    ResetHostSchedulers();
    TMockHttpServer server([](const TMockRequest&) {
        return TMockAnswer::Ok(kMbSearch, "application/xml; charset=UTF-8");
    });
    TMusicBrainz mb = QuickMusicBrainz(server.BaseURL());
    QVector<TAlbumRelease> releases;
    QString error;
    ASSERT_TRUE(mb.Search(QStringLiteral("Группа крови"), QStringLiteral("Кино"), releases, &error))
        << error.toStdString();
    ASSERT_EQ(releases.size(), 3);
    EXPECT_EQ(releases[0].Title, QStringLiteral("Группа крови"));
    EXPECT_EQ(releases[0].Artist, QStringLiteral("Кино"));
    EXPECT_EQ(releases[0].Score, 100);
    EXPECT_EQ(releases[0].Label, QStringLiteral("Мелодия"));
    EXPECT_EQ(releases[0].Year(), QStringLiteral("1988"));
    // The credited name stands before the artist's own, with the join phrase.
    EXPECT_EQ(releases[1].Artist, QStringLiteral("Kino & Guests"));
    EXPECT_EQ(releases[2].Score, -1);
    EXPECT_TRUE(releases[2].Date.isEmpty());

    ASSERT_EQ(server.Requests.size(), 1u);
    const TMockRequest& r = server.Requests[0];
    EXPECT_EQ(r.Path(), QStringLiteral("/ws/2/release/"));
    EXPECT_EQ(r.Query(QStringLiteral("query")), QStringLiteral("release:\"Группа крови\" AND artist:\"Кино\""));
    EXPECT_TRUE(r.Target.contains("release%3A%22%D0%93%D1%80%D1%83%D0%BF%D0%BF%D0%B0%20"));
    EXPECT_TRUE(r.Headers.value("user-agent").startsWith("LyrevaneTagger/"));
}

TEST(MusicBrainz, ReleaseKeepsEveryMediumAndFallsBackToRecordingTitles)
{
    ResetHostSchedulers();
    TMockHttpServer server([](const TMockRequest&) { return TMockAnswer::Ok(kMbRelease, "application/xml"); });
    TMusicBrainz mb = QuickMusicBrainz(server.BaseURL());
    TAlbumRelease release;
    QString error;
    ASSERT_TRUE(mb.LookupRelease(QStringLiteral("bbbbbbbb-0000-0000-0000-000000000001"), release, &error))
        << error.toStdString();
    EXPECT_EQ(server.Requests[0].Path(), QStringLiteral("/ws/2/release/bbbbbbbb-0000-0000-0000-000000000001"));
    EXPECT_EQ(server.Requests[0].Query(QStringLiteral("inc")),
              QStringLiteral("recordings+artist-credits+labels+release-groups+media"));
    ASSERT_EQ(release.Media.size(), 2);
    EXPECT_EQ(release.TrackCount(), 3);
    const QVector<TAlbumTrack> disc1 = release.Tracks(1);
    ASSERT_EQ(disc1.size(), 2);
    EXPECT_EQ(disc1[0].Title, QStringLiteral("Opening"));
    EXPECT_EQ(disc1[0].Duration, QStringLiteral("4:05"));
    EXPECT_EQ(disc1[1].Title, QStringLiteral("Untitled Interlude"));
    EXPECT_EQ(disc1[1].Artist, QStringLiteral("Band"));
    const QVector<TAlbumTrack> disc2 = release.Tracks(2);
    ASSERT_EQ(disc2.size(), 1);
    EXPECT_EQ(disc2[0].Disc, 2);
    EXPECT_EQ(disc2[0].Title, QStringLiteral("Encore"));
    EXPECT_EQ(disc2[0].Artist, QStringLiteral("Band feat. Guest"));
    EXPECT_EQ(disc2[0].Duration, QStringLiteral("3:00"));
    EXPECT_EQ(release.Year(), QStringLiteral("1997"));
    EXPECT_EQ(release.Url, QStringLiteral("https://") + ExtractUrlHost(server.BaseURL()) +
                               QStringLiteral("/release/bbbbbbbb-0000-0000-0000-000000000001"));
}

// The release's ids, label, catalogue number, original date and disc total, each track's ids and the track
// total of its own medium; a song gets them all, and what the answer does not give stays as the song had it.
TEST(MusicBrainz, ReleaseGivesIdsTotalsLabelAndOriginalDateToEachSong)
{
    TAlbumRelease release;
    QString error;
    ASSERT_TRUE(TMusicBrainz::ParseRelease(kMbRelease, release, &error)) << error.toStdString();
    EXPECT_EQ(release.ReleaseGroupID, QStringLiteral("rg-1"));
    EXPECT_EQ(release.OriginalDate, QStringLiteral("1996-11-02"));
    EXPECT_EQ(release.CatalogNumber, QStringLiteral("LBL 001"));
    EXPECT_EQ(release.ArtistID, QStringLiteral("a"));
    EXPECT_EQ(release.DiscTotal, 2);

    TSong mine;
    mine.Title = QStringLiteral("old");
    mine.ISRC = QStringLiteral("GBAYE9700001");
    mine.MusicBrainzDiscId = QStringLiteral("disc-id");
    const TAlbumFields album = AlbumFieldsOf(release);
    const struct {
        int Disc, Index;
        const char *Track, *TrackTotal, *Recording, *TrackID, *ArtistID;
    } cases[] = {{1, 0, "1", "2", "r1", "t1", "a"},
                 // The recording's credit stands for a track without its own.
                 {1, 1, "2", "2", "r2", "t2", "b"},
                 // Several credited artists: CR LF between their ids.
                 {2, 0, "1", "1", "r3", "t3", "a\r\ng"}};
    for (const auto& c : cases) {
        const TSong song = SongWithTrack(mine, release.Tracks(c.Disc).at(c.Index), album);
        SCOPED_TRACE(song.Title.toStdString());
        EXPECT_EQ(song.Track, QString::fromLatin1(c.Track));
        EXPECT_EQ(song.TrackTotal, QString::fromLatin1(c.TrackTotal));
        EXPECT_EQ(song.Disc, QString::number(c.Disc));
        EXPECT_EQ(song.DiscTotal, QStringLiteral("2"));
        EXPECT_EQ(song.Band, QStringLiteral("Band"));
        EXPECT_EQ(song.Publisher, QStringLiteral("Label"));
        EXPECT_EQ(song.CatalogNumber, QStringLiteral("LBL 001"));
        EXPECT_EQ(song.OriginalDate, QStringLiteral("1996-11-02"));
        EXPECT_EQ(song.MusicBrainzReleaseId, QStringLiteral("bbbbbbbb-0000-0000-0000-000000000001"));
        EXPECT_EQ(song.MusicBrainzReleaseGroupId, QStringLiteral("rg-1"));
        EXPECT_EQ(song.MusicBrainzAlbumArtistId, QStringLiteral("a"));
        EXPECT_EQ(song.MusicBrainzRecordingId, QString::fromLatin1(c.Recording));
        EXPECT_EQ(song.MusicBrainzTrackId, QString::fromLatin1(c.TrackID));
        EXPECT_EQ(song.MusicBrainzArtistId, QString::fromLatin1(c.ArtistID));
        EXPECT_TRUE(song.DiscogsReleaseId.isEmpty());
        EXPECT_EQ(song.ISRC, mine.ISRC);
        EXPECT_EQ(song.MusicBrainzDiscId, mine.MusicBrainzDiscId);
    }

    // A song beside no track is on no release: album, year and genre only.
    TAlbumRows rows;
    rows.AddSong(QStringLiteral("a"), 1);
    rows.AddSong(QStringLiteral("b"), 2);
    rows.Fill(release.Tracks(2));
    TSongs songs;
    songs.Append(mine);
    songs.Append(mine);
    const TSongs out = rows.SongsOut(songs, {1, 2}, album);
    EXPECT_EQ(out[0].MusicBrainzReleaseId, release.ID);
    EXPECT_EQ(out[1].Album, QStringLiteral("Double Album"));
    for (QString TSong::*member : LookedUpFields())
        EXPECT_EQ(out[1].*member, mine.*member) << FindSongField(member)->Name;
}

TEST(MusicBrainz, ErrorsCarryTheServiceText)
{
    ResetHostSchedulers();
    int calls = 0;
    TMockHttpServer server([&](const TMockRequest& r) {
        if (r.Path().contains(QLatin1String("release/bad")))
            return TMockAnswer::Status_(400, "Bad Request",
                                        "<?xml version=\"1.0\"?><error><text>Invalid mbid.</text></error>");
        // Over the rate the service answers 503 once; the retry gets through.
        if (++calls == 1)
            return TMockAnswer::Status_(
                503, "Service Unavailable",
                "<error><text>Your requests are exceeding the allowable rate limit.</text></error>");
        return TMockAnswer::Ok(kMbSearch, "application/xml");
    });
    TMusicBrainz mb = QuickMusicBrainz(server.BaseURL());
    TAlbumRelease release;
    QString error;
    EXPECT_FALSE(mb.LookupRelease(QStringLiteral("bad"), release, &error));
    EXPECT_TRUE(error.contains(QLatin1String("400"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("Invalid mbid."))) << error.toStdString();
    QVector<TAlbumRelease> releases;
    EXPECT_TRUE(mb.Search(QStringLiteral("x"), QString(), releases, &error)) << error.toStdString();
    EXPECT_EQ(releases.size(), 3);
    QVector<TAlbumRelease> none;
    EXPECT_FALSE(TMusicBrainz::ParseSearch("<metadata><release-list>", none, &error));
}

// Regression: the text of an <error> answer went uncut into the messages (a megabyte on stderr).
TEST(MusicBrainz, ServerTextIsCutInMessages)
{
    ResetHostSchedulers();
    const QByteArray answer = "<error><text>" + QByteArray(qsizetype(1024) * 1024, 'x') + "&#10;y</text></error>";
    TMockHttpServer server([&](const TMockRequest& r) {
        if (r.Path().contains(QLatin1String("release/bad")))
            return TMockAnswer::Status_(400, "Bad Request", answer);
        return TMockAnswer::Ok(answer, "application/xml");
    });
    TMusicBrainz mb = QuickMusicBrainz(server.BaseURL());
    TAlbumRelease release;
    QString error;
    EXPECT_FALSE(mb.LookupRelease(QStringLiteral("bad"), release, &error));
    EXPECT_TRUE(error.contains(QLatin1String(": xxx"))) << error.left(80).toStdString();
    EXPECT_LE(error.size(), 260);
    QVector<TAlbumRelease> releases;
    EXPECT_FALSE(mb.Search(QStringLiteral("x"), QString(), releases, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("xxx"))) << error.left(80).toStdString();
    EXPECT_LE(error.size(), 160);
}

namespace {

const QByteArray kDiscogsSearch = R"J({
 "pagination": {"page": 1, "pages": 1, "per_page": 50, "items": 3, "urls": {}},
 "results": [
  {"country": "UK", "year": "1973", "format": ["Vinyl", "LP", "Album"], "label": ["Harvest"], "type": "release",
   "genre": ["Rock"], "style": ["Prog Rock"], "id": 1873013, "barcode": [], "catno": "SHVL 804",
   "title": "Pink Floyd - The Dark Side Of The Moon", "uri": "/release/1873013-Pink-Floyd-The-Dark-Side-Of-The-Moon",
   "resource_url": "https://api.discogs.com/releases/1873013", "thumb": ""},
  {"country": "US", "year": null, "format": ["CD"], "label": [], "genre": [], "id": 42, "title": "Untitled",
   "uri": "/release/42", "resource_url": "https://api.discogs.com/releases/42", "thumb": ""},
  {"country": "RU", "format": ["CD"], "label": ["Мелодия"], "genre": ["Rock"], "id": 7,
   "title": "Кино - Группа Крови", "uri": "/release/7", "resource_url": "https://api.discogs.com/releases/7"}
 ]})J";

// A vinyl with side headings, an index track of two movements, tracks without artists, and one with.
const QByteArray kDiscogsVinyl = R"J({
 "id": 1873013, "title": "The Dark Side Of The Moon", "year": 1973, "released": "1973-03-23",
 "genres": ["Electronic", "Rock"], "country": "UK", "uri": "https://www.discogs.com/release/1873013",
 "artists": [{"name": "Pink Floyd", "anv": "", "join": "", "role": "", "tracks": "", "id": 45467,
              "resource_url": "https://api.discogs.com/artists/45467"}],
 "labels": [{"name": "Harvest", "catno": "SHVL 804"}],
 "tracklist": [
  {"position": "", "type_": "heading", "title": "Side One", "duration": ""},
  {"position": "A1", "type_": "track", "title": "Speak To Me", "duration": "1:13"},
  {"position": "A2", "type_": "track", "title": "Breathe", "duration": "2:43"},
  {"position": "", "type_": "heading", "title": "Side Two", "duration": ""},
  {"position": "", "type_": "index", "title": "Suite", "duration": "",
   "sub_tracks": [{"position": "B1a", "type_": "track", "title": "Part One", "duration": "2:00"},
                  {"position": "B1b", "type_": "track", "title": "Part Two", "duration": "3:00"}]},
  {"position": "B2", "type_": "track", "title": "Money", "duration": "6:23",
   "artists": [{"name": "Dick Parry (2)", "anv": "", "join": "", "id": 1}]}
 ]})J";

const QByteArray kDiscogsDouble = R"J({
 "id": 9, "title": "Live", "year": 0, "genres": ["Jazz"], "uri": "https://www.discogs.com/release/9",
 "artists": [{"name": "Quartet", "join": ""}],
 "tracklist": [
  {"position": "1-1", "type_": "track", "title": "One", "duration": "5:00"},
  {"position": "1-2", "type_": "track", "title": "Two", "duration": ""},
  {"position": "2-1", "type_": "track", "title": "Three", "duration": "4:00"}
 ]})J";

}   // namespace

TEST(Discogs, SearchSendsTheTokenAndSplitsArtistFromTitle)
{
    ResetHostSchedulers();
    TMockHttpServer server([](const TMockRequest& r) {
        if (!r.Headers.contains("authorization"))
            return TMockAnswer::Status_(401, "Unauthorized",
                                        R"J({"message": "You must authenticate to access this resource."})J");
        return TMockAnswer::Ok(kDiscogsSearch, "application/json");
    });
    TDiscogs discogs(server.BaseURL(), QStringLiteral("secret-token"));
    discogs.Options.MinIntervalMs = 0;
    QVector<TAlbumRelease> releases;
    QString error;
    ASSERT_TRUE(discogs.Search(QStringLiteral("Группа крови"), QString(), releases, &error)) << error.toStdString();
    ASSERT_EQ(releases.size(), 3);
    EXPECT_EQ(releases[0].Artist, QStringLiteral("Pink Floyd"));
    EXPECT_EQ(releases[0].Title, QStringLiteral("The Dark Side Of The Moon"));
    EXPECT_EQ(releases[0].Year(), QStringLiteral("1973"));
    EXPECT_EQ(releases[0].Genre, QStringLiteral("Rock"));
    EXPECT_EQ(releases[0].ID, QStringLiteral("1873013"));
    EXPECT_EQ(releases[0].Url,
              QStringLiteral("https://www.discogs.com/release/1873013-Pink-Floyd-The-Dark-Side-Of-The-Moon"));
    // A null year, and none at all, are empty.
    EXPECT_TRUE(releases[1].Date.isEmpty());
    EXPECT_TRUE(releases[1].Genre.isEmpty());
    EXPECT_TRUE(releases[2].Date.isEmpty());
    EXPECT_EQ(releases[2].Artist, QStringLiteral("Кино"));

    const TMockRequest& r = server.Requests.at(0);
    EXPECT_EQ(r.Headers.value("authorization"), QByteArray("Discogs token=secret-token"));
    EXPECT_EQ(r.Path(), QStringLiteral("/database/search"));
    EXPECT_EQ(r.Query(QStringLiteral("q")), QStringLiteral("Группа крови"));
    EXPECT_EQ(r.Query(QStringLiteral("type")), QStringLiteral("release"));
    EXPECT_TRUE(r.Target.contains("q=%D0%93"));

    TDiscogs anonymous(server.BaseURL(), QString());
    anonymous.Options.MinIntervalMs = 0;
    EXPECT_FALSE(anonymous.Search(QStringLiteral("x"), QString(), releases, &error));
    EXPECT_TRUE(error.contains(QLatin1String("401"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("authenticate"))) << error.toStdString();
}

TEST(Discogs, DefaultRatesFollowTheToken)
{
    EXPECT_EQ(TDiscogs(QStringLiteral("https://api.discogs.com"), QStringLiteral("t")).Options.MinIntervalMs, 1000);
    EXPECT_EQ(TDiscogs(QStringLiteral("https://api.discogs.com"), QString()).Options.MinIntervalMs, 2400);
    EXPECT_EQ(TMusicBrainz(QStringLiteral("https://musicbrainz.org")).Options.MinIntervalMs, 1000);
    EXPECT_EQ(TFreeDB(QStringLiteral("https://gnudb.gnudb.org/~cddb/cddb.cgi"), QString()).Options.MinIntervalMs, 1000);
}

TEST(Discogs, HeadingRowsAreNoTracks)
{
    TAlbumRelease release;
    QString error;
    ASSERT_TRUE(TDiscogs::ParseRelease(kDiscogsVinyl, release, &error)) << error.toStdString();
    const QVector<TAlbumTrack> tracks = release.Tracks();
    // The index track's two movements "B1a" and "B1b" are the parts of one track, B1.
    ASSERT_EQ(tracks.size(), 4);
    const char* titles[] = {"Speak To Me", "Breathe", "Suite", "Money"};
    const char* numbers[] = {"A1", "A2", "B1", "B2"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tracks[i].Title, QString::fromLatin1(titles[i]));
        EXPECT_EQ(tracks[i].Number, QString::fromLatin1(numbers[i]));
        // Vinyl positions are numbered in order for the tags.
        EXPECT_EQ(TrackNumberForTag(tracks[i]), QString::number(i + 1));
    }
    EXPECT_EQ(tracks[0].Artist, QStringLiteral("Pink Floyd"));
    EXPECT_EQ(tracks[3].Artist, QStringLiteral("Dick Parry"));
    EXPECT_EQ(tracks[1].Duration, QStringLiteral("2:43"));
    EXPECT_EQ(tracks[2].Duration, QStringLiteral("5:00"));
    EXPECT_EQ(release.Year(), QStringLiteral("1973"));
    EXPECT_EQ(release.Genre, QStringLiteral("Electronic"));
}

TEST(Discogs, DiscOfPositionSplitsMedia)
{
    TAlbumRelease release;
    QString error;
    ASSERT_TRUE(TDiscogs::ParseRelease(kDiscogsDouble, release, &error));
    ASSERT_EQ(release.Media.size(), 2);
    EXPECT_EQ(release.Tracks(1).size(), 2);
    EXPECT_EQ(release.Tracks(2).at(0).Title, QStringLiteral("Three"));
    EXPECT_EQ(TrackNumberForTag(release.Tracks(2).at(0)), QStringLiteral("1"));
    EXPECT_TRUE(release.Date.isEmpty());
    const struct {
        const char* Position;
        int Disc;
    } cases[] = {{"A1", 1}, {"3", 1}, {"2-05", 2}, {"CD2-3", 2}, {"3.7", 3}, {"", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(TDiscogs::DiscOfPosition(QString::fromLatin1(c.Position)), c.Disc) << c.Position;
    TAlbumRelease bad;
    EXPECT_FALSE(TDiscogs::ParseRelease("<html>", bad, &error));
}

// The release id, label (without its namesake number) and catalogue number go into each song; disc numbers
// and track totals only where the positions or the formats tell them: "1-1"/"2-1" name two discs, a single LP
// is one, but two LPs numbered through their sides "A1"..."D1" say neither which disc a track is on nor how
// long each disc is.
TEST(Discogs, DiscsAndTotalsOnlyWherePositionsOrFormatsTellThem)
{
    QString error;
    TAlbumRelease vinyl;
    ASSERT_TRUE(TDiscogs::ParseRelease(kDiscogsVinyl, vinyl, &error)) << error.toStdString();
    EXPECT_EQ(vinyl.CatalogNumber, QStringLiteral("SHVL 804"));
    EXPECT_EQ(vinyl.DiscTotal, 1);
    TSong mine;
    mine.Disc = QStringLiteral("9");
    mine.DiscTotal = QStringLiteral("9");
    mine.TrackTotal = QStringLiteral("99");
    mine.MusicBrainzReleaseId = QStringLiteral("kept");
    TSong song = SongWithTrack(mine, vinyl.Tracks().at(3), AlbumFieldsOf(vinyl));
    EXPECT_EQ(song.DiscogsReleaseId, QStringLiteral("1873013"));
    EXPECT_EQ(song.Publisher, QStringLiteral("Harvest"));
    EXPECT_EQ(song.CatalogNumber, QStringLiteral("SHVL 804"));
    EXPECT_EQ(song.Track, QStringLiteral("4"));
    EXPECT_EQ(song.TrackTotal, QStringLiteral("4"));
    EXPECT_EQ(song.Disc, QStringLiteral("1"));
    EXPECT_EQ(song.DiscTotal, QStringLiteral("1"));
    EXPECT_EQ(song.MusicBrainzReleaseId, QStringLiteral("kept"));

    TAlbumRelease twoCds;
    ASSERT_TRUE(TDiscogs::ParseRelease(kDiscogsDouble, twoCds, &error));
    EXPECT_EQ(twoCds.DiscTotal, 2);
    song = SongWithTrack(mine, twoCds.Tracks(2).at(0), AlbumFieldsOf(twoCds));
    EXPECT_EQ(song.Disc, QStringLiteral("2"));
    EXPECT_EQ(song.DiscTotal, QStringLiteral("2"));
    EXPECT_EQ(song.TrackTotal, QStringLiteral("1"));
    EXPECT_EQ(SongWithTrack(mine, twoCds.Tracks(1).at(1), AlbumFieldsOf(twoCds)).TrackTotal, QStringLiteral("2"));

    const QByteArray twoLps = R"J({"id": 10, "title": "Double", "artists": [{"name": "Band"}],
 "formats": [{"name": "Vinyl", "qty": "2", "descriptions": ["LP"]}],
 "labels": [{"name": "Label (3)", "catno": "none"}],
 "tracklist": [{"position": "A1", "title": "One"}, {"position": "B1", "title": "Two"},
               {"position": "C1", "title": "Three"}, {"position": "D1", "title": "Four"}]})J";
    TAlbumRelease lps;
    ASSERT_TRUE(TDiscogs::ParseRelease(twoLps, lps, &error)) << error.toStdString();
    EXPECT_EQ(lps.DiscTotal, 0);
    EXPECT_EQ(lps.Label, QStringLiteral("Label"));
    EXPECT_TRUE(lps.CatalogNumber.isEmpty());
    song = SongWithTrack(mine, lps.Tracks().at(2), AlbumFieldsOf(lps));
    EXPECT_EQ(song.Track, QStringLiteral("3"));
    EXPECT_EQ(song.Disc, QStringLiteral("9"));
    EXPECT_EQ(song.DiscTotal, QStringLiteral("9"));
    EXPECT_EQ(song.TrackTotal, QStringLiteral("99"));
    EXPECT_EQ(song.DiscogsReleaseId, QStringLiteral("10"));
}

// A CDDB record is one disc with all its titles: the track total, never a disc number.
TEST(Cddb, RecordGivesTheTrackTotalAndNoDisc)
{
    TFreeDB cddb(QStringLiteral("http://127.0.0.1/cddb.cgi"), QStringLiteral("me@example.org"));
    cddb.ParseRecord({QStringLiteral("DTITLE=A / B"), QStringLiteral("TTITLE0=One"), QStringLiteral("TTITLE1=Two"),
                      QStringLiteral("TTITLE2=Three")});
    const TAlbumRelease release = cddb.Release(QStringLiteral("rock"), QStringLiteral("11111111"));
    TSong mine;
    mine.Disc = QStringLiteral("2");
    const TSong song = SongWithTrack(mine, release.Tracks().at(1), AlbumFieldsOf(release));
    EXPECT_EQ(song.Track, QStringLiteral("2"));
    EXPECT_EQ(song.TrackTotal, QStringLiteral("3"));
    EXPECT_EQ(song.Disc, QStringLiteral("2"));
    EXPECT_TRUE(song.DiscTotal.isEmpty());
    EXPECT_EQ(song.Band, QStringLiteral("A"));
    EXPECT_TRUE(song.MusicBrainzReleaseId.isEmpty());
    EXPECT_TRUE(song.DiscogsReleaseId.isEmpty());
}

TEST(Cddb, DiscIdOfTheDocumentedExample)
{
    TCddbToc toc{};
    toc[0] = {0, 2, 0};
    toc[1] = {3, 2, 0};
    EXPECT_EQ(CddbDiscId(toc, 1), 0x0200b401u);
    EXPECT_EQ(CddbQueryArgument(toc, 1), QStringLiteral("0200b401 1 150 182"));
}

// Songs ripped from a CD must give that CD's disc id: their offsets start at 2 seconds and their
// fractions of a second are frames.
TEST(Cddb, SongDurationsGiveTheDiscsOwnId)
{
    const QVector<qint64> lengths = {15000, 20010, 13333, 17};
    QVector<qint64> starts;
    qint64 at = 150;
    QVector<double> seconds;
    for (qint64 l : lengths) {
        starts << at;
        at += l;
        seconds << double(l) / 75.0;
    }
    TCddbToc fromCd{};
    TCddbToc fromSongs{};
    ASSERT_EQ(FillCddbTocFromFrames(fromCd, starts, at), 4);
    ASSERT_EQ(FillCddbTocFromDurations(fromSongs, seconds), 4);
    EXPECT_EQ(CddbQueryArgument(fromSongs, 4), CddbQueryArgument(fromCd, 4));
    EXPECT_EQ(fromSongs[1].Frames, 0);   // 15150 frames: 3:22 exactly
    EXPECT_EQ(fromSongs[2].TotalFrames(), 35160);
}

TEST(Cddb, QueryAnswers)
{
    const struct {
        const char* Reply;
        int Albums;
        bool Ok;
        const char* First;
    } cases[] = {
        {"200 rock 0200b401 Band / Album\r\n", 1, true, "rock 0200b401 Band / Album"},
        {"211 Found inexact matches, list follows (until terminating `.')\r\nrock 0200b401 A / B\r\n"
         "misc 0200b402 C / D\r\n.\r\n",
         2, true, "rock 0200b401 A / B"},
        {"210 Found exact matches, list follows (until terminating `.')\nsoundtrack 0200b401 E / F\n.\n", 1, true,
         "soundtrack 0200b401 E / F"},
        {"202 No match found\r\n", 0, true, ""},
        {"500 Command syntax error\r\n", 0, false, ""},
    };
    for (const auto& c : cases) {
        ResetHostSchedulers();
        const QByteArray reply = c.Reply;
        TMockHttpServer server([&](const TMockRequest&) { return TMockAnswer::Ok(reply, "text/plain"); });
        TFreeDB cddb(server.BaseURL() + QStringLiteral("/~cddb/cddb.cgi"), QStringLiteral("me@example.org"));
        cddb.Options.MinIntervalMs = 0;
        QString error;
        EXPECT_EQ(cddb.LookUpAlbums(QStringLiteral("0200b401 1 150 182"), &error), c.Ok) << c.Reply;
        EXPECT_EQ(cddb.Albums.size(), c.Albums) << c.Reply;
        if (c.Albums > 0) {
            EXPECT_EQ(cddb.Albums[0], QString::fromLatin1(c.First));
        }
        if (!c.Ok) {
            EXPECT_TRUE(error.startsWith(QLatin1String("500"))) << error.toStdString();
        }
        const TMockRequest& r = server.Requests.at(0);
        EXPECT_EQ(r.Path(), QStringLiteral("/~cddb/cddb.cgi"));
        EXPECT_EQ(r.Query(QStringLiteral("cmd")), QStringLiteral("cddb+query+0200b401+1+150+182"));
        EXPECT_EQ(r.Query(QStringLiteral("hello")), QStringLiteral("me+example.org+LyrevaneTagger+1.0.6"));
        EXPECT_EQ(r.Query(QStringLiteral("proto")), QStringLiteral("6"));
    }
}

TEST(Cddb, ReadJoinsContinuedLinesAndSplitsArtists)
{
    ResetHostSchedulers();
    const QByteArray record =
        "210 rock 0200b401 CD database entry follows (until terminating `.')\r\n"
        "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\r\n# Disc length: 182 seconds\r\n"
        "DISCID=0200b401\r\nDTITLE=Кино / Группа\r\nDTITLE= крови\r\nDYEAR=1988\r\nDGENRE=Rock\r\n"
        "TTITLE1=Закрой за мной дверь\r\nTTITLE0=Группа крови\r\nTTITLE2=Гость / Песня без слов, часть\r\n"
        "TTITLE2= первая\r\nEXTD=\r\nEXTT0=\r\nPLAYORDER=\r\n.\r\n";
    TMockHttpServer server([&](const TMockRequest&) {
        return TMockAnswer::Ok(record, "text/plain; charset=ISO-8859-1");
    });
    TFreeDB cddb(server.BaseURL() + QStringLiteral("/~cddb/cddb.cgi"), QStringLiteral("me@example.org"));
    cddb.Options.MinIntervalMs = 0;
    cddb.Albums << QStringLiteral("rock 0200b401 Кино / Группа крови");
    QString error;
    ASSERT_TRUE(cddb.LookUpAlbum(0, &error)) << error.toStdString();
    EXPECT_EQ(server.Requests.at(0).Query(QStringLiteral("cmd")), QStringLiteral("cddb+read+rock+0200b401"));
    EXPECT_EQ(cddb.Album, QStringLiteral("Группа крови"));
    EXPECT_EQ(cddb.DiscArtist, QStringLiteral("Кино"));
    EXPECT_EQ(cddb.Year, QStringLiteral("1988"));
    EXPECT_EQ(cddb.Genre, QStringLiteral("Rock"));
    ASSERT_EQ(cddb.Title.size(), 3);
    EXPECT_EQ(cddb.Title[0], QStringLiteral("Группа крови"));
    EXPECT_EQ(cddb.Title[1], QStringLiteral("Закрой за мной дверь"));
    EXPECT_EQ(cddb.Title[2], QStringLiteral("Песня без слов, часть первая"));
    EXPECT_EQ(cddb.Artist[0], QStringLiteral("Кино"));
    EXPECT_EQ(cddb.Artist[2], QStringLiteral("Гость"));
    const TAlbumRelease release = cddb.Release(QStringLiteral("rock"), QStringLiteral("0200b401"));
    EXPECT_EQ(release.ID, QStringLiteral("rock/0200b401"));
    EXPECT_EQ(release.Tracks().size(), 3);
}

// Answers the fuzz targets found to break a promise of the readers: every listed release can be looked up, its
// page is a web address, its numbers agree with each other and never overflow, every listed CDDB disc can be read.
TEST(AnswerFaults, FoundByFuzzing)
{
    // Each reader's answer in one line: the releases' ids, pages and disc totals, or the CDDB discs.
    const auto releases = [](const QVector<TAlbumRelease>& list) {
        QStringList out;
        for (const TAlbumRelease& r : list)
            out << QStringLiteral("%1 %2 %3").arg(r.ID, r.Url).arg(r.DiscTotal);
        return out.join(QLatin1Char('|'));
    };
    const auto mbSearch = [&](const QByteArray& a) {
        QVector<TAlbumRelease> list;
        TMusicBrainz::ParseSearch(a, list, nullptr);
        return releases(list);
    };
    const auto discogsSearch = [&](const QByteArray& a) {
        QVector<TAlbumRelease> list;
        TDiscogs::ParseSearch(a, list, nullptr);
        return releases(list);
    };
    const auto discogsRelease = [&](const QByteArray& a) {
        TAlbumRelease r;
        TDiscogs::ParseRelease(a, r, nullptr);
        return releases({r});
    };
    const auto cddbQuery = [](const QByteArray& a) {
        const QStringList discs = TFreeDB::ParseQueryReply(TFreeDB::SplitLines(QString::fromUtf8(a)));
        return QString::number(discs.size()) + QLatin1Char(':') + discs.join(QLatin1Char('|'));
    };
    const struct {
        const char* Fault;
        std::function<QString(const QByteArray&)> Read;
        QByteArray Answer;
        const char* Expected;
    } cases[] = {
        {"musicbrainz-search-release-without-id", mbSearch,
         R"X(<metadata><release-list><release><title>A</title></release><release id=" "/><release id="m1"/></release-list></metadata>)X",
         "m1  0"},
        {"musicbrainz-negative-medium-count", mbSearch,
         R"X(<metadata><release-list><release id="m1"><medium-list count="-5"/></release></release-list></metadata>)X",
         "m1  0"},
        {"discogs-search-result-without-id", discogsSearch,
         R"J({"results": [{"title": "A - B", "uri": "/A-B/release/1"}, {"id": 2, "title": "C - D", "uri": "/C-D/release/2"}]})J",
         "2 https://www.discogs.com/C-D/release/2 0"},
        {"discogs-id-too-large-for-an-integer", discogsSearch, R"J({"results": [{"id": 1e300, "title": "A - B"}]})J",
         ""},
        {"discogs-search-page-that-is-not-a-web-address", discogsSearch,
         R"J({"results": [{"id": 1, "uri": "@evil.example/x"}, {"id": 2, "uri": "javascript:alert(1)"}]})J",
         "1  0|2  0"},
        {"discogs-release-page-that-is-not-a-web-address", discogsRelease,
         R"J({"id": 3, "uri": "/A-B/release/3\u0001"})J", "3  0"},
        {"discogs-format-quantities-overflow", discogsRelease,
         R"J({"id": 4, "formats": [{"qty": "2147483647"}, {"qty": "2147483647"}], "tracklist": [{"position": "1", "title": "T"}]})J",
         "4  0"},
        {"discogs-single-medium-of-another-disc", discogsRelease,
         R"J({"id": 5, "tracklist": [{"position": "2-1", "title": "T"}, {"position": "2-2", "title": "U"}]})J", "5  0"},
        {"cddb-query-line-without-a-disc-id", cddbQuery,
         "211 Found inexact matches, list follows (until terminating `.')\r\nrock\r\n#\r\nrock 0200b401 A / B\r\n.\r\n",
         "1:rock 0200b401 A / B"},
        {"cddb-single-match-without-a-disc", cddbQuery, "200 \r\n", "0:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Read(c.Answer), QString::fromUtf8(c.Expected)) << c.Fault;
}

TEST(Secrets, MemoryStoreStandsInForTheKeyring)
{
    SetSecretStore(std::make_unique<TMemorySecretStore>());
    QString error;
    EXPECT_TRUE(Secrets().Write(QString::fromLatin1(kDiscogsTokenKey), QStringLiteral("abc"), &error));
    EXPECT_EQ(ReadSecret(QString::fromLatin1(kDiscogsTokenKey)), QStringLiteral("abc"));
    EXPECT_TRUE(Secrets().Remove(QString::fromLatin1(kDiscogsTokenKey), &error));
    EXPECT_EQ(ReadSecret(QString::fromLatin1(kDiscogsTokenKey)), QString());
}

// No session bus here, so no keyring answers: the secret lives in memory and the user hears it once.
TEST(Secrets, KeyringThatDoesNotAnswerKeepsTheSecretForTheRun)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    SetSecretStore(nullptr);
    QString error;
    EXPECT_TRUE(Secrets().Write(QStringLiteral("TestKey"), QStringLiteral("v1"), &error));
    EXPECT_EQ(ReadSecret(QStringLiteral("TestKey")), QStringLiteral("v1"));
    // The notice said "(Unknown error)": it names what is missing and where the secret is kept instead.
    const QString notice = TakeSecretsNotice();
    EXPECT_FALSE(notice.contains(QStringLiteral("Unknown error"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("не запущена служба хранения паролей"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("только в памяти программы"))) << notice.toStdString();
    EXPECT_TRUE(TakeSecretsNotice().isEmpty());
    SetSecretStore(std::make_unique<TMemorySecretStore>());
}
