#include "online/Web.h"

#include "online/OnlineSettings.h"
#include "platform/CodePage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace {

// When each host may take its next request, on one clock for all threads.
class THostScheduler {
public:
    static THostScheduler& Instance()
    {
        static THostScheduler scheduler;
        return scheduler;
    }

    // Waits for the host's turn and takes it; false when stopped first.
    bool Acquire(const QString& host, int intervalMs, const TStopFlag& stopped)
    {
        for (;;) {
            qint64 wait = 0;
            {
                QMutexLocker lock(&FMutex);
                const qint64 now = FClock.elapsed();
                qint64& next = FNext[host];
                if (next <= now) {
                    next = now + std::max(0, intervalMs);
                    return true;
                }
                wait = next - now;
            }
            if (!WaitProcessingEvents(int(std::min<qint64>(wait, 50)), stopped))
                return false;
        }
    }

    // Nobody starts a request to the host before Ms from now.
    void Hold(const QString& host, qint64 ms)
    {
        QMutexLocker lock(&FMutex);
        qint64& next = FNext[host];
        next = std::max(next, FClock.elapsed() + ms);
    }

    void Reset()
    {
        QMutexLocker lock(&FMutex);
        FNext.clear();
    }

private:
    THostScheduler() { FClock.start(); }
    QMutex FMutex;
    QElapsedTimer FClock;
    QHash<QString, qint64> FNext;
};

int SocketErrorCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return leConnectionRefused;
    case QNetworkReply::RemoteHostClosedError: return leConnectionReset;
    case QNetworkReply::HostNotFoundError: return leHostNotFound;
    case QNetworkReply::TimeoutError: return leTimedOut;
    case QNetworkReply::OperationCanceledError: return leCancelled;
    default: return leOther;
    }
}

// Retry-After in seconds or as an HTTP date; -1 when absent or unreadable.
qint64 RetryAfterMs(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool ok = false;
    const qint64 seconds = v.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? -1 : seconds * 1000;
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(v), Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when));
}

enum class TEnd { Finished, ConnectTimeout, TotalTimeout, Stopped };

// One attempt; the reply is filled except for the retry decision.
TWebReply GetOnce(QNetworkAccessManager& manager, const QUrl& url, const TWebOptions& options, const TStopFlag& stopped)
{
    TWebReply result;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      options.UserAgent.isEmpty() ? OnlineUserAgent() : options.UserAgent);
    for (const auto& [name, value] : options.Headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(0);

    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    TEnd end = TEnd::Finished;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    QTimer stopPoll;
    const auto finish = [&](TEnd why) {
        if (end == TEnd::Finished && why != TEnd::Finished)
            end = why;
        if (why != TEnd::Finished && reply->isRunning())
            reply->abort();
        loop.quit();
    };
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] { loop.quit(); });
    // The request is on its way once it was sent; until then the connect time-out applies.
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    QObject::connect(&connectTimer, &QTimer::timeout, &loop, [&] { finish(TEnd::ConnectTimeout); });
    QObject::connect(&totalTimer, &QTimer::timeout, &loop, [&] { finish(TEnd::TotalTimeout); });
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (stopped && stopped())
            finish(TEnd::Stopped);
    });
    connectTimer.start(std::max(1, options.ConnectTimeoutMs));
    totalTimer.start(std::max(1, options.TotalTimeoutMs));
    stopPoll.start(20);
    if (!reply->isFinished())
        loop.exec();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.HttpStatus = status.isValid() ? status.toInt() : 0;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        result.Headers.insert(name.toLower(), value);
    if (end == TEnd::Finished)
        result.Body = reply->readAll();

    switch (end) {
    case TEnd::Stopped:
        result.ErrorCode = leCancelled;
        result.ErrorText = QStringLiteral("запрос отменён");
        break;
    case TEnd::ConnectTimeout:
        result.ErrorCode = leTimedOut;
        result.ErrorText =
            QStringLiteral("нет соединения с %1 за %2 с").arg(url.host()).arg(options.ConnectTimeoutMs / 1000.0);
        break;
    case TEnd::TotalTimeout:
        result.ErrorCode = leTimedOut;
        result.ErrorText = QStringLiteral("%1 не ответил за %2 с").arg(url.host()).arg(options.TotalTimeoutMs / 1000.0);
        break;
    case TEnd::Finished:
        if (result.HttpStatus != 0 && (result.HttpStatus < 200 || result.HttpStatus > 299)) {
            result.ErrorCode = result.HttpStatus;
            const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
            result.ErrorText = QStringLiteral("HTTP %1%2")
                                   .arg(result.HttpStatus)
                                   .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.ErrorCode = SocketErrorCode(reply->error());
            result.ErrorText = reply->errorString();
        }
        break;
    }
    result.CharSet = AnswerCharSet(result.Body, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    reply->deleteLater();
    return result;
}

}   // namespace

bool WaitProcessingEvents(int ms, const TStopFlag& stopped)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (stopped && stopped())
            return false;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(left, 20)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

QString HostKey(const QString& url)
{
    const QUrl u(url);
    const int port = u.port(u.scheme() == QLatin1String("http") ? 80 : 443);
    return u.host().toLower() + QLatin1Char(':') + QString::number(port);
}

void ResetHostSchedulers() { THostScheduler::Instance().Reset(); }

namespace {
std::atomic<int> gIntervalOverride{-1};
}

void SetRequestIntervalOverride(int ms) { gIntervalOverride = ms; }

TWebReply WebGet(const QString& url, const TWebOptions& options, const TStopFlag& stopped)
{
    const QUrl qurl = QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode);
    if (!qurl.isValid() || (qurl.scheme() != QLatin1String("http") && qurl.scheme() != QLatin1String("https"))) {
        TWebReply bad;
        bad.ErrorCode = leOther;
        bad.ErrorText = QStringLiteral("неверный адрес: %1").arg(url);
        return bad;
    }
    const QString host = HostKey(url);
    THostScheduler& scheduler = THostScheduler::Instance();
    QNetworkAccessManager manager;
    TWebReply reply;
    for (int attempt = 1;; ++attempt) {
        const int overridden = gIntervalOverride.load();
        if (!scheduler.Acquire(host, overridden >= 0 ? overridden : options.MinIntervalMs, stopped)) {
            reply = TWebReply();
            reply.ErrorCode = leCancelled;
            reply.ErrorText = QStringLiteral("запрос отменён");
            reply.Attempts = attempt - 1;
            return reply;
        }
        reply = GetOnce(manager, qurl, options, stopped);
        reply.Attempts = attempt;
        if (!options.RemainingHeader.isEmpty()) {
            const QByteArray remaining = reply.Headers.value(options.RemainingHeader.toLower());
            bool ok = false;
            if (remaining.trimmed().toInt(&ok) <= 0 && ok)
                scheduler.Hold(host, options.RateWindowMs);
        }
        if (reply.ErrorCode != 503 && reply.ErrorCode != 429)
            return reply;
        if (attempt > options.MaxRetries)
            return reply;
        qint64 wait = RetryAfterMs(reply.Headers.value("retry-after"));
        if (wait < 0)
            wait = qint64(options.RetryBaseMs) << std::min(attempt - 1, 16);
        if (wait > options.MaxRetryWaitMs) {
            reply.ErrorText += QStringLiteral(" (повторить не раньше чем через %1 с)").arg(wait / 1000);
            return reply;
        }
        scheduler.Hold(host, wait);
    }
}

QString TWebReply::Text() const { return DecodeAnswerText(Body, CharSet); }

QString DecodeAnswerText(const QByteArray& body, const QString& charSet)
{
    if (body.isEmpty())
        return QString();
    if (body.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return decoder(body.mid(2));
    }
    const QString cs = charSet.trimmed().toLower();
    if (cs == QLatin1String("utf-8") || cs == QLatin1String("utf8") || body.startsWith("\xEF\xBB\xBF")) {
        const QByteArray b = body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
        return QString::fromUtf8(b);
    }
    if (cs == QLatin1String("iso-8859-1"))
        return QString::fromLatin1(body);
    // A charset the answer names is believed before the settings' code page: a Western system would
    // otherwise turn a windows-1251 page into Latin letters.
    if (!cs.isEmpty()) {
        const int codePage = CodePageFromName(cs);
        if (codePage > 0)
            return DecodeCodePage(body, codePage);
    }
    return AnsiToUnicode(body);
}

QString AnswerCharSet(const QByteArray& body, const QByteArray& contentType)
{
    static const QRegularExpression metaTag(QStringLiteral("<meta\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression charsetIn(QStringLiteral("charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_:.+-]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Meta tags sit near the top; their text is ASCII in every charset a page declares this way.
    const QString head = QString::fromLatin1(body.left(8192));
    auto tags = metaTag.globalMatch(head);
    while (tags.hasNext()) {
        const QString tag = tags.next().captured(0);
        const bool httpEquiv = tag.contains(QLatin1String("http-equiv"), Qt::CaseInsensitive);
        const bool charsetAttr = tag.contains(QRegularExpression(QStringLiteral("<meta\\s+charset"),
                                                                 QRegularExpression::CaseInsensitiveOption));
        if (!httpEquiv && !charsetAttr)
            continue;
        const auto m = charsetIn.match(tag);
        if (m.hasMatch())
            return m.captured(1).toLower();
    }
    const auto m = charsetIn.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QString UrlEncode(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = uchar(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_') {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString ExtractUrlHost(const QString& url, bool withScheme)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = url.indexOf(QLatin1Char('/'), start);
    if (end < 0)
        end = url.size();
    return withScheme ? url.left(end) : url.mid(start, end - start);
}

bool ParseJsonObject(const QByteArray& json, QJsonObject& object, QString* error)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("ответ не читается как JSON (%1)").arg(parse.errorString());
        return false;
    }
    object = document.object();
    return true;
}
