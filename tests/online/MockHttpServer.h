// A small HTTP/1.1 server on 127.0.0.1 for the tests of every online client: each request (head and body) goes
// to a handler that picks the answer: status, headers and body, silence, a transfer that dies half-way, or an
// answer held back for a while or until the test releases it. Every request is recorded with its arrival time.
// It runs on the test's own thread: the client under test processes events while it waits, which serves it.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace testing_support {

struct TMockRequest {
    QByteArray Method;
    QByteArray Target;                       // path and query as sent
    QHash<QByteArray, QByteArray> Headers;   // names in lower case
    QByteArray Body;                         // read whole, as long as Content-Length says
    qint64 ArrivedMs = 0;                    // since the server started
    QString Path() const { return QUrl::fromEncoded(Target).path(); }
    bool Has(const QString& name) const { return QUrlQuery(QUrl::fromEncoded(Target)).hasQueryItem(name); }
    // A query item, decoded.
    QString Query(const QString& name) const
    {
        return QUrlQuery(QUrl::fromEncoded(Target)).queryItemValue(name, QUrl::FullyDecoded);
    }
};

struct TMockAnswer {
    int Status = 200;
    QByteArray Reason = "OK";
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    bool Silent = false;              // read the request, never answer
    qint64 StallAfter = -1;           // >= 0: send the head (with the full length) and this many body bytes, then hang
    int HoldMs = 0;                   // > 0: send the answer this much later
    bool HoldUntilReleased = false;   // send it when the test calls Release()

    static TMockAnswer Ok(const QByteArray& body, const QByteArray& contentType)
    {
        TMockAnswer a;
        a.Body = body;
        a.Headers.append({QByteArray("Content-Type"), contentType});
        return a;
    }
    static TMockAnswer Status_(int status, const QByteArray& reason, const QByteArray& body = QByteArray())
    {
        TMockAnswer a;
        a.Status = status;
        a.Reason = reason;
        a.Body = body;
        return a;
    }
};

class TMockHttpServer {
public:
    using THandler = std::function<TMockAnswer(const TMockRequest&)>;

    explicit TMockHttpServer(THandler handler) : FHandler(std::move(handler))
    {
        FClock.start();
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection())
                Accept(socket);
        });
    }
    TMockHttpServer(const TMockHttpServer&) = delete;
    TMockHttpServer& operator=(const TMockHttpServer&) = delete;

    QString BaseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }

    // Sends every answer held until now; those whose client has hung up meanwhile are dropped.
    void Release()
    {
        std::vector<std::pair<QPointer<QTcpSocket>, TMockAnswer>> held;
        held.swap(FHeld);
        for (auto& [socket, answer] : held)
            if (socket)
                Send(socket, answer);
    }
    // Answers waiting for Release().
    int Held() const { return int(FHeld.size()); }
    // Requests whose client closed the connection before the whole answer was sent (a time-out or a stop).
    int Abandoned() const { return FAbandoned; }

    std::vector<TMockRequest> Requests;

private:
    struct TConnection {
        QByteArray Buffer;
        bool Pending = false;   // a request was read and its answer is not all out yet
    };

    void Accept(QTcpSocket* socket)
    {
        auto connection = std::make_shared<TConnection>();
        FConnections.insert(socket, connection);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
            connection->Buffer.append(socket->readAll());
            const qsizetype end = connection->Buffer.indexOf("\r\n\r\n");
            if (end < 0 || connection->Pending)
                return;
            TMockRequest request = Parse(connection->Buffer.left(end));
            const qint64 length = request.Headers.value("content-length").toLongLong();
            if (connection->Buffer.size() - (end + 4) < length)
                return;   // the rest of the body is on its way
            request.Body = connection->Buffer.mid(end + 4, length);
            connection->Buffer.clear();
            connection->Pending = true;
            request.ArrivedMs = FClock.elapsed();
            Requests.push_back(request);
            const TMockAnswer answer = FHandler(request);
            if (answer.Silent)
                return;
            if (answer.HoldUntilReleased)
                FHeld.emplace_back(socket, answer);
            else if (answer.HoldMs > 0)
                QTimer::singleShot(answer.HoldMs, socket, [this, socket, answer] { Send(socket, answer); });
            else
                Send(socket, answer);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, connection] {
            if (connection->Pending)
                ++FAbandoned;
            FConnections.remove(socket);
            socket->deleteLater();
        });
    }

    void Send(QTcpSocket* socket, const TMockAnswer& answer)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + answer.Reason + "\r\n";
        for (const auto& [name, value] : answer.Headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (answer.StallAfter >= 0) {
            socket->write(out + answer.Body.left(answer.StallAfter));
            socket->flush();
            return;
        }
        if (const auto connection = FConnections.value(socket))
            connection->Pending = false;
        socket->write(out + answer.Body);
        socket->disconnectFromHost();
    }

    static TMockRequest Parse(const QByteArray& head)
    {
        TMockRequest r;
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
    QElapsedTimer FClock;
    QHash<QTcpSocket*, std::shared_ptr<TConnection>> FConnections;
    std::vector<std::pair<QPointer<QTcpSocket>, TMockAnswer>> FHeld;
    int FAbandoned = 0;
    // Last, so that it goes first: its sockets stop calling back before the members above are gone.
    QTcpServer FServer;
};

}   // namespace testing_support
