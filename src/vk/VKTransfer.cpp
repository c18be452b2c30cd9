// Downloads and uploads of VK: transfers with progress that the user can stop, written as a new file that gets
// its name only when complete, never replacing a file that took the name meanwhile.
#include "online/OnlineSettings.h"
#include "platform/NewFile.h"
#include "vk/VKRequest.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Without data for this long a transfer has stalled.
constexpr int kStallTimeoutMs = 30000;

int Percent(qint64 done, qint64 total)
{
    if (total <= 0)
        return -1;
    return int(std::min<qint64>(100, (done * 100 + total / 2) / total));
}

QUrl CheckedURL(const QString& address, const TVKConnection& connection)
{
    QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw EVKTransferError(QStringLiteral("неверный адрес: %1").arg(HideToken(address, connection.AccessToken)),
                               leOther);
    return url;
}

QNetworkRequest Request(const QUrl& url, const TVKConnection& connection)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      connection.Options.UserAgent.isEmpty() ? OnlineUserAgent() : connection.Options.UserAgent);
    request.setTransferTimeout(kStallTimeoutMs);
    return request;
}

enum class TEnd { Finished, Stopped, ConnectTimeout };

// Runs Reply to its end, processing events; Progress is asked on every step of an upload. Stopped (set by
// the caller's own handlers) ends it as stopped too.
TEnd Wait(QNetworkReply* reply, const TVKConnection& connection, const TVKProgress& progress, const bool& stopped)
{
    QEventLoop loop;
    TEnd end = TEnd::Finished;
    const auto stop = [&](TEnd why) {
        if (end == TEnd::Finished)
            end = why;
        reply->abort();
        loop.quit();
    };
    const auto step = [&](qint64 done, qint64 total) {
        bool abort = false;
        if (progress)
            progress(Percent(done, total), abort);
        if (abort || (connection.Stopped && connection.Stopped()))
            stop(TEnd::Stopped);
    };
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        if (stopped && end == TEnd::Finished)
            end = TEnd::Stopped;
        loop.quit();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, step);
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &connectTimer, &QTimer::stop);
    QObject::connect(&connectTimer, &QTimer::timeout, &loop, [&] { stop(TEnd::ConnectTimeout); });
    connectTimer.start(std::max(1, connection.Options.ConnectTimeoutMs));
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (connection.Stopped && connection.Stopped())
            stop(TEnd::Stopped);
    });
    stopPoll.start(50);
    if (!reply->isFinished())
        loop.exec();
    return end;
}

// The failure of a finished transfer, or nothing.
void ThrowOnFailure(QNetworkReply* reply, TEnd end, const QUrl& url, const TVKConnection& connection)
{
    if (end == TEnd::ConnectTimeout)
        throw EVKTransferError(QStringLiteral("нет соединения с %1").arg(url.host()), leTimedOut);
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        throw EVKTransferError(
            QStringLiteral("HTTP %1%2").arg(status).arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason),
            status);
    }
    if (reply->error() != QNetworkReply::NoError) {
        const LookupErrorCode code = reply->error() == QNetworkReply::ConnectionRefusedError ? leConnectionRefused
                                     : reply->error() == QNetworkReply::HostNotFoundError    ? leHostNotFound
                                     : reply->error() == QNetworkReply::TimeoutError ||
                                             reply->error() == QNetworkReply::OperationCanceledError
                                         ? leTimedOut
                                         : leOther;
        throw EVKTransferError(HideToken(reply->errorString(), connection.AccessToken), code);
    }
}

}   // namespace

bool VKDownloadFile(const QString& address, const QString& fileName, const TVKConnection& connection,
                    const TVKProgress& progress, QString* savedAs)
{
    const QUrl url = CheckedURL(address, connection);
    TNewFile file(fileName);
    if (!file.Open())
        throw EVKTransferError(QStringLiteral("не удалось создать %1: %2").arg(fileName, file.ErrorString()), leOther);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(manager.get(Request(url, connection)),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    bool writeFailed = false;
    bool stopped = false;
    qint64 received = 0;
    // Progress is counted here: the reply's own progress signal waits for the end of a transfer that stalls.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
            return;   // an error page is not the song
        const QByteArray data = reply->readAll();
        if (writeFailed || stopped)
            return;
        if (!file.Write(data)) {
            writeFailed = true;
            reply->abort();
            return;
        }
        received += data.size();
        bool abort = false;
        if (progress)
            progress(Percent(received, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()), abort);
        if (abort || (connection.Stopped && connection.Stopped())) {
            stopped = true;
            reply->abort();
        }
    });
    const TEnd end = Wait(reply.get(), connection, progress, stopped);
    // The new file is removed by its destructor on every way out but the commit.
    if (end == TEnd::Stopped || stopped)
        return false;
    if (writeFailed)
        throw EVKTransferError(QStringLiteral("ошибка записи %1: %2").arg(fileName, file.ErrorString()), leOther);
    ThrowOnFailure(reply.get(), end, url, connection);
    const QByteArray rest = reply->readAll();
    if (!file.Write(rest) || !file.Commit())
        throw EVKTransferError(QStringLiteral("ошибка записи %1: %2").arg(fileName, file.ErrorString()), leOther);
    if (savedAs)
        *savedAs = file.FileName();
    return true;
}

QString VKUploadFile(const QString& address, const QString& fileName, const TVKConnection& connection,
                     const TVKProgress& progress)
{
    const QUrl url = CheckedURL(address, connection);
    auto* file = new QFile(fileName);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString why = file->errorString();
        delete file;
        throw EVKTransferError(QStringLiteral("не удалось открыть %1: %2").arg(fileName, why), leOther);
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    file->setParent(multi);
    QHttpPart part;
    QString name = QFileInfo(fileName).fileName();
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    part.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + name.toUtf8() + '"');
    part.setRawHeader("Content-Type", QMimeDatabase().mimeTypeForFile(fileName).name().toLatin1());
    part.setBodyDevice(file);
    multi->append(part);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(manager.post(Request(url, connection), multi),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    multi->setParent(reply.get());
    const bool never = false;
    const TEnd end = Wait(reply.get(), connection, progress, never);
    if (end == TEnd::Stopped)
        throw EVKTransferError(QStringLiteral("загрузка отменена"), leCancelled);
    ThrowOnFailure(reply.get(), end, url, connection);
    return QString::fromUtf8(reply->readAll());
}
