// The web plumbing against a local server: error codes, time-outs, stopping, the User-Agent, the per-host
// scheduler with its retries, the charset rule, TLookup, and the URL and HTML helpers.
#include "online/HtmlBlock.h"
#include "online/Lookup.h"
#include "online/Web.h"
#include "online/MockHttpServer.h"
#include "online/QtTestApp.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QTcpServer>

using namespace testing_support;

namespace {

TWebOptions Quick()
{
    TWebOptions o;
    o.ConnectTimeoutMs = 2000;
    o.TotalTimeoutMs = 3000;
    o.RetryBaseMs = 50;
    return o;
}

class WebTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHostSchedulers(); }
};

}   // namespace

TEST(UrlHelpers, UrlEncodeKeepsOnlyUnreservedBytes)
{
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"Abc-09._", "Abc-09._"}, {"a b", "a%20b"}, {"~", "%7E"}, {"a+b/c?d&e=f", "a%2Bb%2Fc%3Fd%26e%3Df"},
        {"й", "%D0%B9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(QString::fromUtf8(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

TEST(UrlHelpers, ExtractUrlHost)
{
    EXPECT_EQ(ExtractUrlHost(QStringLiteral("https://musicbrainz.org/ws/2/release")),
              QStringLiteral("musicbrainz.org"));
    EXPECT_EQ(ExtractUrlHost(QStringLiteral("https://musicbrainz.org/ws/2/release"), true),
              QStringLiteral("https://musicbrainz.org"));
    EXPECT_EQ(ExtractUrlHost(QStringLiteral("http://127.0.0.1:8080")), QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(ExtractUrlHost(QStringLiteral("gnudb.org/x")), QStringLiteral("gnudb.org"));
}

TEST(CharsetRule, DecodesByMarkCharsetAndCodePage)
{
    const QString russian = QStringLiteral("Кино");
    const QByteArray cp1251 = EncodeCodePage(russian, 1251);
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : russian)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    // The mark wins over whatever the header says.
    EXPECT_EQ(DecodeAnswerText(utf16, QStringLiteral("iso-8859-1")), russian);
    EXPECT_EQ(DecodeAnswerText(russian.toUtf8(), QStringLiteral("utf-8")), russian);
    EXPECT_EQ(DecodeAnswerText("caf\xE9", QStringLiteral("iso-8859-1")), QStringLiteral("café"));
    EXPECT_EQ(DecodeAnswerText(cp1251, QStringLiteral("windows-1251")), russian);
    EXPECT_EQ(DecodeAnswerText(QByteArray(), QStringLiteral("utf-8")), QString());
    // Nothing declared: the settings' code page.
    SetAnsiCodePage(QStringLiteral("1251"));
    EXPECT_EQ(DecodeAnswerText(cp1251, QString()), russian);
}

TEST(CharsetRule, MetaTagBeforeHeader)
{
    EXPECT_EQ(
        AnswerCharSet("<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Windows-1251\">",
                      "text/html; charset=UTF-8"),
        QStringLiteral("windows-1251"));
    EXPECT_EQ(AnswerCharSet("<meta charset=\"koi8-r\">", ""), QStringLiteral("koi8-r"));
    EXPECT_EQ(AnswerCharSet("<meta name=\"description\" content=\"charset=x\">", "text/xml; charset=ISO-8859-1"),
              QStringLiteral("iso-8859-1"));
    EXPECT_EQ(AnswerCharSet("plain", ""), QString());
}

TEST_F(WebTest, SendsUserAgentAndReportsStatusesAsCodes)
{
    TMockHttpServer server([](const TMockRequest& r) {
        if (r.Path() == QLatin1String("/moved")) {
            TMockAnswer a = TMockAnswer::Status_(301, "Moved Permanently");
            a.Headers.append({QByteArray("Location"), QByteArray("/ok")});
            return a;
        }
        if (r.Path() == QLatin1String("/missing"))
            return TMockAnswer::Status_(404, "Not Found");
        return TMockAnswer::Ok("fine", "text/plain; charset=utf-8");
    });
    const TWebReply ok = WebGet(server.BaseURL() + QStringLiteral("/ok"), Quick());
    EXPECT_EQ(ok.ErrorCode, 0);
    EXPECT_EQ(ok.Text(), QStringLiteral("fine"));
    ASSERT_EQ(server.Requests.size(), 1u);
    EXPECT_TRUE(server.Requests[0].Headers.value("user-agent").startsWith("LyrevaneTagger/1.0.6 ( "));

    // Redirects are not followed: the redirect is the answer.
    const TWebReply moved = WebGet(server.BaseURL() + QStringLiteral("/moved"), Quick());
    EXPECT_EQ(moved.ErrorCode, 301);
    EXPECT_EQ(server.Requests.size(), 2u);
    EXPECT_EQ(WebGet(server.BaseURL() + QStringLiteral("/missing"), Quick()).ErrorCode, 404);
}

TEST_F(WebTest, RefusedConnectionGivesItsSocketCode)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const TWebReply r = WebGet(QStringLiteral("http://127.0.0.1:%1/").arg(port), Quick());
    EXPECT_EQ(r.ErrorCode, leConnectionRefused);
    EXPECT_FALSE(r.ErrorText.isEmpty());
}

TEST_F(WebTest, ServerThatNeverAnswersTimesOut)
{
    TMockHttpServer server([](const TMockRequest&) {
        TMockAnswer a;
        a.Silent = true;
        return a;
    });
    TWebOptions o = Quick();
    o.TotalTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/"), o);
    EXPECT_EQ(r.ErrorCode, leTimedOut);
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(WebTest, StopAbortsTheRequestUnderWay)
{
    TMockHttpServer server([](const TMockRequest&) {
        TMockAnswer a;
        a.Silent = true;
        return a;
    });
    QElapsedTimer clock;
    clock.start();
    const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/"), Quick(), [&] { return clock.elapsed() > 100; });
    EXPECT_EQ(r.ErrorCode, leCancelled);
    EXPECT_LT(clock.elapsed(), 2500);
}

// A slow answer is no time-out: only the whole exchange running past its limit is one, and then the
// connection is closed rather than left to the server.
TEST_F(WebTest, AnswerHeldBackIsWaitedForUntilTheTimeOut)
{
    const struct {
        int HoldMs;
        int ErrorCode;
        int Abandoned;
    } cases[] = {
        {200, 0, 0},
        {2000, leTimedOut, 1},
    };
    for (const auto& c : cases) {
        TMockHttpServer server([&](const TMockRequest&) {
            TMockAnswer a = TMockAnswer::Ok("late", "text/plain");
            a.HoldMs = c.HoldMs;
            return a;
        });
        TWebOptions o = Quick();
        o.TotalTimeoutMs = 600;
        const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/"), o);
        EXPECT_EQ(r.ErrorCode, c.ErrorCode) << c.HoldMs;
        EXPECT_EQ(r.ErrorCode == 0 ? r.Text() : QString(), c.ErrorCode == 0 ? QStringLiteral("late") : QString());
        QElapsedTimer clock;
        clock.start();
        while (server.Abandoned() < c.Abandoned && clock.elapsed() < 2000)
            WaitProcessingEvents(10);
        EXPECT_EQ(server.Abandoned(), c.Abandoned) << c.HoldMs;
    }
}

TEST_F(WebTest, StopClosesTheConnectionOfTheRequestUnderWay)
{
    TMockHttpServer server([](const TMockRequest&) {
        TMockAnswer a = TMockAnswer::Ok("never", "text/plain");
        a.HoldUntilReleased = true;
        return a;
    });
    const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/"), Quick(), [&] { return server.Held() == 1; });
    EXPECT_EQ(r.ErrorCode, leCancelled);
    QElapsedTimer clock;
    clock.start();
    while (server.Abandoned() == 0 && clock.elapsed() < 2000)
        WaitProcessingEvents(10);
    EXPECT_EQ(server.Abandoned(), 1);
    server.Release();
    EXPECT_EQ(server.Held(), 0);
}

TEST_F(WebTest, RetriesServiceUnavailableHonouringRetryAfter)
{
    int calls = 0;
    TMockHttpServer server([&](const TMockRequest&) {
        if (++calls == 1) {
            TMockAnswer a = TMockAnswer::Status_(503, "Service Unavailable");
            a.Headers.append({QByteArray("Retry-After"), QByteArray("1")});
            return a;
        }
        return TMockAnswer::Ok("<ok/>", "application/xml");
    });
    const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/x"), Quick());
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(r.Attempts, 2);
    ASSERT_EQ(server.Requests.size(), 2u);
    EXPECT_GE(server.Requests[1].ArrivedMs - server.Requests[0].ArrivedMs, 950);
}

TEST_F(WebTest, PersistentOverloadIsReportedAfterAFewTries)
{
    TMockHttpServer server([](const TMockRequest&) { return TMockAnswer::Status_(429, "Too Many Requests"); });
    TWebOptions o = Quick();
    o.MaxRetries = 2;
    const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/x"), o);
    EXPECT_EQ(r.ErrorCode, 429);
    EXPECT_EQ(server.Requests.size(), 3u);
    // A Retry-After beyond what we wait for is reported at once.
    TMockHttpServer busy([](const TMockRequest&) {
        TMockAnswer a = TMockAnswer::Status_(503, "Service Unavailable");
        a.Headers.append({QByteArray("Retry-After"), QByteArray("3600")});
        return a;
    });
    EXPECT_EQ(WebGet(busy.BaseURL() + QStringLiteral("/x"), o).ErrorCode, 503);
    EXPECT_EQ(busy.Requests.size(), 1u);
}

TEST_F(WebTest, SchedulerSpacesRequestsToOneHost)
{
    TMockHttpServer server([](const TMockRequest&) { return TMockAnswer::Ok("x", "text/plain"); });
    TWebOptions o = Quick();
    o.MinIntervalMs = 200;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(WebGet(server.BaseURL() + QStringLiteral("/%1").arg(i), o).ErrorCode, 0);
    ASSERT_EQ(server.Requests.size(), 4u);
    for (size_t i = 1; i < server.Requests.size(); ++i)
        EXPECT_GE(server.Requests[i].ArrivedMs - server.Requests[i - 1].ArrivedMs, 190) << i;
}

TEST_F(WebTest, SchedulerRestsTheHostWhenNoRequestsRemain)
{
    int calls = 0;
    TMockHttpServer server([&](const TMockRequest&) {
        TMockAnswer a = TMockAnswer::Ok("{}", "application/json");
        a.Headers.append({QByteArray("X-Discogs-Ratelimit-Remaining"), QByteArray(++calls == 1 ? "0" : "59")});
        return a;
    });
    TWebOptions o = Quick();
    o.RemainingHeader = "X-Discogs-Ratelimit-Remaining";
    o.RateWindowMs = 400;
    ASSERT_EQ(WebGet(server.BaseURL() + QStringLiteral("/a"), o).ErrorCode, 0);
    ASSERT_EQ(WebGet(server.BaseURL() + QStringLiteral("/b"), o).ErrorCode, 0);
    ASSERT_EQ(server.Requests.size(), 2u);
    EXPECT_GE(server.Requests[1].ArrivedMs - server.Requests[0].ArrivedMs, 390);
}

TEST_F(WebTest, PageInWindows1251DeclaredByMetaTag)
{
    const QByteArray page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                            "</head><body><div class=\"lyrics\">" +
                            EncodeCodePage(QStringLiteral("Группа крови"), 1251) + "</div></body></html>";
    // The header says nothing useful; the page's own declaration counts.
    TMockHttpServer server([&](const TMockRequest&) { return TMockAnswer::Ok(page, "text/html"); });
    SetAnsiCodePage(QStringLiteral("1252"));
    const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/"), Quick());
    EXPECT_EQ(r.CharSet, QStringLiteral("windows-1251"));
    EXPECT_EQ(ExtractHtmlBlock(r.Text(), QStringLiteral("class=lyrics")), QStringLiteral("Группа крови"));
}

TEST_F(WebTest, LookupFetchesOnAWorkerAndStopKeepsTheOldAnswer)
{
    bool silent = false;
    bool held = false;
    TMockHttpServer server([&](const TMockRequest&) {
        TMockAnswer a = TMockAnswer::Ok(held ? "version=108" : "version=107", "text/plain; charset=utf-8");
        a.Silent = silent && !held;
        a.HoldUntilReleased = held;
        return a;
    });
    TLookup lookup;
    lookup.Options = Quick();
    lookup.Get(server.BaseURL() + QStringLiteral("/update"));
    EXPECT_TRUE(lookup.IsLookup());
    while (lookup.IsLookup())
        WaitProcessingEvents(10);
    EXPECT_EQ(lookup.ErrorCode(), 0);
    EXPECT_EQ(lookup.Text(), QStringLiteral("version=107"));

    silent = true;
    lookup.Get(server.BaseURL() + QStringLiteral("/update"));
    WaitProcessingEvents(100);
    QElapsedTimer clock;
    clock.start();
    lookup.Stop();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(lookup.IsLookup());
    EXPECT_EQ(lookup.Text(), QStringLiteral("version=107"));
    EXPECT_EQ(lookup.ErrorCode(), 0);

    // The answer that comes after the stop is no answer either.
    held = true;
    lookup.Get(server.BaseURL() + QStringLiteral("/update"));
    for (int i = 0; i < 300 && server.Held() == 0; ++i)
        WaitProcessingEvents(10);
    ASSERT_EQ(server.Held(), 1);
    lookup.Stop();
    server.Release();
    WaitProcessingEvents(200);
    EXPECT_FALSE(lookup.IsLookup());
    EXPECT_EQ(lookup.Text(), QStringLiteral("version=107"));
}

TEST(HtmlBlock, FindsTheFirstMatchingDivOnly)
{
    const QString page =
        QStringLiteral("<html><body><span class=\"lyrics\">not a div</span>"
                       "<div class=\"other lyrics\">two classes</div>"
                       "<div id=\"Text\">Line one<br>Line <a href=\"x\">link</a>two<span>Chorus</span>"
                       "<script>document.write('run')</script></div>"
                       "<div class=\"lyrics\">first   block</div><div class=\"lyrics\">second</div></body></html>");
    EXPECT_EQ(ExtractHtmlBlock(page, QStringLiteral("CLASS=Lyrics")), QStringLiteral("first block"));
    EXPECT_EQ(ExtractHtmlBlock(page, QStringLiteral("id=text")), QStringLiteral("Line one\r\nLine two\r\nChorus"));
    EXPECT_EQ(ExtractHtmlBlock(page, QStringLiteral("name=lyrics")), QString());
    EXPECT_EQ(ExtractHtmlBlock(page, QStringLiteral("lyrics")), QString());
    EXPECT_EQ(ExtractHtmlBlock(page, QStringLiteral("class=missing")), QString());
}

// A page nesting tens of thousands of elements cost memory growing with the square of its depth (the parser
// recorded every open element with each error) and overflowed the stack of the recursive walks.
TEST(HtmlBlock, DeeplyNestedPageNeitherExhaustsMemoryNorTheStack)
{
    const int depth = int(kMaxHtmlTags) - 10;
    const QString spans = QStringLiteral("<span>").repeated(depth);
    EXPECT_EQ(ExtractHtmlBlock(spans + QStringLiteral("<div class=\"lyrics\">deep</div>"),
                               QStringLiteral("class=lyrics")),
              QStringLiteral("deep"));
    EXPECT_EQ(ExtractHtmlBlock(QStringLiteral("<div class=\"lyrics\">") + spans + QStringLiteral("text"),
                               QStringLiteral("class=lyrics")),
              QStringLiteral("text"));
    // More tags than any real page has: refused before the parser sees it.
    EXPECT_EQ(ExtractHtmlBlock(QStringLiteral("<div class=\"lyrics\">x</div>") + spans + spans,
                               QStringLiteral("class=lyrics")),
              QString());
}

TEST(WebSearch, ReportsWhatTheWorkFound)
{
    const struct {
        bool Found;
        const char* Error;
        const char* Msg;
    } cases[] = {{true, "", ""},
                 {false, "", "song.mp3 - не найдено"},
                 {false, "fpcalc missing", "song.mp3 - ошибка: fpcalc missing"}};
    for (const auto& c : cases) {
        TWebSearch search([&](const QString& file, QString* error) {
            EXPECT_EQ(file, QStringLiteral("/music/song.mp3"));
            *error = QString::fromUtf8(c.Error);
            return c.Found;
        });
        search.FileName = QStringLiteral("/music/song.mp3");
        search.start();
        ASSERT_TRUE(search.wait(5000));
        EXPECT_EQ(search.Found, c.Found);
        EXPECT_EQ(search.Msg, QString::fromUtf8(c.Msg));
    }
}
