// The fingerprint, cover, lyrics, update and CDDB services against local servers answering in their own
// formats: fpcalc on real files (Debian's exit code 3, too-short audio), AcoustID answers and its rate,
// MusicBrainz recordings, the Cover Art Archive's redirects, Discogs images, the signed Amazon request and its
// refusal, lyrics pages (missing block, redirect, failures named with their host, encoded addresses, the
// shipped templates), update answers, and CDDB records (real captures, ISO-8859-1, unreadable records).
#include "online/AcoustID.h"
#include "online/AmazonImage.h"
#include "online/CoverSearch.h"
#include "online/FreeDB.h"
#include "online/LyricsSearch.h"
#include "online/MBRecording.h"
#include "online/MockHttpServer.h"
#include "online/QtTestApp.h"
#include "online/UpdateCheck.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

using namespace testing_support;

namespace {

class OnlineServices : public ::testing::Test {
protected:
    void SetUp() override { ResetHostSchedulers(); }
    void TearDown() override { SetRequestIntervalOverride(-1); }
};

// A server that takes a connection, reads the request and resets the connection.
class TResettingServer {
public:
    TResettingServer()
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->abort();
                    socket->deleteLater();
                });
        });
    }
    QString BaseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }

private:
    QTcpServer FServer;
};

const QByteArray kAcoustIdSeveral = R"J({"status": "ok", "results": [
 {"id": "r1", "score": 0.93, "recordings": [
   {"id": "rec-1", "title": "Кукушка", "artists": [{"id": "a", "name": "Кино"}], "releases": [{"id": "rel-1"}, {"id": "rel-2"}]},
   {"id": "rec-2", "title": "Кукушка (live)", "artists": [{"id": "a", "name": "Кино"}, {"id": "b", "name": "Guest"}]},
   {"id": "rec-3", "title": "No artist"},
   {"id": "rec-4", "artists": [{"name": "No title"}]}]},
 {"id": "r2", "score": 0.5, "recordings": [{"id": "rec-9", "title": "Second result", "artists": [{"name": "X"}]}]}]})J";

}   // namespace

TEST(Fpcalc, OutputIsJudgedByTheFingerprintNotTheExitCode)
{
    struct Case {
        const char* Output;
        int Exit;
        bool Ok;
        bool TooShort;
    } cases[] = {
        {"DURATION=30\nFINGERPRINT=AQAAabc\n", 0, true, false},
        // Debian 12: the decoder's end-of-file message, exit 3, and a valid fingerprint.
        {"DURATION=30\nFINGERPRINT=AQAAabc\n\nERROR: Error decoding audio frame (End of file)\n", 3, true, false},
        {"DURATION=30\r\nFINGERPRINT=AQAAabc", 0, true, false},   // last line without its end
        {"ERROR: Error decoding audio frame (End of file)\nERROR: Empty fingerprint\n", 2, false, true},
        {"ERROR: Could not open the input file\n", 1, false, false},
        {"DURATION=30\nFINGERPRINT=\n", 3, false, false},
        {"DURATION=30\nFINGERPRINT=AQAAabc\n", 1, false, false},
        {"DURATION=0\nFINGERPRINT=AQAAabc\n", 0, false, false},
    };
    for (const Case& c : cases) {
        const TFingerprint f = ParseFpcalcOutput(QString::fromLatin1(c.Output), c.Exit);
        EXPECT_EQ(f.Ok, c.Ok) << c.Output;
        EXPECT_EQ(f.TooShort, c.TooShort) << c.Output;
        if (c.Ok) {
            EXPECT_EQ(f.Print, QStringLiteral("AQAAabc"));
            EXPECT_EQ(f.Duration, 30);
        } else {
            EXPECT_FALSE(f.Error.isEmpty());
        }
    }
}

TEST(Fpcalc, RealFilesLongEnoughAndTooShort)
{
    RequireTool(QStringLiteral("fpcalc"));
    QTemporaryDir dir;
    const QString longFile = dir.filePath(QStringLiteral("тридцать секунд.mp3"));
    const QString shortFile = dir.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(MakeMp3(longFile, 30.0));
    ASSERT_TRUE(MakeWav(shortFile, 2.0));

    TAcoustID acoustid(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"));
    QString error;
    ASSERT_TRUE(acoustid.GetFingerPrint(longFile, &error)) << error.toStdString();
    EXPECT_EQ(acoustid.Duration, 30);
    EXPECT_GT(acoustid.FingerPrint.size(), 20);
    EXPECT_FALSE(acoustid.FingerPrint.contains(QLatin1Char('\n')));

    EXPECT_FALSE(acoustid.GetFingerPrint(shortFile, &error));
    EXPECT_EQ(error, QStringLiteral("запись слишком короткая для отпечатка"));
    EXPECT_FALSE(acoustid.GetFingerPrint(dir.filePath(QStringLiteral("missing.mp3")), &error));

    acoustid.Fpcalc = dir.filePath(QStringLiteral("no-such-fpcalc"));
    EXPECT_FALSE(acoustid.GetFingerPrint(longFile, &error));
    EXPECT_EQ(error, QStringLiteral("Could not execute command line!"));
}

TEST_F(OnlineServices, AcoustIdTakesTheFirstResultsRecordingsWithTitleAndArtist)
{
    TMockHttpServer server([](const TMockRequest&) { return TMockAnswer::Ok(kAcoustIdSeveral, "application/json"); });
    TAcoustID acoustid(server.BaseURL(), QStringLiteral("k3y"));
    acoustid.Options.MinIntervalMs = 0;
    acoustid.FingerPrint = QStringLiteral("AQAA-_x");
    acoustid.Duration = 241;
    QString error;
    ASSERT_TRUE(acoustid.Lookup(QString(), &error)) << error.toStdString();
    ASSERT_EQ(acoustid.Tracks.size(), 2);
    EXPECT_EQ(acoustid.Tracks[0].MBID, QStringLiteral("rec-1"));
    EXPECT_EQ(acoustid.Tracks[0].Artist, QStringLiteral("Кино"));
    EXPECT_EQ(acoustid.Tracks[0].ReleaseID, QStringLiteral("rel-1"));
    EXPECT_DOUBLE_EQ(acoustid.Tracks[0].Score, 0.93);
    EXPECT_EQ(acoustid.Tracks[1].Title, QStringLiteral("Кукушка (live)"));

    ASSERT_EQ(server.Requests.size(), 1u);
    const TMockRequest& r = server.Requests[0];
    EXPECT_EQ(r.Path(), QStringLiteral("/v2/lookup"));
    EXPECT_EQ(r.Query(QStringLiteral("client")), QStringLiteral("k3y"));
    EXPECT_EQ(r.Query(QStringLiteral("duration")), QStringLiteral("241"));
    EXPECT_EQ(r.Query(QStringLiteral("fingerprint")), QStringLiteral("AQAA-_x"));
    EXPECT_TRUE(r.Query(QStringLiteral("meta")).contains(QLatin1String("recordings")));
    EXPECT_TRUE(r.Headers.value("user-agent").startsWith("LyrevaneTagger/"));
}

TEST_F(OnlineServices, AcoustIdNoResultErrorStatusAndMissingKey)
{
    struct Case {
        QByteArray Body;
        int Status;
        bool ErrorExpected;
        const char* ErrorPart;
    } cases[] = {
        {R"({"status": "ok", "results": []})", 200, false, ""},
        {R"({"status": "ok", "results": [{"id": "x", "score": 0.9}]})", 200, false, ""},
        {R"({"status": "ok", "results": [{"id": "x", "recordings": [{"id": "r", "title": "T"}]}]})", 200, false, ""},
        {R"({"status": "error", "error": {"code": 4, "message": "invalid API key"}})", 400, true, "invalid API key"},
        {"<html>busy</html>", 200, true, "JSON"},
        {"", 500, true, "500"},
    };
    for (const Case& c : cases) {
        TMockHttpServer server([&c](const TMockRequest&) {
            TMockAnswer a = TMockAnswer::Ok(c.Body, "application/json");
            a.Status = c.Status;
            return a;
        });
        TAcoustID acoustid(server.BaseURL(), QStringLiteral("k"));
        acoustid.Options.MinIntervalMs = 0;
        acoustid.Options.MaxRetries = 0;
        acoustid.FingerPrint = QStringLiteral("AQAA");
        acoustid.Duration = 10;
        QString error;
        EXPECT_FALSE(acoustid.Lookup(QString(), &error)) << c.Body.constData();
        EXPECT_TRUE(acoustid.Tracks.isEmpty());
        EXPECT_EQ(!error.isEmpty(), c.ErrorExpected) << c.Body.constData() << " " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.ErrorPart))) << error.toStdString();
    }
    TAcoustID keyless(QStringLiteral("http://127.0.0.1:9"), QString());
    keyless.FingerPrint = QStringLiteral("AQAA");
    keyless.Duration = 10;
    QString error;
    EXPECT_FALSE(keyless.Lookup(QString(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("AcoustIDKey")));
}

TEST_F(OnlineServices, AcoustIdAsksAtMostThreeTimesASecond)
{
    TMockHttpServer server([](const TMockRequest&) {
        return TMockAnswer::Ok(R"({"status": "ok", "results": []})", "application/json");
    });
    TAcoustID acoustid(server.BaseURL(), QStringLiteral("k"));
    acoustid.FingerPrint = QStringLiteral("AQAA");
    acoustid.Duration = 10;
    for (int i = 0; i < 4; ++i)
        acoustid.Lookup(QString(), nullptr);
    ASSERT_EQ(server.Requests.size(), 4u);
    EXPECT_GE(server.Requests[3].ArrivedMs - server.Requests[0].ArrivedMs, 990);
}

TEST(MusicBrainzRecording, TheFingerprintsReleaseIsPreferred)
{
    const QByteArray xml = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#"><recording id="rec-1"><title>Кукушка</title>
<artist-credit><name-credit><artist id="a"><name>Кино</name></artist></name-credit></artist-credit>
<release-list count="2">
 <release id="rel-0"><title>Сборник</title><date>2000</date><medium-list><medium><position>1</position>
  <track-list count="20" offset="11"><track id="t0"><position>12</position><number>12</number><title>Кукушка</title></track></track-list></medium></medium-list></release>
 <release id="rel-1"><title>Звезда по имени Солнце</title><date>1989-05-01</date><medium-list><medium><position>1</position>
  <track-list count="10" offset="5"><track id="t1"><position>6</position><number>B1</number><title>Кукушка</title></track></track-list></medium></medium-list></release>
</release-list></recording></metadata>)X";
    TRecordingSong song;
    QString error;
    ASSERT_TRUE(ParseRecording(xml, QStringLiteral("rel-1"), song, &error)) << error.toStdString();
    EXPECT_EQ(song.Title, QStringLiteral("Кукушка"));
    EXPECT_EQ(song.Artist, QStringLiteral("Кино"));
    EXPECT_EQ(song.Album, QStringLiteral("Звезда по имени Солнце"));
    EXPECT_EQ(song.Year, QStringLiteral("1989"));
    EXPECT_EQ(song.Track, QStringLiteral("B1"));
    ASSERT_TRUE(ParseRecording(xml, QStringLiteral("unknown"), song, &error));
    EXPECT_EQ(song.Album, QStringLiteral("Сборник"));
    EXPECT_EQ(song.Track, QStringLiteral("12"));
    EXPECT_FALSE(ParseRecording("<html>", QString(), song, &error));
}

TEST_F(OnlineServices, CoverArtArchiveFollowsItsRedirectsAndKeepsFrontCovers)
{
    const QByteArray listing = R"J({"release": "https://musicbrainz.org/release/rel-1", "images": [
      {"front": false, "types": ["Back"], "image": "http://HOST/back.jpg", "thumbnails": {"250": "http://HOST/back-250.jpg"}},
      {"front": true, "types": ["Front"], "image": "http://HOST/front.jpg", "thumbnails": {"small": "http://HOST/front-250.jpg", "large": "http://HOST/front-500.jpg"}},
      {"front": true, "image": "javascript:alert(1)"}]})J";
    QString base;
    TMockHttpServer server([&](const TMockRequest& r) {
        if (r.Path() == QLatin1String("/release/rel-1")) {
            TMockAnswer a = TMockAnswer::Status_(307, "Temporary Redirect");
            a.Headers.append({QByteArray("Location"), QByteArray("/download/mbid-rel-1/index.json")});
            return a;
        }
        if (r.Path() == QLatin1String("/download/mbid-rel-1/index.json"))
            return TMockAnswer::Ok(QByteArray(listing).replace("HOST", base.mid(7).toLatin1()), "application/json");
        return TMockAnswer::Status_(404, "Not Found");
    });
    base = server.BaseURL();
    TCoverArtArchive archive(base);
    QVector<TCoverHit> hits;
    QString error;
    ASSERT_TRUE(archive.FrontCovers(QStringLiteral("rel-1"), hits, &error)) << error.toStdString();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].ImageURL, base + QStringLiteral("/front.jpg"));
    EXPECT_EQ(hits[0].ThumbURL, base + QStringLiteral("/front-250.jpg"));
    EXPECT_EQ(hits[0].ReleaseID, QStringLiteral("rel-1"));
    // A release without art is no error.
    hits.clear();
    EXPECT_TRUE(archive.FrontCovers(QStringLiteral("rel-2"), hits, &error));
    EXPECT_TRUE(hits.isEmpty());
}

TEST_F(OnlineServices, CoverArtSearchGoesThroughMusicBrainzReleases)
{
    const QByteArray jpeg = "\xFF\xD8\xFF\xE0 not really";
    TMockHttpServer server([&](const TMockRequest& r) {
        const QString path = r.Path();
        if (path == QLatin1String("/ws/2/release/"))
            return TMockAnswer::Ok(
                R"X(<?xml version="1.0"?><metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#"><release-list>
<release id="rel-1"><title>Альбом</title><artist-credit><name-credit><artist><name>Группа</name></artist></name-credit></artist-credit></release>
<release id="rel-2"><title>Альбом (reissue)</title></release></release-list></metadata>)X",
                "application/xml");
        if (path == QLatin1String("/release/rel-1"))
            return TMockAnswer::Ok(R"J({"images": [{"front": true, "image": "http://127.0.0.1:1/f.jpg"}]})J",
                                   "application/json");
        if (path == QLatin1String("/pic.jpg"))
            return TMockAnswer::Ok(jpeg, "image/jpeg");
        return TMockAnswer::Status_(404, "Not Found");
    });
    TOnlineSettings settings;
    settings.MusicBrainzURL = server.BaseURL();
    settings.CoverArtURL = server.BaseURL();
    SetRequestIntervalOverride(0);
    QVector<TCoverHit> hits;
    QString error;
    ASSERT_TRUE(SearchCoverArt(settings, QStringLiteral("Группа"), QStringLiteral("Альбом"), 5, hits, &error))
        << error.toStdString();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].Caption(), QStringLiteral("Группа - Альбом"));
    EXPECT_EQ(server.Requests[0].Query(QStringLiteral("query")).contains(QStringLiteral("Альбом")), true);

    QByteArray bytes;
    QString kind;
    ASSERT_TRUE(FetchPicture(server.BaseURL() + QStringLiteral("/pic.jpg"), bytes, kind, &error));
    EXPECT_EQ(bytes, jpeg);
    EXPECT_EQ(kind, QStringLiteral("jpeg"));
    EXPECT_FALSE(FetchPicture(server.BaseURL() + QStringLiteral("/missing.jpg"), bytes, kind, &error));
    EXPECT_FALSE(FetchPicture(QStringLiteral("file:///etc/passwd"), bytes, kind, &error));
}

TEST(DiscogsImages, PrimaryFirstAndAddresslessImagesLeftOut)
{
    QVector<TCoverHit> hits;
    QString error;
    ASSERT_TRUE(ParseDiscogsImages(R"J({"images": [
      {"type": "secondary", "uri": "https://i.discogs.com/b.jpg", "uri150": "https://i.discogs.com/b150.jpg", "width": 500, "height": 400},
      {"type": "primary", "uri": "https://i.discogs.com/a.jpg", "uri150": "https://i.discogs.com/a150.jpg", "width": 600, "height": 600},
      {"type": "primary", "uri": "", "uri150": ""}]})J",
                                   hits, &error));
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].ImageURL, QStringLiteral("https://i.discogs.com/a.jpg"));
    EXPECT_EQ(hits[0].Width, 600);
    EXPECT_EQ(hits[1].ThumbURL, QStringLiteral("https://i.discogs.com/b150.jpg"));
    EXPECT_FALSE(ParseDiscogsImages("[]", hits, &error));
}

// A thumbnail or picture address that is not http(s) never becomes one to fetch: the thumbnail falls back to
// the picture, a picture without a web address is no hit.
TEST(CoverAnswers, AddressesThatAreNotWebAddressesAreNeverTaken)
{
    struct TCase {
        const char* Name;
        std::function<QVector<TCoverHit>(const QByteArray&)> Parse;
        QByteArray Answer;
        QStringList Expected;   // image and thumbnail of each hit
    };
    const auto archive = [](const QByteArray& a) {
        QVector<TCoverHit> hits;
        TCoverArtArchive::ParseImages(a, hits, nullptr);
        return hits;
    };
    const auto discogs = [](const QByteArray& a) {
        QVector<TCoverHit> hits;
        ParseDiscogsImages(a, hits, nullptr);
        return hits;
    };
    const auto amazon = [](const QByteArray& a) {
        TAmazonImage service(QStringLiteral("http://127.0.0.1"), QStringLiteral("k"), QStringLiteral("s"),
                             QStringLiteral("t"));
        service.ParseAnswer(a, nullptr);
        return service.Hits();
    };
    const TCase cases[] = {
        // The fuzzer's finding (fuzz/corpus/fuzz_online_answers/cover-art-thumbnail-not-a-web-address).
        {"cover-art-thumbnail-not-a-web-address",
         archive,
         R"J({"images":[{"front":true,"image":"http://c","thumbnails":{"small":"g"}}]})J",
         {"http://c", "http://c"}},
        {"cover art: the first thumbnail that is a web address",
         archive,
         R"J({"images":[{"front":true,"image":"http://c/1.jpg",
            "thumbnails":{"250":"file:///etc/passwd","small":"javascript:x","500":"https://c/1-500.jpg"}}]})J",
         {"http://c/1.jpg", "https://c/1-500.jpg"}},
        {"discogs thumbnail",
         discogs,
         R"J({"images":[{"type":"primary","uri":"https://i.discogs.com/a.jpg","uri150":"file:///a150.jpg"}]})J",
         {"https://i.discogs.com/a.jpg", "https://i.discogs.com/a.jpg"}},
        {"amazon picture and thumbnail",
         amazon,
         R"X(<r><Items><Item><SmallImage><URL>smb://h/s.jpg</URL></SmallImage><LargeImage><URL>http://img/l.jpg</URL></LargeImage></Item>
            <Item><LargeImage><URL>file:///etc/passwd</URL></LargeImage></Item></Items></r>)X",
         {"http://img/l.jpg", "http://img/l.jpg"}},
    };
    for (const TCase& c : cases) {
        QStringList got;
        for (const TCoverHit& h : c.Parse(c.Answer))
            got << h.ImageURL << h.ThumbURL;
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

TEST(WebAddress, OnlyHttpAndHttpsOpen)
{
    for (const char* good : {"http://example.org/x", "https://example.org/a?b=c", "HTTPS://example.org"})
        EXPECT_TRUE(IsWebAddress(QString::fromLatin1(good))) << good;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x", "/local/path",
                            "example.org", "http://", "smb://host/share", ""})
        EXPECT_FALSE(IsWebAddress(QString::fromLatin1(bad))) << bad;
}

TEST(Amazon, SignedRequestSortsParametersAndSignsTheEncodedForm)
{
    TAmazonImage amazon(QStringLiteral("http://webservices.amazon.co.uk"), QStringLiteral("AKIAEXAMPLEEXAMPLE12"),
                        QStringLiteral("1234567890abcdefghij1234567890abcdefghij"), QStringLiteral("tag-21"));
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QString url =
        amazon.SignedURL(amazon.SearchParameters(QStringLiteral("Some Band"), QStringLiteral("Best Of")), when);
    ASSERT_TRUE(
        url.startsWith(QLatin1String("http://webservices.amazon.co.uk/onca/xml?AWSAccessKeyId=AKIAEXAMPLEEXAMPLE12&")));
    const QString query = url.mid(url.indexOf(QLatin1Char('?')) + 1);
    QStringList names;
    for (const QString& pair : query.split(QLatin1Char('&')))
        names << pair.section(QLatin1Char('='), 0, 0);
    EXPECT_EQ(names, (QStringList{"AWSAccessKeyId", "Artist", "AssociateTag", "ItemPage", "Operation", "ResponseGroup",
                                  "SearchIndex", "Service", "Timestamp", "Title", "Version", "Signature"}));
    EXPECT_TRUE(query.contains(QLatin1String("&Artist=Some%20Band&")));
    EXPECT_TRUE(query.contains(QLatin1String("&Timestamp=2026-03-04T05%3A06%3A07Z&")));
    // The signature, computed by another implementation over the same canonical text.
    const QString canonical = query.left(query.indexOf(QLatin1String("&Signature=")));
    const TRunResult python = RunPython(
        QStringLiteral(
            "import sys, hmac, hashlib, base64\n"
            "s = 'GET\\nwebservices.amazon.co.uk\\n/onca/xml\\n' + sys.argv[1]\n"
            "d = base64.b64encode(hmac.new(b'1234567890abcdefghij1234567890abcdefghij', s.encode(), hashlib.sha256).digest()).decode()\n"
            "print(d.replace('+', '%2B').replace('=', '%3D'))\n"),
        {canonical});
    EXPECT_EQ(query.mid(query.indexOf(QLatin1String("&Signature=")) + 11), python.StdOut.trimmed());
}

TEST_F(OnlineServices, AmazonHitsAndItsRefusal)
{
    const QByteArray hits =
        R"X(<?xml version="1.0"?><ItemSearchResponse xmlns="http://webservices.amazon.com/AWSECommerceService/2009-01-06">
<Items><Request><IsValid>True</IsValid></Request>
<Item><ASIN>B001</ASIN><SmallImage><URL>http://img/s1.jpg</URL></SmallImage><LargeImage><URL>http://img/l1.jpg</URL><Height>500</Height><Width>490</Width></LargeImage>
 <ItemAttributes><Artist>Band</Artist><Title>Album</Title><EAN>123</EAN></ItemAttributes></Item>
<Item><ASIN>B002</ASIN><ItemAttributes><Artist>Band</Artist><Title>No picture</Title></ItemAttributes></Item>
<Item><ASIN>B003</ASIN><LargeImage/></Item>
</Items></ItemSearchResponse>)X";
    const QByteArray refused = R"X(<?xml version="1.0"?><ItemSearchResponse><Items><Request><IsValid>False</IsValid>
<Errors><Error><Code>AWS.InvalidAccount</Code><Message>Your AccessKey Id is not registered.</Message></Error></Errors></Request></Items></ItemSearchResponse>)X";
    bool refuse = false;
    TMockHttpServer server([&](const TMockRequest&) { return TMockAnswer::Ok(refuse ? refused : hits, "text/xml"); });
    TAmazonImage amazon(server.BaseURL(), QStringLiteral("AK"), QStringLiteral("secret"), QStringLiteral("tag"));
    amazon.Options.MinIntervalMs = 0;
    QString error;
    ASSERT_TRUE(amazon.LookupImage(QStringLiteral("Band"), QStringLiteral("Album"), &error)) << error.toStdString();
    ASSERT_EQ(amazon.ImageCount(), 1);
    EXPECT_EQ(amazon.Hits()[0].Caption(), QStringLiteral("Band - Album (490x500)"));
    EXPECT_EQ(amazon.ImageItems[0].ImageURLSmall, QStringLiteral("http://img/s1.jpg"));
    EXPECT_EQ(server.Requests[0].Path(), QStringLiteral("/onca/xml"));
    EXPECT_FALSE(server.Requests[0].Query(QStringLiteral("Signature")).isEmpty());

    refuse = true;
    EXPECT_FALSE(amazon.LookupImage(QStringLiteral("Band"), QStringLiteral("Album"), &error));
    EXPECT_EQ(error, QStringLiteral("Your AccessKey Id is not registered."));
    EXPECT_EQ(amazon.ImageCount(), 0);

    TAmazonImage keyless(server.BaseURL(), QString(), QString(), QString());
    EXPECT_FALSE(keyless.LookupImage(QStringLiteral("Band"), QStringLiteral("Album"), &error));
    EXPECT_TRUE(error.contains(QLatin1String("AmazonAccessKey")));
}

TEST(LyricsFile, SitesInOrderAndBadFiles)
{
    QTemporaryDir dir;
    TLyricsSearch search;
    QString error;
    EXPECT_FALSE(search.LoadFromFile(dir.filePath(QStringLiteral("lyrics.js")), &error));
    EXPECT_EQ(search.ServiceCount(), 0);

    const QString file = dir.filePath(QStringLiteral("lyrics.js"));
    ASSERT_TRUE(WriteFileBytes(file, "\xEF\xBB\xBF"
                                     R"J({"version": 2, "data": [
      {"name": "Тексты", "url": "http://a/<artist>/<title>", "lyricsblock": "class=lyrics", "image": "AAABAA=="},
      {"name": "Broken", "url": "", "lyricsblock": "id=x"},
      {"name": "Second", "url": "http://b/?q=<artist>+<title>", "lyricsblock": "id=text", "image": ""}]})J"));
    ASSERT_TRUE(search.LoadFromFile(file, &error)) << error.toStdString();
    ASSERT_EQ(search.ServiceCount(), 2);
    EXPECT_EQ(search.Service[0].Name, QStringLiteral("Тексты"));
    EXPECT_EQ(search.Service[1].LyricsBlock, QStringLiteral("id=text"));
    EXPECT_EQ(search.GetIcon(0), QByteArray::fromHex("00000100"));
    EXPECT_TRUE(search.GetIcon(2).isEmpty());

    ASSERT_TRUE(WriteFileBytes(file, "{\"data\": [ oops"));
    EXPECT_FALSE(search.LoadFromFile(file, &error));
    EXPECT_EQ(search.ServiceCount(), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST(LyricsFile, TheShippedListLoads)
{
    TLyricsSearch search;
    QString error;
    ASSERT_TRUE(search.LoadFromFile(SourceDir() + QStringLiteral("/default-settings/lyrics.js"), &error))
        << error.toStdString();
    EXPECT_GE(search.ServiceCount(), 2);
    for (const TLyricsService& s : search.Service)
        EXPECT_TRUE(IsWebAddress(LyricsAddress(s.URL, QStringLiteral("A"), QStringLiteral("B"))))
            << s.URL.toStdString();
}

// The AZLyrics entry asked for "/lyrics/pink%20floyd/…": each shipped template must give the address its site
// uses for a song.
TEST(LyricsFile, TheShippedTemplatesGiveTheSitesAddresses)
{
    TLyricsSearch search;
    ASSERT_TRUE(search.LoadFromFile(SourceDir() + QStringLiteral("/default-settings/lyrics.js")));
    const struct {
        const char* Site;
        const char* Artist;
        const char* Title;
        const char* Address;
    } cases[] = {
        {"AZLyrics", "Pink Floyd", "Comfortably Numb",
         "https://www.azlyrics.com/lyrics/pinkfloyd/comfortablynumb.html"},
        {"AZLyrics", "AC/DC", "Highway to Hell", "https://www.azlyrics.com/lyrics/acdc/highwaytohell.html"},
        {"AZLyrics", "Guns N' Roses", "Sweet Child O' Mine",
         "https://www.azlyrics.com/lyrics/gunsnroses/sweetchildomine.html"},
        {"AZLyrics", "Simon & Garfunkel", "Mrs. Robinson",
         "https://www.azlyrics.com/lyrics/simongarfunkel/mrsrobinson.html"},
        {"eLyrics", "Pink Floyd", "Comfortably Numb",
         "https://www.elyrics.net/read/p/pink-floyd-lyrics/comfortably-numb-lyrics.html"},
        {"LyricsTranslate", "Pink Floyd", "Comfortably Numb",
         "https://lyricstranslate.com/en/pink-floyd-comfortably-numb-lyrics.html"},
        {"LyricsTranslate", "AC/DC", "T.N.T.", "https://lyricstranslate.com/en/acdc-tnt-lyrics.html"},
    };
    for (const auto& c : cases) {
        const auto site = std::find_if(search.Service.cbegin(), search.Service.cend(),
                                       [&](const TLyricsService& s) { return s.Name == QLatin1String(c.Site); });
        ASSERT_NE(site, search.Service.cend()) << c.Site;
        EXPECT_EQ(LyricsAddress(site->URL, QString::fromUtf8(c.Artist), QString::fromUtf8(c.Title)),
                  QString::fromLatin1(c.Address))
            << c.Site << " " << c.Artist;
    }
}

TEST(LyricsAddressFilling, SongTextsAreEncodedForTheAddress)
{
    EXPECT_EQ(LyricsAddress(QStringLiteral("http://x/<artist>/<title>.html"), QStringLiteral("  AC/DC & Co "),
                            QStringLiteral(" Что? #1 ")),
              QStringLiteral("http://x/AC%2FDC%20%26%20Co/%D0%A7%D1%82%D0%BE%3F%20%231.html"));
    // Modifiers see the plain text; the result is encoded once.
    EXPECT_EQ(LyricsAddress(QStringLiteral("https://x/<artist spaceto->/<title reg1>"), QStringLiteral("AC/DC & Co"),
                            QStringLiteral("Живой")),
              QStringLiteral("https://x/AC%2FDC-%26-Co/%D0%B6%D0%B8%D0%B2%D0%BE%D0%B9"));
}

TEST_F(OnlineServices, LyricsAnswersBecomeTheirMessages)
{
    const QByteArray page = R"H(<html><head><script>document.write('run')</script></head><body>
<div class="lyrics other">wrong</div><div class="Lyrics">First line<br>Second <a href="/x">link text</a>line<span>Spanned</span></div></body></html>)H";
    TMockHttpServer server([&](const TMockRequest& r) {
        const QString path = r.Path();
        if (path == QLatin1String("/ok/Band/Song"))
            return TMockAnswer::Ok(page, "text/html; charset=utf-8");
        if (path.startsWith(QLatin1String("/empty/")))
            return TMockAnswer::Ok("<html><body><div class=\"other\">x</div></body></html>", "text/html");
        if (path.startsWith(QLatin1String("/moved/"))) {
            TMockAnswer a = TMockAnswer::Status_(301, "Moved Permanently");
            a.Headers.append({QByteArray("Location"), QByteArray("/ok/Band/Song")});
            return a;
        }
        if (path.startsWith(QLatin1String("/broken/")))
            return TMockAnswer::Status_(500, "Internal Server Error");
        return TMockAnswer::Status_(404, "Not Found");
    });
    TResettingServer resetting;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString refusedHost = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    TLyricsSearch search;
    search.Options.MinIntervalMs = 0;
    const QString base = server.BaseURL();
    for (const char* path : {"/ok/", "/empty/", "/moved/", "/missing/", "/broken/"})
        search.Service << TLyricsService{QString::fromLatin1(path),
                                         base + QString::fromLatin1(path) + QStringLiteral("<artist>/<title>"),
                                         QStringLiteral("class=lyrics"), QString()};
    search.Service << TLyricsService{QStringLiteral("reset"), resetting.BaseURL() + QStringLiteral("/<artist>"),
                                     QStringLiteral("class=lyrics"), QString()};
    search.Service << TLyricsService{QStringLiteral("refused"),
                                     QStringLiteral("http://") + refusedHost + QStringLiteral("/<artist>"),
                                     QStringLiteral("class=lyrics"), QString()};

    ASSERT_TRUE(search.LyricsLookup(0, QStringLiteral(" Band "), QStringLiteral("Song ")));
    EXPECT_EQ(search.Lyrics, QStringLiteral("First line\r\nSecond line\r\nSpanned"));
    EXPECT_EQ(search.LyricsURL, base + QStringLiteral("/ok/Band/Song"));
    EXPECT_TRUE(search.LyricsErrorMsg.isEmpty());

    // A site that is down is told as such, with its host (a refused connection once read "Не найдено", others
    // "Ошибка №10061" or Qt's English text).
    const QString host = base.mid(7);
    struct Case {
        int Site;
        QString Message;
    } cases[] = {{1, QStringLiteral("Пустый текст")},
                 {2, QStringLiteral("Эта песня не найдена")},
                 {3, QStringLiteral("Не найдено")},
                 {4, QStringLiteral("HTTP 500 Internal Server Error (сервер %1)").arg(host)},
                 {5, resetting.BaseURL().mid(7) + QStringLiteral(" разорвал соединение")},
                 {6, refusedHost + QStringLiteral(" отклонил соединение")}};
    for (const Case& c : cases) {
        const size_t before = server.Requests.size();
        EXPECT_FALSE(search.LyricsLookup(c.Site, QStringLiteral("Band"), QStringLiteral("Song"))) << c.Site;
        EXPECT_EQ(search.LyricsErrorMsg, c.Message) << c.Site;
        if (c.Site < 5) {
            EXPECT_EQ(server.Requests.size(), before + 1) << "a redirect is not followed";
        }
    }
}

TEST(UpdateVersion, FormatVersionAndAddress)
{
    EXPECT_EQ(FormatVersion(106), QStringLiteral("1.0.6"));
    EXPECT_EQ(FormatVersion(107), QStringLiteral("1.0.7"));
    EXPECT_EQ(FormatVersion(1203), QStringLiteral("12.0.3"));
    EXPECT_EQ(FormatVersion(5), QStringLiteral("0.0.5"));
    EXPECT_TRUE(UpdateRequestURL(QString(), false).isEmpty());
    EXPECT_EQ(UpdateRequestURL(QStringLiteral("https://u.example/"), true),
              QStringLiteral("https://u.example/api/apps.php?id=3&ver=106&lang=ru&autoupdate"));
}

TEST_F(OnlineServices, UpdateAnswersNewCurrentAndNotJson)
{
    QByteArray body;
    TMockHttpServer server([&](const TMockRequest&) { return TMockAnswer::Ok(body, "application/json"); });
    struct Case {
        QByteArray Body;
        TUpdateOutcome Outcome;
    } cases[] = {
        {R"({"version": 106, "url": "https://x/dl", "change": "-"})", TUpdateOutcome::Current},
        {R"({"version": 107, "url": "https://x/dl", "change": "Исправлено"})", TUpdateOutcome::NewVersion},
        {"<html>maintenance</html>", TUpdateOutcome::BadAnswer},
        {R"({"version": "107", "url": "https://x/dl", "change": ""})", TUpdateOutcome::BadAnswer},
        {R"({"version": 107, "change": ""})", TUpdateOutcome::BadAnswer},
        // Past every whole number a computer counts in (the fuzzer's finding)
        {R"({"version": 1144444444444444444444444444444444444444444444444403, "url": "", "change": "7"})",
         TUpdateOutcome::BadAnswer},
        {R"({"version": 106.5, "url": "https://x/dl", "change": ""})", TUpdateOutcome::BadAnswer},
    };
    for (const Case& c : cases) {
        body = c.Body;
        const TUpdateResult r = CheckUpdate(server.BaseURL(), false);
        EXPECT_EQ(int(r.Outcome), int(c.Outcome)) << c.Body.constData();
        if (c.Outcome == TUpdateOutcome::NewVersion) {
            EXPECT_EQ(r.Answer.Version, 107);
            EXPECT_EQ(r.Answer.Url, QStringLiteral("https://x/dl"));
            EXPECT_EQ(r.Answer.Change, QStringLiteral("Исправлено"));
        }
    }
    EXPECT_EQ(server.Requests.back().Query(QStringLiteral("ver")), QStringLiteral("106"));
    EXPECT_FALSE(
        QUrlQuery(QUrl::fromEncoded(server.Requests.back().Target)).hasQueryItem(QStringLiteral("autoupdate")));
    CheckUpdate(server.BaseURL(), true);
    EXPECT_TRUE(QUrlQuery(QUrl::fromEncoded(server.Requests.back().Target)).hasQueryItem(QStringLiteral("autoupdate")));

    EXPECT_EQ(int(CheckUpdate(QString(), false).Outcome), int(TUpdateOutcome::NoAddress));
    TMockHttpServer down([](const TMockRequest&) { return TMockAnswer::Status_(404, "Not Found"); });
    const TUpdateResult failed = CheckUpdate(down.BaseURL(), false);
    EXPECT_EQ(int(failed.Outcome), int(TUpdateOutcome::Failed));
    EXPECT_EQ(failed.ErrorCode, 404);
    // Not "Ошибка №404" nor a Windows socket code: what happened, with the host.
    EXPECT_EQ(failed.ErrorText, QStringLiteral("HTTP 404 Not Found (сервер %1)").arg(down.BaseURL().mid(7)));
    TMockHttpServer silent([](const TMockRequest&) {
        TMockAnswer a;
        a.Silent = true;
        return a;
    });
    int asked = 0;
    EXPECT_EQ(int(CheckUpdate(silent.BaseURL(), false, [&] { return ++asked > 5; }).Outcome),
              int(TUpdateOutcome::Stopped));
}

namespace {

const QByteArray kCddbReadHead = "210 rock 0200b401 CD database entry follows (until terminating `.')\r\n";

}   // namespace

// Real records from CDDB clients' test suites, served as "cddb read" answers with LF and with CR LF line ends:
// every field must come out as the records say (tests/online/answers/cddb/INDEX).
TEST_F(OnlineServices, CddbCapturedRecordsReadFieldForField)
{
    const QString folder = SourceDir() + QStringLiteral("/tests/online/answers/cddb");
    QFile expectedFile(folder + QStringLiteral("/expected.json"));
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll()).object();
    ASSERT_EQ(expected.size(), 10);
    QByteArray body;
    TMockHttpServer server([&](const TMockRequest&) { return TMockAnswer::Ok(body, "text/plain; charset=UTF-8"); });
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QFile record(folder + QLatin1Char('/') + it.key() + QStringLiteral(".xmcd"));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << it.key().toStdString();
        const QByteArray bytes = record.readAll();
        for (bool crlf : {false, true}) {
            body = kCddbReadHead + (crlf ? QByteArray(bytes).replace("\n", "\r\n") : bytes) + ".\r\n";
            TFreeDB cddb(server.BaseURL(), QStringLiteral("me@example.org"));
            cddb.Options.MinIntervalMs = 0;
            QString error;
            ASSERT_TRUE(cddb.ReadDisc(QStringLiteral("rock"), it.key(), &error)) << error.toStdString();
            const QJsonObject e = it.value().toObject();
            const std::string what = it.key().toStdString() + (crlf ? " CR LF" : " LF");
            EXPECT_EQ(cddb.DiscArtist, e.value(QStringLiteral("artist")).toString()) << what;
            EXPECT_EQ(cddb.Album, e.value(QStringLiteral("album")).toString()) << what;
            EXPECT_EQ(cddb.Year, e.value(QStringLiteral("year")).toString()) << what;
            EXPECT_EQ(cddb.Genre, e.value(QStringLiteral("genre")).toString()) << what;
            const QJsonArray tracks = e.value(QStringLiteral("tracks")).toArray();
            ASSERT_EQ(cddb.Title.size(), tracks.size()) << what;
            for (qsizetype i = 0; i < tracks.size(); ++i) {
                EXPECT_EQ(cddb.Artist[i], tracks[i].toArray().at(0).toString()) << what << " track " << i;
                EXPECT_EQ(cddb.Title[i], tracks[i].toArray().at(1).toString()) << what << " track " << i;
            }
        }
    }
}

// "Die Ärzte" came out as "Die �rzte": a record in ISO-8859-1 was decoded as UTF-8.
TEST(Cddb, Latin1RecordIsNotReadAsUtf8)
{
    const QByteArray latin1 = "DTITLE=Die \xC4rzte / Das Beste von k\xFCrzester Pause\n";
    const QByteArray utf8 = "TTITLE0=M\xC3\xA4nner sind Schweine\n";
    const QByteArray cp1251 = "DTITLE=" + EncodeCodePage(QStringLiteral("Кино / Группа крови"), 1251) +
                              "\n"
                              "TTITLE0=" +
                              EncodeCodePage(QStringLiteral("Закрой за мной дверь"), 1251) + "\n";
    const struct {
        QByteArray Bytes;
        int CodePage;
        QString Text;
    } cases[] = {
        {latin1 + utf8, 0,
         QStringLiteral("DTITLE=Die Ärzte / Das Beste von kürzester Pause\nTTITLE0=Männer sind Schweine\n")},
        {latin1, TFreeDB::kCddbDetect, QStringLiteral("DTITLE=Die Ärzte / Das Beste von kürzester Pause\n")},
        {cp1251, TFreeDB::kCddbDetect, QStringLiteral("DTITLE=Кино / Группа крови\nTTITLE0=Закрой за мной дверь\n")},
        {cp1251, 1251, QStringLiteral("DTITLE=Кино / Группа крови\nTTITLE0=Закрой за мной дверь\n")},
        {"TTITLE0=Don\x92t Stop\r\n", 0, QStringLiteral("TTITLE0=Don’t Stop\r\n")},
        {utf8, 1251, QStringLiteral("TTITLE0=Männer sind Schweine\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFreeDB::DecodeRecordText(c.Bytes, c.CodePage), c.Text) << c.Bytes.constData();
}

TEST_F(OnlineServices, CddbLatin1RecordThroughTheServer)
{
    SetAnsiCodePage(QStringLiteral("1252"));
    const QByteArray body = kCddbReadHead + "DISCID=0200b401\r\nDTITLE=Die \xC4rzte / 13\r\nDYEAR=1998\r\n"
                                            "TTITLE0=M\xE4nner sind Schweine\r\n.\r\n";
    TMockHttpServer server([&](const TMockRequest&) { return TMockAnswer::Ok(body, "text/plain; charset=UTF-8"); });
    TFreeDB cddb(server.BaseURL(), QStringLiteral("me@example.org"));
    cddb.Options.MinIntervalMs = 0;
    QString error;
    ASSERT_TRUE(cddb.ReadDisc(QStringLiteral("rock"), QStringLiteral("0200b401"), &error)) << error.toStdString();
    EXPECT_EQ(cddb.DiscArtist, QStringLiteral("Die Ärzte"));
    EXPECT_EQ(cddb.Title.value(0), QStringLiteral("Männer sind Schweine"));
}

// The second record unreadable dropped the good first one: the records read are kept, the others named.
TEST_F(OnlineServices, CddbUnreadableSecondRecordKeepsTheFirst)
{
    TMockHttpServer server([](const TMockRequest& r) {
        const QString cmd = r.Query(QStringLiteral("cmd"));
        if (cmd.startsWith(QLatin1String("cddb+query")))
            return TMockAnswer::Ok(
                "211 Found inexact matches, list follows (until terminating `.')\r\n"
                "rock 11111111 Good / One\r\nrock 22222222 Bad / Two\r\nmisc 33333333 Good / Three\r\n.\r\n",
                "text/plain");
        if (cmd.contains(QLatin1String("22222222")))
            return TMockAnswer::Status_(500, "Internal Server Error");
        return TMockAnswer::Ok(kCddbReadHead + "DTITLE=Good / Album\r\nTTITLE0=Song\r\n.\r\n", "text/plain");
    });
    TFreeDB cddb(server.BaseURL(), QStringLiteral("me@example.org"));
    cddb.Options.MinIntervalMs = 0;
    cddb.Options.MaxRetries = 0;
    QString error;
    ASSERT_TRUE(cddb.LookUpAlbums(QStringLiteral("11111111 1 150 182"), &error)) << error.toStdString();
    QVector<TAlbumRelease> releases;
    QStringList failed;
    ASSERT_TRUE(cddb.LookUpAllAlbums(releases, &failed, &error)) << error.toStdString();
    ASSERT_EQ(releases.size(), 2);
    EXPECT_EQ(releases[0].ID, QStringLiteral("rock/11111111"));
    EXPECT_EQ(releases[1].ID, QStringLiteral("misc/33333333"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0],
              QStringLiteral("rock/22222222: HTTP 500 Internal Server Error (сервер %1)").arg(server.BaseURL().mid(7)));
}

// A CDDB error repeated the server's whole first line (5 MB on stderr).
TEST_F(OnlineServices, CddbServerTextIsCutInMessages)
{
    const QByteArray line = "500 " + QByteArray(qsizetype(5) * 1024 * 1024, 'x') + "\r\n";
    TMockHttpServer server([&](const TMockRequest&) { return TMockAnswer::Ok(line, "text/plain"); });
    TFreeDB cddb(server.BaseURL(), QStringLiteral("me@example.org"));
    cddb.Options.MinIntervalMs = 0;
    QString error;
    EXPECT_FALSE(cddb.LookUpAlbums(QStringLiteral("11111111 1 150 182"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("500 xxx"))) << error.left(40).toStdString();
    EXPECT_LE(error.size(), 160);
}
