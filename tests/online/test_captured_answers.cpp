// Real answers of the album and fingerprint services (tests/online/answers, origins in its INDEX) read
// through the parsers and the local server: Discogs positions with headings, index tracks, lettered and
// dotted parts and several media; MusicBrainz media, data tracks, pregaps, credits with join phrases and
// Japanese titles; AcoustID answers of no result to three, with several artists.
#include "online/AcoustID.h"
#include "online/AlbumMatch.h"
#include "online/Discogs.h"
#include "online/MBRecording.h"
#include "online/MockHttpServer.h"
#include "online/MusicBrainz.h"
#include "online/QtTestApp.h"
#include "online/Web.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using testing_support::TMockAnswer;
using testing_support::TMockHttpServer;
using testing_support::TMockRequest;

namespace {

QByteArray Answer(const QString& name)
{
    QFile file(QStringLiteral(LYREVANE_ANSWERS_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

TAlbumRelease DiscogsRelease(const char* id)
{
    TAlbumRelease release;
    QString error;
    EXPECT_TRUE(TDiscogs::ParseRelease(Answer(QStringLiteral("discogs/release-%1.json").arg(QLatin1String(id))),
                                       release, &error))
        << id << ": " << error.toStdString();
    return release;
}

QVector<int> TrackCounts(const TAlbumRelease& release)
{
    QVector<int> counts;
    for (const TAlbumMedium& m : release.Media)
        counts << int(m.Tracks.size());
    return counts;
}

}   // namespace

// Every capture the INDEX names is there, and every file there is named.
TEST(CapturedAnswers, IndexNamesTheOriginOfEveryFile)
{
    const QStringList lines = QString::fromUtf8(Answer(QStringLiteral("INDEX"))).split(QLatin1Char('\n'));
    QStringList named;
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_GE(fields.size(), 4) << line.toStdString();
        EXPECT_TRUE(fields[1].contains(QLatin1Char('/'))) << line.toStdString();
        EXPECT_EQ(fields[3].size(), 40) << line.toStdString();
        named << fields[0];
    }
    QStringList present;
    for (const char* folder : {"musicbrainz", "discogs", "acoustid"})
        for (const QString& f :
             QDir(QStringLiteral(LYREVANE_ANSWERS_DIR "/") + QLatin1String(folder)).entryList(QDir::Files))
            present << QLatin1String(folder) + QLatin1Char('/') + f;
    named.sort();
    present.sort();
    EXPECT_EQ(named, present);
}

// Media and track counts of each Discogs capture, as the release has them: "3.1"-"3.4" on one CD are
// parts of track 3 (5984091), "1.01"..."77" on one CD are 77 tracks (3446241), the index tracks of Atom
// Heart Mother are its tracks 1 and 5 (374278), "2.12A"/"2.12B" are one track of disc 2 (13835), a
// download's "File" quantity counts files (3329867), and "1." is track 1 (121788).
TEST(CapturedAnswers, DiscogsMediaAndTracksOfEachRelease)
{
    const struct {
        const char* Id;
        QVector<int> Tracks;
        int DiscTotal;
    } cases[] = {
        {"374278", {5}, 1},
        {"5984091", {5}, 1},
        {"3446241", {77}, 1},
        {"13835", {20, 17}, 2},
        {"3151795", {28, 26, 27, 24}, 4},
        {"121788", {12}, 1},
        {"9922074", {13}, 1},
        {"3329867", {6}, 1},
        {"3", {14}, 1},
        {"79", {4}, 1},
        // Two LPs numbered through their sides: one run of tracks, no disc to give.
        {"1", {6}, 0},
    };
    for (const auto& c : cases) {
        const TAlbumRelease release = DiscogsRelease(c.Id);
        EXPECT_EQ(TrackCounts(release), c.Tracks) << c.Id;
        EXPECT_EQ(release.DiscTotal, c.DiscTotal) << c.Id;
        for (const TAlbumMedium& m : release.Media)
            for (qsizetype i = 0; i < m.Tracks.size(); ++i) {
                const TAlbumTrack& t = m.Tracks[i];
                EXPECT_EQ(t.Disc, m.Position) << c.Id;
                EXPECT_EQ(TrackNumberForTag(t), QString::number(i + 1)) << c.Id << " " << t.Number.toStdString();
                EXPECT_FALSE(t.Title.isEmpty()) << c.Id;
                EXPECT_EQ(t.TrackTotal, c.DiscTotal > 0 ? int(m.Tracks.size()) : 0) << c.Id;
            }
    }
}

// The tracks that used to come out wrong, field by field.
TEST(CapturedAnswers, DiscogsIndexTracksAndPartsAreOneTrack)
{
    const struct {
        const char* Id;
        int Disc;
        int Index;
        const char* Number;
        const char* Title;
        const char* Artist;
        const char* Duration;
    } cases[] = {
        {"374278", 1, 1, "1", "Atom Heart Mother", "Pink Floyd", "23:45"},
        {"374278", 1, 2, "2", "If", "Pink Floyd", "4:31"},
        {"374278", 1, 5, "5", "Alan's Psychedelic Breakfast", "Pink Floyd", "13:01"},
        {"5984091", 1, 3, "3", "III. Pezza Serioso: Andante Sostenuto, Pensoso",
         "Busoni - Garrick Ohlsson, Christoph von Dohnányi, The Cleveland Orchestra & Men's Chorus", "22:58"},
        {"5984091", 1, 4, "4", "IV. All' Italiana: Vivace",
         "Busoni - Garrick Ohlsson, Christoph von Dohnányi, The Cleveland Orchestra & Men's Chorus", "12:54"},
        {"13835", 2, 11, "2.11", "Love Has Come Again (Original Mix)", "Human Movement Featuring Sophie Moleta",
         "3:56"},
        {"13835", 2, 12, "2.12", "Desire (Dub Mix) / The Flying Song (Acapella)",
         "Memnon Featuring Seroya / PQM Featuring Cica", ""},
        {"13835", 2, 13, "2.13", "Air 2000 (Oliver Lieb Remix)", "Albion", "3:15"},
        {"13835", 2, 15, "2.15", "Fiji (Lange Remix)", "Atlantis vs Avatar Featuring Miriam Stockley", "4:26"},
        {"13835", 2, 17, "2.17", "Eternity (Darren Tate Mix)", "Orion", "4:13"},
        {"3446241", 1, 1, "1", "Intro / Ich Vermiss Dich.. (Wie Die Hölle) / Das Moorhuhn",
         "Unknown Artist / Zlatko / M-Pac", ""},
        {"3446241", 1, 2, "2", "The Hampsterdance Song / Feel The Rhythm Of The Night",
         "Hampton The Hampster / Judy Ross", ""},
        {"3446241", 1, 6, "6", "Turn Around", "Paps N Skar", "1:12"},
        {"3446241", 1, 77, "77", "Heaven Is For Everyone", "Touché", "0:46"},
        {"121788", 1, 10, "10", "Absolutely Lovely Stuff", "Sunrise", "8:28"},
        {"121788", 1, 12, "12", "Kraj", "Notzucht", "1:23"},
        {"9922074", 1, 5, "5", "Midnight Shot!! 2016", "紅梔子 & ノイズ", "4:52"},
        {"9922074", 1, 6, "6", "Eurobeat Ninja Comes Again", "nmk", "4:04"},
        {"3329867", 1, 1, "1", "Visitors From Dreams", "Dma-Sc", "5:30"},
        {"1", 1, 1, "A", "Östermalm", "The Persuader", "4:45"},
        {"1", 1, 6, "D", "Gamla Stan", "The Persuader", "5:16"},
    };
    for (const auto& c : cases) {
        const TAlbumRelease release = DiscogsRelease(c.Id);
        const QVector<TAlbumTrack> tracks = release.Tracks(c.Disc);
        ASSERT_GE(tracks.size(), c.Index) << c.Id;
        const TAlbumTrack& t = tracks[c.Index - 1];
        EXPECT_EQ(t.Number, QString::fromUtf8(c.Number)) << c.Id << " " << c.Index;
        EXPECT_EQ(t.Title, QString::fromUtf8(c.Title)) << c.Id << " " << c.Index;
        EXPECT_EQ(t.Artist, QString::fromUtf8(c.Artist)) << c.Id << " " << c.Index;
        EXPECT_EQ(t.Duration, QString::fromUtf8(c.Duration)) << c.Id << " " << c.Index;
    }
    // The release's own credit joins its artists with their words and drops the namesake numbers.
    EXPECT_EQ(DiscogsRelease("3329867").Artist, QStringLiteral("Trash80 & Dma-Sc"));
    EXPECT_EQ(DiscogsRelease("13835").Artist, QStringLiteral("Ferry Corsten / System F"));
    EXPECT_EQ(DiscogsRelease("3446241").Label, QStringLiteral("Studio 33 Records"));
    EXPECT_TRUE(DiscogsRelease("3446241").CatalogNumber.isEmpty());
    EXPECT_EQ(DiscogsRelease("13835").Media.at(1).Format, QStringLiteral("CD"));
}

TEST(CapturedAnswers, DiscogsPositions)
{
    const struct {
        const char* Position;
        int Media;
        int Disc;
        const char* Side;
        int Track;
        const char* Part;
        const char* Whole;
    } cases[] = {
        {"3", 1, 0, "", 3, "", "3"},
        {"12.", 1, 0, "", 12, "", "12"},
        {"3a", 1, 0, "", 3, "a", "3"},
        {"3.b", 1, 0, "", 3, "b", "3"},
        {"3.1", 1, 0, "", 3, "1", "3"},
        {"1.01", 1, 0, "", 1, "01", "1"},
        {"2.12A", 2, 2, "", 12, "A", "2.12"},
        {"1.01", 2, 1, "", 1, "", "1.01"},
        {"3.1", 2, 0, "", 3, "1", "3"},
        {"2-05", 2, 2, "", 5, "", "2-05"},
        {"CD2-3", 2, 2, "", 3, "", "CD2-3"},
        {"1-3a", 2, 1, "", 3, "a", "1-3"},
        {"A1", 1, 0, "A", 1, "", "A1"},
        {"B1a", 1, 0, "B", 1, "a", "B1"},
        {"B4.2", 1, 0, "B", 4, "2", "B4"},
        {"D", 2, 0, "D", 0, "", "D"},
        {"AA", 1, 0, "AA", 0, "", "AA"},
        {"Video", 1, 0, "", 0, "", "Video"},
        {"", 1, 0, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        const TDiscogsPosition p = TDiscogs::ParsePosition(QString::fromLatin1(c.Position), c.Media);
        EXPECT_EQ(p.Disc, c.Disc) << c.Position;
        EXPECT_EQ(p.Side, QString::fromLatin1(c.Side)) << c.Position;
        EXPECT_EQ(p.Track, c.Track) << c.Position;
        EXPECT_EQ(p.Part, QString::fromLatin1(c.Part)) << c.Position;
        EXPECT_EQ(p.Whole, QString::fromLatin1(c.Whole)) << c.Position;
    }
}

namespace {

TAlbumRelease MusicBrainzRelease(const QString& file)
{
    TAlbumRelease release;
    QString error;
    EXPECT_TRUE(TMusicBrainz::ParseRelease(Answer(QStringLiteral("musicbrainz/") + file), release, &error))
        << file.toStdString() << ": " << error.toStdString();
    return release;
}

}   // namespace

// Media, tracks, credits and data tracks of the MusicBrainz captures.
TEST(CapturedAnswers, MusicBrainzReleases)
{
    const struct {
        const char* File;
        QVector<int> Tracks;
        const char* Artist;
        const char* FirstTitle;
        const char* FirstArtist;
        const char* FirstNumber;
    } cases[] = {
        {"release-fe29e7f0-eb46-44ba-9348-694166f47885.xml", {14, 15, 19}, "", "The Train", "", "1"},
        {"release-212895ca-ee36-439a-a824-d2620cd10461.xml", {18}, "", "[intro]", "", "1"},
        {"release-8eb2b179-643d-3507-b64c-29fcc6745156.xml", {11}, "", "Blue Blood Blues", "", "1"},
        {"release-ec0d0122-b559-4aa1-a017-7068814aae57.xml", {2}, "Blind Melon", "Galaxie", "Blind Melon", "1"},
        {"release-a81f3c15-2f36-47c7-9b0f-f684a8b0530f.xml", {2}, "", "Bored Bored", "", "A"},
        {"release-aff4a693-5970-4e2e-bd46-e2ee49c22de7-credits.xml", {3}, "m-flo", "the Love Bug", "m-flo♥BoA", "1"},
        {"release-fbe4490e-e366-4da2-a37a-82162d2f41a9.xml",
         {14},
         "Suzuki Method International",
         "Ecossaise",
         "J. A. Hummel",
         "1"},
        {"release-4f5a6b97-a09b-4893-80d1-eae1f3bfa221.xml", {10}, "Plone", "On My Bus", "Plone", "1"},
        {"release-833d4c3a-2635-4b7a-83c4-4e560588f23a.xml", {21}, "JT Bruce", "Pollux", "JT Bruce", "1"},
        {"release-a3ea3821-5955-4cee-b44f-4f7da8a332f7.xml",
         {1},
         "Gustav Mahler",
         "Symphony no. 2 in C minor: I. Allegro maestoso",
         "Gustav Mahler",
         "1"},
        {"release-b66ebe6d-a577-4af8-9a2e-a029b2147716.xml", {4}, "", "Some track", "", "1"},
        {"release-aff4a693-5970-4e2e-bd46-e2ee49c22de7-labels.xml", {3}, "", "the Love Bug", "", "1"},
    };
    for (const auto& c : cases) {
        const TAlbumRelease release = MusicBrainzRelease(QString::fromLatin1(c.File));
        EXPECT_EQ(TrackCounts(release), c.Tracks) << c.File;
        EXPECT_EQ(release.DiscTotal, c.Tracks.size()) << c.File;
        EXPECT_EQ(release.Artist, QString::fromUtf8(c.Artist)) << c.File;
        ASSERT_FALSE(release.Tracks().isEmpty()) << c.File;
        const TAlbumTrack first = release.Tracks().first();
        EXPECT_EQ(first.Title, QString::fromUtf8(c.FirstTitle)) << c.File;
        EXPECT_EQ(first.Artist, QString::fromUtf8(c.FirstArtist)) << c.File;
        EXPECT_EQ(first.Number, QString::fromUtf8(c.FirstNumber)) << c.File;
        for (const TAlbumMedium& m : release.Media)
            EXPECT_TRUE(m.DataTracks.isEmpty()) << c.File;
    }
    // The last track of the third disc of Urk.
    const TAlbumTrack last =
        MusicBrainzRelease(QStringLiteral("release-fe29e7f0-eb46-44ba-9348-694166f47885.xml")).Tracks(3).last();
    EXPECT_EQ(last.Title, QStringLiteral("Telephone Songs"));
    EXPECT_EQ(last.Disc, 3);
    EXPECT_EQ(last.TrackTotal, 19);
    EXPECT_EQ(last.Duration, QStringLiteral("2:48"));
    // A pregap's hidden track is no track of its own to match a file with.
    const TAlbumRelease soup = MusicBrainzRelease(QStringLiteral("release-ec0d0122-b559-4aa1-a017-7068814aae57.xml"));
    EXPECT_EQ(soup.Tracks().at(1).Title, QStringLiteral("2 X 4"));
    EXPECT_EQ(soup.Tracks().at(0).TrackTotal, 2);
}

// A data CD lists its tracks apart from the audio; none of them is matched with a file.
TEST(CapturedAnswers, MusicBrainzDataTracksAreReadApart)
{
    const TAlbumRelease release =
        MusicBrainzRelease(QStringLiteral("release-9ce41d09-40e4-4d33-af0c-7fed1e558dba.xml"));
    ASSERT_EQ(release.Media.size(), 1);
    EXPECT_TRUE(release.Tracks(1).isEmpty());
    const QVector<TAlbumTrack>& data = release.Media[0].DataTracks;
    ASSERT_EQ(data.size(), 198);
    EXPECT_EQ(data.last().Title, QStringLiteral("Radio Paris"));
    EXPECT_EQ(data.last().Index, 198);
    EXPECT_EQ(data.first().Disc, 1);
    EXPECT_FALSE(data.first().RecordingID.isEmpty());
}

TEST(CapturedAnswers, MusicBrainzDiscIdsAndSearch)
{
    const struct {
        const char* File;
        int Releases;
        int DiscTotal;
        const char* Title;
    } cases[] = {
        {"discid-f7agNZK1HMQ2WUWq9bwDymw9aHA-.xml", 2, 2, "Geräusch"},
        {"discid-xp5tz6rE4OHrBafj0bLfDRMGK48-.xml", 3, 1, "Tales of Ephidrina"},
        {"discid-IeldkVfIh1wep_M8CMuDvA0nQ7Q-.xml", 1, 2, "Aerial"},
        {"discid-toc-aa11.sPglQ1x0cybDcDi0OsZw9Q-.xml", 2, 2, "Aerial"},
    };
    int total = 0;
    for (const auto& c : cases) {
        QVector<TAlbumRelease> releases;
        QString error;
        ASSERT_TRUE(TMusicBrainz::ParseDiscId(Answer(QStringLiteral("musicbrainz/") + QLatin1String(c.File)), releases,
                                              &error))
            << c.File << ": " << error.toStdString();
        ASSERT_EQ(releases.size(), c.Releases) << c.File;
        EXPECT_EQ(releases[0].DiscTotal, c.DiscTotal) << c.File;
        EXPECT_EQ(releases[0].Title, QString::fromUtf8(c.Title)) << c.File;
        total += c.Releases;
    }
    QVector<TAlbumRelease> found;
    QString error;
    ASSERT_TRUE(TMusicBrainz::ParseSearch(Answer(QStringLiteral("musicbrainz/search-release.xml")), found, &error));
    ASSERT_EQ(found.size(), 25);
    EXPECT_EQ(found[0].Title, QStringLiteral("Affordable Pop Music"));
    EXPECT_EQ(found[0].Artist, QStringLiteral("Dynamo Go"));
    // With the twelve release lookups above the captures hold more than twenty releases.
    EXPECT_GE(total + 12, 20);
}

// A recording's credit is every credited name with its join phrase, as written into the song.
TEST(CapturedAnswers, MusicBrainzRecordingCredits)
{
    TRecordingSong song;
    QString error;
    ASSERT_TRUE(ParseRecording(Answer(QStringLiteral("musicbrainz/recording-0cf3008f-e246-428f-abc1-35f87d584d60.xml")),
                               QString(), song, &error))
        << error.toStdString();
    EXPECT_EQ(song.Title, QStringLiteral("the Love Bug"));
    EXPECT_EQ(song.Artist, QStringLiteral("m-flo♥BoA"));
    EXPECT_EQ(song.ArtistID.count(QStringLiteral("\r\n")), 1);
    ASSERT_TRUE(ParseRecording(Answer(QStringLiteral("musicbrainz/recording-162630d9-36d2-4a8d-ade1-1c77440b34e7.xml")),
                               QString(), song, &error))
        << error.toStdString();
    EXPECT_EQ(song.Album, QStringLiteral("サマーれげぇ!レインボー"));
    EXPECT_EQ(song.Track, QStringLiteral("1"));
    EXPECT_EQ(song.Year, QStringLiteral("2001"));
}

// AcoustID answers of no result, a result without recordings, recordings without metadata, and
// recordings of several artists: every credited artist with the words between them.
TEST(CapturedAnswers, AcoustIdAnswers)
{
    const struct {
        const char* File;
        QStringList Tracks;   // "title / artist" of the first result's recordings that have both
    } cases[] = {
        {"lookup-no-results.json", {}},
        {"lookup-one-result-without-recordings.json", {}},
        {"lookup-recording-ids-only.json", {}},
        {"lookup-focus-hocus-pocus.json", {"Hocus Pocus / Focus", "Hocus Pocus / Focus"}},
        {"lookup-adele-hello-releases.json", {"Hello / Adele", "Cry Baby / Melanie Martinez"}},
        {"lookup-several-artists.json", {"Niggas in Paris / JAY Z & Kanye West", "Renegade / JAY Z feat. Eminem"}},
    };
    for (const auto& c : cases) {
        QVector<TAcoustIDTrack> tracks;
        QString error;
        ASSERT_TRUE(TAcoustID::ParseAnswer(Answer(QStringLiteral("acoustid/") + QLatin1String(c.File)), tracks, &error))
            << c.File << ": " << error.toStdString();
        QStringList got;
        for (const TAcoustIDTrack& t : tracks)
            got << t.Title + QStringLiteral(" / ") + t.Artist;
        EXPECT_EQ(got, c.Tracks) << c.File;
    }
}

// Served by the local server, the look-ups give what the parsers give.
TEST(CapturedAnswers, LookupsThroughTheLocalServer)
{
    ResetHostSchedulers();
    TMockHttpServer server([](const TMockRequest& r) {
        const QString path = r.Path();
        if (path == QLatin1String("/releases/374278"))
            return TMockAnswer::Ok(Answer(QStringLiteral("discogs/release-374278.json")), "application/json");
        if (path == QLatin1String("/ws/2/release/fe29e7f0-eb46-44ba-9348-694166f47885"))
            return TMockAnswer::Ok(
                Answer(QStringLiteral("musicbrainz/release-fe29e7f0-eb46-44ba-9348-694166f47885.xml")),
                "application/xml");
        return TMockAnswer::Status_(404, "Not Found");
    });
    TDiscogs discogs(server.BaseURL(), QStringLiteral("t"));
    discogs.Options.MinIntervalMs = 0;
    TAlbumRelease release;
    QString error;
    ASSERT_TRUE(discogs.LookupRelease(QStringLiteral("374278"), release, &error)) << error.toStdString();
    EXPECT_EQ(TrackCounts(release), QVector<int>{5});
    TMusicBrainz mb(server.BaseURL());
    mb.Options.MinIntervalMs = 0;
    ASSERT_TRUE(mb.LookupRelease(QStringLiteral("fe29e7f0-eb46-44ba-9348-694166f47885"), release, &error))
        << error.toStdString();
    EXPECT_EQ(TrackCounts(release), (QVector<int>{14, 15, 19}));
}
