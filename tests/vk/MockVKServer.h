// A local stand-in for VK on 127.0.0.1: the API methods answer from a handler in VK's JSON shapes, request
// bodies (uploads) are read whole, and an answer can stop half-way and hang, as a dying transfer does.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <vector>

namespace vk_test {

struct TVKRequest {
    QByteArray Method;
    QByteArray Target;
    QHash<QByteArray, QByteArray> Headers;   // names in lower case
    QByteArray Body;
    QString Path() const { return QUrl::fromEncoded(Target).path(); }
    // "audio.get" for "/method/audio.get".
    QString VKMethod() const
    {
        const QString p = Path();
        return p.startsWith(QLatin1String("/method/")) ? p.mid(8) : QString();
    }
    bool Has(const QString& name) const { return QUrlQuery(QUrl::fromEncoded(Target)).hasQueryItem(name); }
    QString Query(const QString& name) const
    {
        return QUrlQuery(QUrl::fromEncoded(Target)).queryItemValue(name, QUrl::FullyDecoded);
    }
};

struct TVKAnswer {
    int Status = 200;
    QByteArray Reason = "OK";
    QByteArray ContentType = "application/json; charset=utf-8";
    QByteArray Body;
    // >= 0: send the headers (with the full length) and this many body bytes, then nothing more.
    qint64 StallAfter = -1;

    static TVKAnswer Json(const QByteArray& body)
    {
        TVKAnswer a;
        a.Body = body;
        return a;
    }
    static TVKAnswer Error(int code, const QByteArray& message)
    {
        return Json("{\"error\":{\"error_code\":" + QByteArray::number(code) + ",\"error_msg\":\"" + message +
                    "\",\"request_params\":[]}}");
    }
};

class TMockVKServer {
public:
    using THandler = std::function<TVKAnswer(const TVKRequest&)>;

    explicit TMockVKServer(THandler handler) : FHandler(std::move(handler))
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    TVKRequest request = Parse(buffer->left(end));
                    const qint64 length = request.Headers.value("content-length").toLongLong();
                    if (buffer->size() - (end + 4) < length)
                        return;   // the rest of the body is on its way
                    request.Body = buffer->mid(end + 4, length);
                    buffer->clear();
                    Requests.push_back(request);
                    const TVKAnswer answer = FHandler(request);
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + answer.Reason + "\r\n";
                    out += "Content-Type: " + answer.ContentType + "\r\n";
                    out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
                    out += "Connection: close\r\n\r\n";
                    if (answer.StallAfter >= 0) {
                        socket->write(out + answer.Body.left(answer.StallAfter));
                        socket->flush();
                        return;
                    }
                    socket->write(out + answer.Body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString BaseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    // The requests of one method, in order.
    std::vector<TVKRequest> Of(const QString& method) const
    {
        std::vector<TVKRequest> found;
        for (const TVKRequest& r : Requests)
            if (r.VKMethod() == method)
                found.push_back(r);
        return found;
    }
    std::vector<TVKRequest> Requests;

private:
    static TVKRequest Parse(const QByteArray& head)
    {
        TVKRequest r;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.Method = first.value(0);
        r.Target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.Headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        return r;
    }

    THandler FHandler;
    QTcpServer FServer;
};

// VK's track object as the unversioned API gives it.
inline QByteArray TrackJson(qint64 aid, const QString& artist, const QString& title, int duration,
                            const QString& url, qint64 album = 0, qint64 lyrics = 0, qint64 owner = 1001)
{
    QByteArray json = "{\"aid\":" + QByteArray::number(aid) + ",\"owner_id\":" + QByteArray::number(owner) +
                      ",\"artist\":\"" + artist.toUtf8() + "\",\"title\":\"" + title.toUtf8() +
                      "\",\"duration\":" + QByteArray::number(duration) + ",\"url\":\"" + url.toUtf8() + '"';
    if (album)
        json += ",\"album\":" + QByteArray::number(album);
    if (lyrics)
        json += ",\"lyrics_id\":" + QByteArray::number(lyrics);
    return json + '}';
}

inline QByteArray AlbumJson(qint64 id, const QString& title, qint64 owner = 1001)
{
    return "{\"owner_id\":" + QByteArray::number(owner) + ",\"album_id\":" + QByteArray::number(id) +
           ",\"title\":\"" + title.toUtf8() + "\"}";
}

}  // namespace vk_test
