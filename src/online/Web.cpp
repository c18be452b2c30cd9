#include "online/Web.h"

#include "online/OnlineSettings.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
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
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QMutex gTimesFileMutex;
QString gTimesFile;
bool gTimesFileChosen = false;

// A recorded time further ahead than any wait we honour is a clock that jumped: it is ignored.
constexpr qint64 kMaxRecordedAheadMs = qint64(10) * 60 * 1000;

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Under the shared file's lock, Change gets the host's recorded time (0 when none) and returns the one to
// record (the same to leave it). Without a usable file Change still runs, on 0.
void WithSharedTime(const QString& host, const std::function<qint64(qint64 recorded)>& change)
{
    const QString path = HostTimesFile();
    const int fd = path.isEmpty() ? -1
                                  : ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        if (fd >= 0)
            ::close(fd);
        change(0);
        return;
    }
    QByteArray content;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < qsizetype(1024) * 1024;)
        content.append(buffer, n);
    const qint64 now = NowMs();
    QByteArray out;
    qint64 recorded = 0;
    const QByteArray key = host.toUtf8();
    // Lines of "HOST:PORT TAB TIME"; a line a killed writer cut short is dropped like a time that has passed.
    for (const QByteArray& line : content.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        bool ok = false;
        const qint64 when = line.mid(tab + 1).toLongLong(&ok);
        if (!ok || when < now || when > now + kMaxRecordedAheadMs)
            continue;
        if (line.left(tab) == key)
            recorded = when;
        else
            out += line + '\n';
    }
    const qint64 next = change(recorded);
    if (next > now)
        out += key + '\t' + QByteArray::number(next) + '\n';
    if (out != content && ::ftruncate(fd, 0) == 0) {
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pwrite(fd, out.constData() + done, size_t(out.size() - done), done);
            if (n <= 0)
                break;
            done += n;
        }
    }
    ::close(fd);
}

// When each host may take its next request, on the wall clock shared with other processes.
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
        // The services count arrivals; a little more than their interval keeps network jitter from
        // bringing two requests closer than they allow.
        const qint64 spacing = intervalMs <= 0 ? 0 : qint64(intervalMs) + intervalMs / 20;
        for (;;) {
            qint64 wait = 0;
            {
                QMutexLocker lock(&FMutex);
                const qint64 now = NowMs();
                bool taken = false;
                WithSharedTime(host, [&](qint64 recorded) {
                    const qint64 next = std::max(FNext.value(host), recorded);
                    // (A time further ahead than any wait is the wall clock having been set back.)
                    if (next > now && next - now <= kMaxRecordedAheadMs) {
                        wait = next - now;
                        return recorded;
                    }
                    taken = true;
                    FNext[host] = now + spacing;
                    return spacing > 0 ? now + spacing : recorded;
                });
                if (taken)
                    return true;
            }
            if (!WaitProcessingEvents(int(std::min<qint64>(wait, 50)), stopped))
                return false;
        }
    }

    // Nobody starts a request to the host before Ms from now.
    void Hold(const QString& host, qint64 ms)
    {
        QMutexLocker lock(&FMutex);
        const qint64 until = NowMs() + ms;
        FNext[host] = std::max(FNext.value(host), until);
        WithSharedTime(host, [&](qint64 recorded) { return std::max(recorded, until); });
    }

    void Reset()
    {
        QMutexLocker lock(&FMutex);
        FNext.clear();
        const QString path = HostTimesFile();
        if (!path.isEmpty())
            QFile::resize(path, 0);
    }

private:
    QMutex FMutex;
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

// What happened, in the user's language and with the host: Qt's own texts are English and name no host.
QString NetworkErrorText(QNetworkReply::NetworkError error, const QString& host)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("%1 отклонил соединение").arg(host);
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("%1 разорвал соединение").arg(host);
    case QNetworkReply::HostNotFoundError: return QStringLiteral("сервер %1 не найден (нет такого имени)").arg(host);
    case QNetworkReply::TimeoutError: return QStringLiteral("%1 не ответил вовремя").arg(host);
    case QNetworkReply::OperationCanceledError: return CancelledText();
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("не удалось установить защищённое соединение (TLS) с %1").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: return QStringLiteral("нет сети: %1 недоступен").arg(host);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError: return QStringLiteral("прокси-сервер не пропустил запрос к %1").arg(host);
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("%1 ответил не по протоколу HTTP").arg(host);
    default: return QStringLiteral("ошибка сети при обращении к %1 (код %2)").arg(host).arg(int(error));
    }
}

QString MebibytesText(qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'g', 3); }

QString TooLargeText(const QString& host, qint64 limit)
{
    return QStringLiteral("ответ %1 больше %2 МиБ: чтение прервано").arg(host, MebibytesText(limit));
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

enum class TEnd { Finished, ConnectTimeout, TotalTimeout, Stopped, TooLarge };

// The host as messages name it: with its port when it has one.
QString ShownHost(const QUrl& url)
{
    return url.port() < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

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

    const qint64 limit = options.MaxBodyBytes > 0 ? options.MaxBodyBytes : kMaxAnswerBytes;
    QNetworkReply* reply = manager.get(request);
    // The body is taken as it comes, so that nothing past the limit is ever held.
    reply->setReadBufferSize(qint64(256) * 1024);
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
    const auto take = [&] {
        if (end != TEnd::Finished)
            return;
        // (Never more than is there: read() sets aside as much as it is asked for.)
        result.Body +=
            reply->read(std::min(reply->bytesAvailable(), std::max<qint64>(0, limit + 1 - result.Body.size())));
        if (result.Body.size() > limit)
            finish(TEnd::TooLarge);
    };
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] { loop.quit(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    // The request is on its way once it was sent; until then the connect time-out applies.
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        connectTimer.stop();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            finish(TEnd::TooLarge);
    });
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
    take();

    const QString host = ShownHost(url);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.HttpStatus = status.isValid() ? status.toInt() : 0;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        result.Headers.insert(name.toLower(), value);
    if (end != TEnd::Finished)
        result.Body.clear();

    switch (end) {
    case TEnd::Stopped:
        result.ErrorCode = leCancelled;
        result.ErrorText = CancelledText();
        break;
    case TEnd::ConnectTimeout:
        result.ErrorCode = leTimedOut;
        result.ErrorText =
            QStringLiteral("нет соединения с %1 за %2 с").arg(host).arg(options.ConnectTimeoutMs / 1000.0);
        break;
    case TEnd::TotalTimeout:
        result.ErrorCode = leTimedOut;
        result.ErrorText = QStringLiteral("%1 не ответил за %2 с").arg(host).arg(options.TotalTimeoutMs / 1000.0);
        break;
    case TEnd::TooLarge:
        result.ErrorCode = leTooLarge;
        result.ErrorText = TooLargeText(host, limit);
        break;
    case TEnd::Finished:
        if (result.HttpStatus != 0 && (result.HttpStatus < 200 || result.HttpStatus > 299)) {
            result.ErrorCode = result.HttpStatus;
            const QString reason =
                ShortServerText(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed(), 60);
            result.ErrorText = QStringLiteral("HTTP %1%2 (сервер %3)")
                                   .arg(result.HttpStatus)
                                   .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason, host);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.ErrorCode = SocketErrorCode(reply->error());
            result.ErrorText = NetworkErrorText(reply->error(), host);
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

QString HostTimesFile()
{
    QMutexLocker lock(&gTimesFileMutex);
    if (!gTimesFileChosen) {
        gTimesFileChosen = true;
        const QString cache = GetSpecialFolderPath(TSpecialFolder::Cache);
        if (!cache.isEmpty()) {
            const QString folder = QDir(cache).filePath(QStringLiteral("Lyrevane Tagger"));
            if (QDir().mkpath(folder))
                gTimesFile = QDir(folder).filePath(QStringLiteral("request-times"));
        }
    }
    return gTimesFile;
}

void SetHostTimesFile(const QString& path)
{
    QMutexLocker lock(&gTimesFileMutex);
    gTimesFileChosen = true;
    gTimesFile = path;
}

QString CancelledText() { return QStringLiteral("запрос отменён"); }

bool IsCancelledError(const QString& error)
{
    return error == CancelledText() || error.endsWith(QStringLiteral(": ") + CancelledText());
}

QString ShortServerText(const QString& text, int maxChars)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxChars + 1));
    for (QChar c : text) {
        if (out.size() >= maxChars) {
            out.chop(1);
            out += QChar(0x2026);
            return out;
        }
        out += c.category() == QChar::Other_Control ? QLatin1Char(' ') : c;
    }
    return out;
}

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
        bad.ErrorText = QStringLiteral("адрес не http(s): %1").arg(ShortServerText(url));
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
            reply.ErrorText = CancelledText();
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
