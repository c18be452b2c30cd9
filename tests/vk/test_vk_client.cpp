// The VK client against a local server answering in VK's shapes: the login address and where a token may be
// taken from, listings with and without albums, searches with their counts, errors 5 and 3, edits kept in the
// cached replies, album pages, an upload round trip, downloads completed, failed and stopped half-way, and the
// token kept out of the settings file and out of every message.
#include "online/Keyring.h"
#include "online/QtTestApp.h"
#include "platform/IniDocument.h"
#include "support/TestSupport.h"
#include "vk/MockVKServer.h"
#include "vk/VKAudio.h"
#include "vk/VKAuthorize.h"
#include "vk/VKSettings.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace vk_test;

namespace {

const QString kToken = QStringLiteral("tok3n-SECRET-42");

class VKClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHostSchedulers();
        SetRequestIntervalOverride(0);
    }
    void TearDown() override { SetRequestIntervalOverride(-1); }

    std::unique_ptr<TVKAudio> Audio(const TMockVKServer& server, const QString& version = QString())
    {
        auto audio = std::make_unique<TVKAudio>(server.BaseURL(), version);
        audio->SetAccessToken(kToken);
        audio->Connection().Options.ConnectTimeoutMs = 3000;
        audio->Connection().Options.TotalTimeoutMs = 5000;
        return audio;
    }
};

QByteArray Tracks(std::initializer_list<QByteArray> tracks, bool withCount = false)
{
    QByteArray json = "{\"response\":[";
    if (withCount)
        json += QByteArray::number(qsizetype(tracks.size()) * 10) + (tracks.size() ? "," : "");
    bool first = true;
    for (const QByteArray& t : tracks) {
        json += (first ? "" : ",") + t;
        first = false;
    }
    return json + "]}";
}

QByteArray Albums(int total, int offset, int count)
{
    QByteArray json = "{\"response\":[" + QByteArray::number(total);
    for (int i = offset; i < std::min(total, offset + count); ++i)
        json += ',' + AlbumJson(500 + i, QStringLiteral("Альбом %1").arg(i + 1));
    return json + "]}";
}

// The user's library: three tracks, two of them in albums 501 and 502.
TVKAnswer Library(const TVKRequest& r)
{
    if (r.VKMethod() == QLatin1String("audio.get"))
        return TVKAnswer::Json(Tracks({TrackJson(11, QStringLiteral("Кино"), QStringLiteral("Звезда"), 245,
                                                 QStringLiteral("http://cdn/11.mp3"), 501, 77),
                                       TrackJson(12, QStringLiteral("Аквариум"), QStringLiteral("Город"), 200,
                                                 QStringLiteral("http://cdn/12.mp3")),
                                       TrackJson(13, QStringLiteral("ДДТ"), QStringLiteral("Осень"), 300,
                                                 QStringLiteral("http://cdn/13.mp3"), 502)}));
    if (r.VKMethod() == QLatin1String("audio.getAlbums"))
        return TVKAnswer::Json(Albums(2, 0, 100));
    if (r.VKMethod() == QLatin1String("audio.getLyrics"))
        return TVKAnswer::Json("{\"response\":{\"lyrics_id\":77,\"text\":\"раз\\nдва\"}}");
    if (r.VKMethod() == QLatin1String("audio.edit"))
        return TVKAnswer::Json("{\"response\":88}");
    if (r.VKMethod() == QLatin1String("audio.moveToAlbum") || r.VKMethod() == QLatin1String("audio.add") ||
        r.VKMethod() == QLatin1String("audio.deleteAlbum"))
        return TVKAnswer::Json("{\"response\":1}");
    if (r.VKMethod() == QLatin1String("audio.addAlbum"))
        return TVKAnswer::Json("{\"response\":{\"album_id\":900}}");
    return TVKAnswer::Error(3, "Unknown method passed");
}

}   // namespace

// ---------------------------------------------------------------------------------------------------------
// Login

TEST(VKAuthorize, AddressCarriesScopeDisplayAndRedirect)
{
    const TVKAuthorize auth(QStringLiteral("https://oauth.example/"), QStringLiteral("1234567"), VKScope(vkaAudio),
                            vkadPopup);
    EXPECT_EQ(auth.RedirectURI(), QStringLiteral("https://oauth.example/blank.html"));
    EXPECT_EQ(auth.URL(),
              QStringLiteral("https://oauth.example/authorize?client_id=1234567&scope=audio&redirect_uri="
                             "https%3A%2F%2Foauth.example%2Fblank.html&display=popup&v=5.0&response_type=token"));
    EXPECT_EQ(TVKAuthorize::ScopeText(VKScope(vkaNohttps) | VKScope(vkaNotify) | VKScope(vkaOffline)),
              QStringLiteral("notify,offline,nohttps"));
    EXPECT_EQ(TVKAuthorize::ScopeText(0), QString());
}

TEST(VKAuthorize, TokenTakenOnlyFromTheRedirectPage)
{
    const struct {
        const char* Address;
        TVKAuthorize::TReceived Expected;
    } cases[] = {
        {"https://oauth.example/blank.html#access_token=T1&expires_in=86400&user_id=5", TVKAuthorize::arAuthorized},
        {"https://OAUTH.example:443/blank.html#expires_in=0&user_id=5&access_token=T1", TVKAuthorize::arAuthorized},
        // No user: the login failed.
        {"https://oauth.example/blank.html#access_token=T1&expires_in=86400", TVKAuthorize::arIncomplete},
        {"https://oauth.example/blank.html#error=access_denied&error_description=User%20denied",
         TVKAuthorize::arIncomplete},
        // Pages that merely carry the parameters.
        {"https://evil.example/blank.html#access_token=T1&expires_in=1&user_id=5", TVKAuthorize::arElsewhere},
        {"https://oauth.example.evil.example/blank.html#access_token=T1&expires_in=1&user_id=5",
         TVKAuthorize::arElsewhere},
        {"https://oauth.example/blank.html.evil/#access_token=T1&expires_in=1&user_id=5", TVKAuthorize::arElsewhere},
        {"https://oauth.example/authorize?redirect=https://oauth.example/blank.html#access_token=T1&expires_in=1&user_id=5",
         TVKAuthorize::arElsewhere},
        {"http://oauth.example/blank.html#access_token=T1&expires_in=1&user_id=5", TVKAuthorize::arElsewhere},
        {"not an address", TVKAuthorize::arElsewhere},
    };
    for (const auto& c : cases) {
        TVKAuthorize auth(QStringLiteral("https://oauth.example"), QStringLiteral("1"), VKScope(vkaAudio), vkadPopup);
        int called = 0;
        auth.OnAuthorize = [&called](TVKAuthorize&) { ++called; };
        EXPECT_EQ(auth.ReceiveAddress(QString::fromLatin1(c.Address)), c.Expected) << c.Address;
        EXPECT_EQ(called, c.Expected == TVKAuthorize::arAuthorized ? 1 : 0) << c.Address;
        EXPECT_EQ(auth.AccessToken().isEmpty(), c.Expected != TVKAuthorize::arAuthorized) << c.Address;
        if (c.Expected == TVKAuthorize::arAuthorized) {
            EXPECT_EQ(auth.AccessToken(), QStringLiteral("T1"));
            EXPECT_EQ(auth.UserID(), 5);
        }
    }
    TVKAuthorize denied(QStringLiteral("https://oauth.example"), QStringLiteral("1"), VKScope(vkaAudio), vkadPopup);
    denied.ReceiveAddress(
        QStringLiteral("https://oauth.example/blank.html#error=access_denied&error_description=User%20denied"));
    EXPECT_EQ(denied.LastError(), QStringLiteral("User denied"));
}

// ---------------------------------------------------------------------------------------------------------
// Listings

TEST_F(VKClientTest, ListingWithAlbums)
{
    TMockVKServer server(Library);
    auto audio = Audio(server);
    audio->Tracks().Get();
    audio->Albums().Get(1);
    ASSERT_EQ(audio->Tracks().Count(), 3);
    EXPECT_EQ(audio->Tracks().CountResponse(), 3);
    EXPECT_FALSE(audio->Tracks().IsSearch());
    TVKTrack& t = audio->Tracks().GetTrack(0);
    t.Load();
    EXPECT_EQ(t.aid(), 11);
    EXPECT_EQ(t.Artist(), QStringLiteral("Кино"));
    EXPECT_EQ(t.Duration(), 245);
    EXPECT_EQ(t.AlbumID(), 501);
    EXPECT_EQ(audio->Albums().Count(), 2);
    EXPECT_EQ(audio->Albums().GetTitleByID(t.AlbumID()), QStringLiteral("Альбом 2"));
    EXPECT_EQ(audio->Albums().GetTitleByID(0), QString());
    EXPECT_EQ(audio->Albums().GetIDByTitle(QStringLiteral("альбом 1")), 500);
    EXPECT_EQ(audio->Albums().GetIDByTitle(QString()), 0);
    audio->Albums().GetAlbum(1);
    EXPECT_EQ(audio->Albums().GetAlbum(1).AlbumID(), 501);
    // Lyrics come with CR LF.
    EXPECT_EQ(t.Lyrics(), QStringLiteral("раз\r\nдва"));
    const TVKRequest get = server.Of(QStringLiteral("audio.get")).at(0);
    EXPECT_EQ(get.Query(QStringLiteral("access_token")), kToken);
    // No version parameter unless the settings give one.
    EXPECT_FALSE(get.Has(QStringLiteral("v")));
    EXPECT_EQ(server.Of(QStringLiteral("audio.getAlbums")).at(0).Query(QStringLiteral("offset")), QStringLiteral("0"));
}

TEST_F(VKClientTest, ListingWithoutAlbumsAndWithoutLyrics)
{
    TMockVKServer server([](const TVKRequest& r) {
        if (r.VKMethod() == QLatin1String("audio.getAlbums"))
            return TVKAnswer::Json("{\"response\":[0]}");
        return TVKAnswer::Json(Tracks({TrackJson(1, QStringLiteral("A"), QStringLiteral("B"), 10,
                                                 QStringLiteral("http://cdn/1.mp3"))}));
    });
    auto audio = Audio(server);
    audio->Tracks().Get();
    audio->Albums().Get();
    EXPECT_EQ(audio->Albums().Count(), 0);
    EXPECT_EQ(audio->Albums().Page(), 1);
    TVKTrack& t = audio->Tracks().GetTrack(0);
    t.Load();
    EXPECT_EQ(t.AlbumID(), 0);
    EXPECT_EQ(t.Genre(), 0);
    EXPECT_EQ(t.LyricsID(), 0);
    const size_t before = server.Requests.size();
    EXPECT_EQ(t.Lyrics(), QString());
    EXPECT_EQ(server.Requests.size(), before);
}

TEST_F(VKClientTest, SearchCountsAndCursorSkipsTheCount)
{
    TMockVKServer server([](const TVKRequest&) {
        return TVKAnswer::Json("{\"response\":[1234," +
                               TrackJson(7, QStringLiteral("Найденный"), QStringLiteral("Первый"), 61,
                                         QStringLiteral("http://cdn/7.mp3"), 0, 0, 55) +
                               ',' +
                               TrackJson(8, QStringLiteral("Найденный"), QStringLiteral("Второй"), 62,
                                         QStringLiteral("http://cdn/8.mp3"), 0, 0, 56) +
                               "]}");
    });
    auto audio = Audio(server);
    audio->Tracks().Search(QStringLiteral("Кино & друзья"), true, false, true, vkasPopularity, 0, 100);
    EXPECT_TRUE(audio->Tracks().IsSearch());
    EXPECT_EQ(audio->Tracks().Count(), 2);
    EXPECT_EQ(audio->Tracks().CountResponse(), 1234);
    TVKTrack& t = audio->Tracks().GetTrack(0);
    t.Load();
    EXPECT_EQ(t.aid(), 7);
    const TVKRequest& r = server.Requests.at(0);
    EXPECT_EQ(r.VKMethod(), QStringLiteral("audio.search"));
    EXPECT_TRUE(r.Target.contains("q=%D0%9A%D0%B8%D0%BD%D0%BE%20%26%20"));
    EXPECT_EQ(r.Query(QStringLiteral("q")), QStringLiteral("Кино & друзья"));
    for (const auto& [name, value] : {std::pair{"auto_complete", "1"},
                                      {"lyrics", "0"},
                                      {"performer_only", "1"},
                                      {"sort", "2"},
                                      {"offset", "0"},
                                      {"count", "100"}})
        EXPECT_EQ(r.Query(QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
    // Adding a found track sends its own id and owner.
    audio->Tracks().Add(1);
    const TVKRequest& add = server.Requests.back();
    EXPECT_EQ(add.VKMethod(), QStringLiteral("audio.add"));
    EXPECT_EQ(add.Query(QStringLiteral("audio_id")), QStringLiteral("8"));
    EXPECT_EQ(add.Query(QStringLiteral("owner_id")), QStringLiteral("56"));
    EXPECT_FALSE(add.Has(QStringLiteral("group_id")));
}

TEST_F(VKClientTest, VersionSentOnlyWhenSetAndItsShapesRead)
{
    TMockVKServer server([](const TVKRequest& r) {
        if (r.VKMethod() == QLatin1String("audio.getAlbums"))
            return TVKAnswer::Json(
                "{\"response\":{\"count\":1,\"items\":[{\"id\":31,\"owner_id\":1,\"title\":\"X\"}]}}");
        return TVKAnswer::Json("{\"response\":{\"count\":1,\"items\":[{\"id\":5,\"owner_id\":1,\"artist\":\"A\","
                               "\"title\":\"T\",\"duration\":3,\"url\":\"u\",\"album_id\":31}]}}");
    });
    auto audio = Audio(server, QStringLiteral("5.131"));
    audio->Tracks().Get();
    audio->Albums().Get();
    EXPECT_EQ(server.Requests.at(0).Query(QStringLiteral("v")), QStringLiteral("5.131"));
    TVKTrack& t = audio->Tracks().GetTrack(0);
    t.Load();
    EXPECT_EQ(t.aid(), 5);
    EXPECT_EQ(audio->Albums().GetTitleByID(t.AlbumID()), QStringLiteral("X"));
}

// ---------------------------------------------------------------------------------------------------------
// Errors

TEST_F(VKClientTest, ErrorRepliesRaiseTheirCodeWithoutTheToken)
{
    const struct {
        int Code;
        QByteArray Message;
        bool Closed;
    } cases[] = {
        {5, "User authorization failed: invalid access_token (4).", false},
        {3, "Unknown method passed", true},
        // VK echoes what it was sent.
        {100, "One of the parameters specified was missing or invalid: access_token=tok3n-SECRET-42", false},
    };
    for (const auto& c : cases) {
        TMockVKServer server([&c](const TVKRequest&) { return TVKAnswer::Error(c.Code, c.Message); });
        auto audio = Audio(server);
        try {
            audio->Tracks().Get();
            ADD_FAILURE() << "no exception for " << c.Code;
        } catch (const EVKException& e) {
            EXPECT_EQ(e.ErrorCode(), c.Code);
            EXPECT_EQ(VKAudioClosed(e), c.Closed);
            EXPECT_FALSE(e.Message().contains(kToken)) << e.Message().toStdString();
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(kToken));
        }
    }
}

TEST_F(VKClientTest, PlaceholderTracksMeanClosedAudio)
{
    TMockVKServer server([](const TVKRequest&) {
        return TVKAnswer::Json(Tracks({TrackJson(1, QStringLiteral("Аудио доступно на vk.com"), QStringLiteral(""), 25,
                                                 QStringLiteral("https://vk.com/mp3/audio_api_unavailable.mp3"))}));
    });
    auto audio = Audio(server);
    audio->Tracks().Get();
    EXPECT_TRUE(audio->Tracks().OnlyPlaceholders());
    TMockVKServer real(Library);
    auto other = Audio(real);
    other->Tracks().Get();
    EXPECT_FALSE(other->Tracks().OnlyPlaceholders());
}

TEST_F(VKClientTest, TransferFailuresNameNoToken)
{
    // A port nobody listens on, and a server answering 500 and a page that is no JSON.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    TVKAudio refused(QStringLiteral("http://127.0.0.1:%1").arg(port));
    refused.SetAccessToken(kToken);
    EXPECT_THROW(refused.Tracks().Get(), EVKTransferError);
    TVKAudio bad(QStringLiteral("ftp://x"));
    bad.SetAccessToken(kToken);
    try {
        bad.Tracks().Get();
        ADD_FAILURE();
    } catch (const EVKTransferError& e) {
        EXPECT_FALSE(e.Message().contains(kToken)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QLatin1String("access_token=***"))) << e.Message().toStdString();
    }
    TMockVKServer server([](const TVKRequest& r) {
        if (r.VKMethod() == QLatin1String("audio.get")) {
            TVKAnswer a;
            a.Status = 500;
            a.Reason = "Internal Server Error";
            return a;
        }
        return TVKAnswer::Json("<html>not json</html>");
    });
    auto audio = Audio(server);
    try {
        audio->Tracks().Get();
        ADD_FAILURE();
    } catch (const EVKTransferError& e) {
        EXPECT_EQ(e.ErrorCode(), 500);
    }
    EXPECT_THROW(audio->Albums().Get(), EVKReplyError);
}

TEST(VKToken, HiddenInAddresses)
{
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"https://api/method/audio.get?access_token=abc", "https://api/method/audio.get?access_token=***"},
        {"https://api/m?q=1&access_token=abc&v=5", "https://api/m?q=1&access_token=***&v=5"},
        {"https://o/blank.html#access_token=abc&user_id=1", "https://o/blank.html#access_token=***&user_id=1"},
        {"https://api/m?my_access_token=abc", "https://api/m?my_access_token=abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HideAccessToken(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
    EXPECT_EQ(HideToken(QStringLiteral("bad a+b token"), QStringLiteral("a+b")), QStringLiteral("bad *** token"));
}

// ---------------------------------------------------------------------------------------------------------
// Edits kept in the cached replies

TEST_F(VKClientTest, SaveSendsLyricsOnlyWhenSetSinceLoad)
{
    TMockVKServer server(Library);
    auto audio = Audio(server);
    audio->Tracks().Get();
    TVKTrack& t = audio->Tracks().GetTrack(1);
    t.Load();
    t.SetLyrics(QStringLiteral("строка 1\r\nстрока 2"));
    t.Load();   // drops them
    t.SetTitle(QStringLiteral("Новый город"));
    t.Save();
    EXPECT_FALSE(server.Requests.back().Has(QStringLiteral("text")));
    t.Load();
    EXPECT_EQ(t.Title(), QStringLiteral("Новый город"));
    EXPECT_EQ(t.LyricsID(), 88);
    t.SetLyrics(QStringLiteral("строка 1\r\nстрока 2"));
    t.Save();
    const TVKRequest& edit = server.Requests.back();
    EXPECT_EQ(edit.VKMethod(), QStringLiteral("audio.edit"));
    EXPECT_EQ(edit.Query(QStringLiteral("text")), QStringLiteral("строка 1\r\nстрока 2"));
    EXPECT_EQ(edit.Query(QStringLiteral("title")), QStringLiteral("Новый город"));
    EXPECT_EQ(edit.Query(QStringLiteral("audio_id")), QStringLiteral("12"));
    EXPECT_EQ(edit.Query(QStringLiteral("owner_id")), QStringLiteral("1001"));
    EXPECT_EQ(edit.Query(QStringLiteral("genre_id")), QStringLiteral("0"));
}

TEST_F(VKClientTest, MoveAddAndDeleteAlbumsFollowInTheCache)
{
    TMockVKServer server(Library);
    auto audio = Audio(server);
    audio->Tracks().Get();
    audio->Albums().Get();
    const auto albumOf = [&audio](int i) {
        TVKTrack& t = audio->Tracks().GetTrack(i);
        t.Load();
        return t.AlbumID();
    };
    // Out of every album: no album_id is sent.
    audio->Tracks().MoveToAlbum(0, {11});
    EXPECT_FALSE(server.Requests.back().Has(QStringLiteral("album_id")));
    EXPECT_EQ(server.Requests.back().Query(QStringLiteral("audio_ids")), QStringLiteral("11"));
    EXPECT_EQ(albumOf(0), 0);
    const size_t before = server.Requests.size();
    audio->Tracks().MoveToAlbum(501, {});
    EXPECT_EQ(server.Requests.size(), before);

    const qint64 id = audio->Albums().Add(QStringLiteral("Новый"));
    EXPECT_EQ(id, 900);
    EXPECT_EQ(audio->Albums().Count(), 3);
    EXPECT_EQ(audio->Albums().GetIDByTitle(QStringLiteral("НОВЫЙ")), 900);
    EXPECT_EQ(audio->Albums().GetAlbum(2).OwnerID(), 1001);
    audio->Tracks().MoveToAlbum(900, {12, 13});
    EXPECT_EQ(server.Requests.back().Query(QStringLiteral("audio_ids")), QStringLiteral("12,13"));
    EXPECT_EQ(albumOf(1), 900);
    EXPECT_EQ(albumOf(2), 900);

    audio->DeleteAlbum(900);
    EXPECT_EQ(albumOf(1), 0);
    EXPECT_EQ(albumOf(2), 0);
    EXPECT_EQ(audio->Albums().Count(), 2);
    EXPECT_EQ(audio->Albums().GetIDByTitle(QStringLiteral("Новый")), 0);

    audio->Albums().GetAlbum(0).SetTitle(QStringLiteral("Переименованный"));
    EXPECT_EQ(server.Requests.back().VKMethod(), QStringLiteral("audio.editAlbum"));
    EXPECT_EQ(audio->Albums().GetTitleByID(500), QStringLiteral("Переименованный"));
}

TEST_F(VKClientTest, DeleteAlbumAnsweredOtherThanOneRaises)
{
    TMockVKServer server([](const TVKRequest&) { return TVKAnswer::Json("{\"response\":0}"); });
    auto audio = Audio(server);
    try {
        audio->DeleteAlbum(5);
        ADD_FAILURE();
    } catch (const EVKException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("response <> 1 :0"));
        EXPECT_EQ(e.ErrorCode(), 0);
    }
}

TEST_F(VKClientTest, AlbumPagesOverAHundred)
{
    TMockVKServer server([](const TVKRequest& r) {
        return TVKAnswer::Json(Albums(150, r.Query(QStringLiteral("offset")).toInt(),
                                      r.Query(QStringLiteral("count")).toInt()));
    });
    auto audio = Audio(server);
    audio->Albums().Get(1);
    EXPECT_EQ(audio->Albums().Count(), 100);
    EXPECT_EQ(audio->Albums().Page(), 2);
    EXPECT_EQ(audio->Albums().GetTitleByID(649), QString());
    audio->Albums().Get(2);
    EXPECT_EQ(audio->Albums().Count(), 50);
    EXPECT_EQ(audio->Albums().GetTitleByID(649), QStringLiteral("Альбом 150"));
    EXPECT_EQ(server.Requests.at(1).Query(QStringLiteral("offset")), QStringLiteral("100"));
    EXPECT_EQ(server.Requests.at(1).Query(QStringLiteral("count")), QStringLiteral("100"));

    for (const auto& [total, pages] : {std::pair{0, 1}, {1, 1}, {100, 1}, {101, 2}, {200, 2}, {201, 3}}) {
        TMockVKServer s([total = total](const TVKRequest&) { return TVKAnswer::Json(Albums(total, 0, 100)); });
        auto a = Audio(s);
        a->Albums().Get();
        EXPECT_EQ(a->Albums().Page(), pages) << total;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Transfers

TEST_F(VKClientTest, UploadRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("песня.mp3"));
    const QByteArray data = QByteArray(3000, 'x') + "MIDDLE" + QByteArray(3000, 'y');
    ASSERT_TRUE(testing_support::WriteFileBytes(file, data));
    QString base;
    TMockVKServer server([&base](const TVKRequest& r) {
        if (r.VKMethod() == QLatin1String("audio.getUploadServer"))
            return TVKAnswer::Json("{\"response\":{\"upload_url\":\"" + base.toUtf8() +
                                   "/upload.php?act=add&mid=1\"}}");
        if (r.Path() == QLatin1String("/upload.php"))
            return TVKAnswer::Json("{\"server\":4321,\"audio\":\"{\\\"a\\\":1}\",\"hash\":\"h&sh\"}");
        if (r.VKMethod() == QLatin1String("audio.save"))
            return TVKAnswer::Json("{\"response\":{\"aid\":99,\"owner_id\":1,\"artist\":\"A\",\"title\":\"T\"}}");
        return TVKAnswer::Error(3, "Unknown method passed");
    });
    base = server.BaseURL();
    auto audio = Audio(server);
    QList<int> steps;
    audio->Tracks().OnDownload = [&steps](int percent, bool&) { steps << percent; };
    const QJsonObject saved = audio->Tracks().Upload(file);
    EXPECT_EQ(saved.value(QStringLiteral("aid")).toInt(), 99);
    ASSERT_EQ(server.Requests.size(), 3u);
    const TVKRequest& post = server.Requests.at(1);
    EXPECT_EQ(post.Method, QByteArray("POST"));
    EXPECT_TRUE(post.Headers.value("content-type").startsWith("multipart/form-data"));
    EXPECT_TRUE(post.Body.contains("name=\"file\"; filename=\"" + QStringLiteral("песня.mp3").toUtf8() + '"'));
    EXPECT_TRUE(post.Body.contains("Content-Type: audio/mpeg"));
    EXPECT_TRUE(post.Body.contains(data));
    const TVKRequest& save = server.Requests.at(2);
    EXPECT_EQ(save.Query(QStringLiteral("server")), QStringLiteral("4321"));
    EXPECT_EQ(save.Query(QStringLiteral("audio")), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(save.Query(QStringLiteral("hash")), QStringLiteral("h&sh"));
    EXPECT_FALSE(steps.isEmpty());
}

TEST_F(VKClientTest, DownloadCompletesUnderTheTargetName)
{
    const QByteArray song = QByteArray(200000, 'a') + QByteArray(200000, 'b');
    QString base;
    TMockVKServer server([&](const TVKRequest& r) {
        if (r.VKMethod() == QLatin1String("audio.get"))
            return TVKAnswer::Json(Tracks({TrackJson(1, QStringLiteral("A"), QStringLiteral("B"), 10,
                                                     base + QStringLiteral("/s/1.mp3"))}));
        TVKAnswer a;
        a.ContentType = "audio/mpeg";
        a.Body = song;
        return a;
    });
    base = server.BaseURL();
    QTemporaryDir dir;
    auto audio = Audio(server);
    audio->Tracks().Get();
    int last = -1;
    audio->Tracks().OnDownload = [&last](int percent, bool&) { last = percent; };
    const QString target = dir.filePath(QStringLiteral("A - B.mp3"));
    EXPECT_TRUE(audio->Tracks().Download(0, target));
    EXPECT_EQ(testing_support::ReadFileBytes(target), song);
    EXPECT_EQ(last, 100);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("A - B.mp3")});
}

// A download that failed or was stopped left the partial file under the target's name.
TEST_F(VKClientTest, DownloadStoppedOrFailedLeavesNoPartialFile)
{
    const QByteArray song(400000, 's');
    QString base;
    TMockVKServer server([&](const TVKRequest& r) {
        if (r.VKMethod() == QLatin1String("audio.get"))
            return TVKAnswer::Json(Tracks(
                {TrackJson(1, QStringLiteral("A"), QStringLiteral("B"), 10, base + QStringLiteral("/half.mp3")),
                 TrackJson(2, QStringLiteral("A"), QStringLiteral("C"), 10, base + QStringLiteral("/gone.mp3"))}));
        if (r.Path() == QLatin1String("/gone.mp3"))
            return TVKAnswer{404, "Not Found", "text/html", "<html>gone</html>", -1};
        TVKAnswer a;
        a.ContentType = "audio/mpeg";
        a.Body = song;
        a.StallAfter = song.size() / 2;
        return a;
    });
    base = server.BaseURL();
    QTemporaryDir dir;
    auto audio = Audio(server);
    audio->Tracks().Get();
    int stoppedAt = -1;
    audio->Tracks().OnDownload = [&stoppedAt](int percent, bool& abort) {
        if (percent >= 40) {
            stoppedAt = percent;
            abort = true;
        }
    };
    EXPECT_FALSE(audio->Tracks().Download(0, dir.filePath(QStringLiteral("A - B.mp3"))));
    EXPECT_GE(stoppedAt, 40);
    EXPECT_LE(stoppedAt, 60);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A failure keeps what was there before under the name.
    const QString earlier = dir.filePath(QStringLiteral("A - C.mp3"));
    ASSERT_TRUE(testing_support::WriteFileBytes(earlier, "earlier"));
    audio->Tracks().OnDownload = nullptr;
    try {
        audio->Tracks().Download(1, earlier);
        ADD_FAILURE();
    } catch (const EVKTransferError& e) {
        EXPECT_EQ(e.ErrorCode(), 404);
    }
    EXPECT_EQ(testing_support::ReadFileBytes(earlier), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("A - C.mp3")});
    // A name the system refuses fails before anything is fetched.
    EXPECT_THROW(audio->Tracks().Download(0, dir.filePath(QStringLiteral("no/such/A - B.mp3"))), EVKTransferError);
}

// A failed final flush was ignored: a 9,000-byte download that could not be written gave a 0-byte file and
// success. And the final rename replaced a file that took the name while the download ran.
TEST_F(VKClientTest, DownloadThatCannotBeWrittenFailsAndATakenNameIsKept)
{
    const QByteArray song(9000, 'm');
    QString base;
    TMockVKServer server([&](const TVKRequest& r) {
        if (r.VKMethod() == QLatin1String("audio.get"))
            return TVKAnswer::Json(Tracks({TrackJson(1, QStringLiteral("A"), QStringLiteral("B"), 10,
                                                     base + QStringLiteral("/s/1.mp3"))}));
        TVKAnswer a;
        a.ContentType = "audio/mpeg";
        a.Body = song;
        return a;
    });
    base = server.BaseURL();
    QTemporaryDir dir;
    auto audio = Audio(server);
    audio->Tracks().Get();
    const QString target = dir.filePath(QStringLiteral("A - B.mp3"));
    const bool thrown = testing_support::WithFileSizeLimit(4096, [&] {
        try {
            audio->Tracks().Download(0, target);
        } catch (const EVKTransferError&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    audio->Tracks().OnDownload = [&](int, bool&) {
        if (!QFileInfo::exists(target))
            testing_support::WriteFileBytes(target, "another program's");
    };
    QString saved;
    EXPECT_TRUE(audio->Tracks().Download(0, target, &saved));
    EXPECT_EQ(testing_support::ReadFileBytes(target), QByteArray("another program's"));
    EXPECT_EQ(saved, dir.filePath(QStringLiteral("A - B (1).mp3")));
    EXPECT_EQ(testing_support::ReadFileBytes(saved), song);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// ---------------------------------------------------------------------------------------------------------
// Settings and the keyring

// The token was kept in the settings file.
TEST(VKSettings, TokenMovesFromTheSettingsFileToTheKeyring)
{
    SetSecretStore(std::make_unique<TMemorySecretStore>());
    TIniDocument ini;
    ini.SetText("[VK]\nAccessToken=old-token\nAPIURL=http://127.0.0.1:9/\n");
    EXPECT_EQ(ReadVKToken(ini), QStringLiteral("old-token"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("VK"), QStringLiteral("AccessToken")));
    EXPECT_FALSE(QString::fromUtf8(ini.Text()).contains(QLatin1String("old-token")));
    EXPECT_EQ(ReadSecret(QString::fromLatin1(kVKTokenKey)), QStringLiteral("old-token"));
    // Read again: from the keyring.
    EXPECT_EQ(ReadVKToken(ini), QStringLiteral("old-token"));
    WriteVKToken(QStringLiteral("new"));
    EXPECT_EQ(ReadVKToken(ini), QStringLiteral("new"));
    ForgetVKToken();
    EXPECT_EQ(ReadVKToken(ini), QString());

    const TVKSettings s = ReadVKSettings(ini);
    EXPECT_EQ(s.APIURL, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(s.OAuthURL, QStringLiteral("https://oauth.vk.com"));
    EXPECT_EQ(s.APIVersion, QString());
    SetSecretStore(nullptr);
}
