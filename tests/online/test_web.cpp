// The web plumbing against a local server: error codes and their Russian texts, time-outs, stopping, the
// answer size cap, redirects to other schemes, the User-Agent, the per-host scheduler with its retries (also
// across processes), the charset rule, TLookup, and the URL and HTML helpers.
#include "online/CoverSearch.h"
#include "online/HtmlBlock.h"
#include "online/Lookup.h"
#include "online/Web.h"
#include "online/MockHttpServer.h"
#include "online/QtTestApp.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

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

// A server that answers every request with a body that never ends (no length, 64 KiB at a time) and
// counts what it managed to send.
class TEndlessServer {
public:
    TEndlessServer()
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answering").toBool())
                        return;
                    socket->setProperty("answering", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                    More(socket);
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                    if (socket->bytesToWrite() < 65536)
                        More(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString BaseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    qint64 Sent = 0;

private:
    void More(QTcpSocket* socket)
    {
        if (socket->state() != QAbstractSocket::ConnectedState || Sent > qint64(512) * 1024 * 1024)
            return;
        socket->write(QByteArray(65536, '['));
        Sent += 65536;
    }
    QTcpServer FServer;
};

quint16 ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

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
    const quint16 port = ClosedPort();
    const TWebReply r = WebGet(QStringLiteral("http://127.0.0.1:%1/").arg(port), Quick());
    EXPECT_EQ(r.ErrorCode, leConnectionRefused);
    EXPECT_FALSE(r.ErrorText.isEmpty());
}

// Qt's English texts ("Connection refused") reached the window, naming no host; and an HTTP status named
// no server either.
TEST_F(WebTest, FailuresAreToldInRussianWithTheHost)
{
    TMockHttpServer server([](const TMockRequest& r) {
        if (r.Path() == QLatin1String("/busy"))
            return TMockAnswer::Status_(503, "Service Unavailable");
        TMockAnswer a;
        a.Silent = true;
        return a;
    });
    const QString host = server.BaseURL().mid(7);
    const QString refusedHost = QStringLiteral("127.0.0.1:%1").arg(ClosedPort());
    TWebOptions o = Quick();
    o.MaxRetries = 0;
    o.TotalTimeoutMs = 300;
    const struct {
        QString Url;
        int Code;
        QString Text;
    } cases[] = {
        {QStringLiteral("http://") + refusedHost + QStringLiteral("/"), leConnectionRefused,
         refusedHost + QStringLiteral(" отклонил соединение")},
        {server.BaseURL() + QStringLiteral("/busy"), 503,
         QStringLiteral("HTTP 503 Service Unavailable (сервер %1)").arg(host)},
        {server.BaseURL() + QStringLiteral("/silent"), leTimedOut, host + QStringLiteral(" не ответил за 0.3 с")},
        {QStringLiteral("file:///etc/passwd"), leOther, QStringLiteral("адрес не http(s): file:///etc/passwd")},
    };
    for (const auto& c : cases) {
        const TWebReply r = WebGet(c.Url, o);
        EXPECT_EQ(r.ErrorCode, c.Code) << c.Url.toStdString();
        EXPECT_EQ(r.ErrorText, c.Text) << c.Url.toStdString();
        EXPECT_FALSE(r.Cancelled());
        EXPECT_FALSE(IsCancelledError(r.ErrorText));
    }
}

// "Отмена" showed an error box: a stop must be told apart from a failure, also through a client's prefix.
TEST_F(WebTest, CancelIsNoFailure)
{
    TMockHttpServer server([](const TMockRequest&) {
        TMockAnswer a;
        a.Silent = true;
        return a;
    });
    QElapsedTimer clock;
    clock.start();
    const TWebReply r = WebGet(server.BaseURL() + QStringLiteral("/"), Quick(), [&] { return clock.elapsed() > 50; });
    EXPECT_TRUE(r.Cancelled());
    EXPECT_TRUE(IsCancelledError(r.ErrorText));
    EXPECT_TRUE(IsCancelledError(QStringLiteral("Amazon: ") + r.ErrorText));
    EXPECT_FALSE(IsCancelledError(QStringLiteral("HTTP 404 Not Found (сервер x)")));
}

// A 200 MB answer was read whole (1 GB and more of memory): past the cap the reading stops, whether the size
// is declared up front or the body just keeps coming.
TEST_F(WebTest, AnswerPastTheCapIsCutWithAClearError)
{
    TMockHttpServer declared([](const TMockRequest&) {
        TMockAnswer a = TMockAnswer::Ok(QByteArray(100000, 'x'), "application/json");
        a.StallAfter = 10;   // announces 100000 bytes, sends 10, then hangs
        return a;
    });
    TWebOptions o = Quick();
    o.MaxBodyBytes = 4096;
    o.TotalTimeoutMs = 20000;
    QElapsedTimer clock;
    clock.start();
    const TWebReply r = WebGet(declared.BaseURL() + QStringLiteral("/"), o);
    EXPECT_EQ(r.ErrorCode, leTooLarge);
    EXPECT_EQ(r.ErrorText,
              QStringLiteral("ответ %1 больше 0.00391 МиБ: чтение прервано").arg(declared.BaseURL().mid(7)));
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_LT(clock.elapsed(), 5000);

    TEndlessServer endless;
    o.MaxBodyBytes = qint64(1024) * 1024;
    clock.restart();
    const TWebReply e = WebGet(endless.BaseURL() + QStringLiteral("/"), o);
    EXPECT_EQ(e.ErrorCode, leTooLarge);
    EXPECT_TRUE(e.ErrorText.contains(QStringLiteral("больше 1 МиБ")));
    EXPECT_LT(clock.elapsed(), 10000);
    // What was sent past the cap is what the sockets' buffers held, not the server's whole answer.
    EXPECT_LT(endless.Sent, qint64(64) * 1024 * 1024);
}

// A server's redirect must never make us read a file: WebGet refuses other schemes, and following stops at
// a Location that is not http(s).
TEST_F(WebTest, RedirectToFileIsNeverFollowed)
{
    for (const char* target : {"file:///etc/passwd", "FILE:///etc/passwd", "ftp://127.0.0.1/x", "data:,secret"}) {
        TMockHttpServer server([&](const TMockRequest&) {
            TMockAnswer a = TMockAnswer::Status_(302, "Found");
            a.Headers.append({QByteArray("Location"), QByteArray(target)});
            return a;
        });
        const TWebReply r = WebGetFollowing(server.BaseURL() + QStringLiteral("/cover.jpg"), Quick());
        EXPECT_EQ(r.ErrorCode, 302) << target;
        EXPECT_TRUE(r.Body.isEmpty() || !r.Body.contains("root:")) << target;
        EXPECT_EQ(server.Requests.size(), 1u) << target;
        EXPECT_EQ(WebGet(QString::fromLatin1(target), Quick()).ErrorCode, leOther) << target;
    }
}

TEST(ServerText, CutForMessages)
{
    const QString huge = QStringLiteral("500 ") + QString(qsizetype(5) * 1024 * 1024, QLatin1Char('x'));
    const QString cut = ShortServerText(huge);
    EXPECT_EQ(cut.size(), 160);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("500 xxx")));
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_EQ(ShortServerText(QStringLiteral("202 No match\r\x1B[2J")), QStringLiteral("202 No match  [2J"));
    EXPECT_EQ(ShortServerText(QStringLiteral("short")), QStringLiteral("short"));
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

// One request of a "child" run of this program (see SpacingHoldsAcrossProcesses).
TEST(HostTimesChild, OneRequest)
{
    const QByteArray url = qgetenv("LYREVANE_TEST_CHILD_URL");
    if (url.isEmpty())
        GTEST_SKIP() << "run by SpacingHoldsAcrossProcesses";
    SetHostTimesFile(QString::fromLocal8Bit(qgetenv("LYREVANE_TEST_TIMES_FILE")));
    TWebOptions o = Quick();
    o.MinIntervalMs = 400;
    ASSERT_EQ(WebGet(QString::fromLatin1(url), o).ErrorCode, 0);
}

// Three commands run one after another reached a service 18 ms apart: the spacing held only within one
// process. Three processes, one request each, must keep it.
TEST_F(WebTest, SpacingHoldsAcrossProcesses)
{
    QTemporaryDir dir;
    TMockHttpServer server([](const TMockRequest&) { return TMockAnswer::Ok("{}", "application/json"); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LYREVANE_TEST_CHILD_URL"), server.BaseURL() + QStringLiteral("/x"));
    env.insert(QStringLiteral("LYREVANE_TEST_TIMES_FILE"), dir.filePath(QStringLiteral("request-times")));
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HostTimesChild.OneRequest")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (child.state() != QProcess::NotRunning && clock.elapsed() < 20000)
            WaitProcessingEvents(5);
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    }
    ASSERT_EQ(server.Requests.size(), 3u);
    for (size_t i = 1; i < server.Requests.size(); ++i)
        EXPECT_GE(server.Requests[i].ArrivedMs - server.Requests[i - 1].ArrivedMs, 390) << i;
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
