// A small HTTP/1.1 server on 127.0.0.1 for the online tests: each request goes to a handler that picks the
// answer (status, headers, body, or silence), and every request is recorded with the time it arrived.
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
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

struct TMockRequest {
    QByteArray Method;
    QByteArray Target;                       // path and query as sent
    QHash<QByteArray, QByteArray> Headers;   // names in lower case
    qint64 ArrivedMs = 0;                    // since the server started
    QString Path() const { return QUrl::fromEncoded(Target).path(); }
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
    bool Silent = false;   // read the request, never answer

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
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    TMockRequest request = Parse(buffer->left(end));
                    buffer->remove(0, end + 4);
                    request.ArrivedMs = FClock.elapsed();
                    Requests.push_back(request);
                    const TMockAnswer answer = FHandler(request);
                    if (answer.Silent)
                        return;
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + answer.Reason + "\r\n";
                    for (const auto& [name, value] : answer.Headers)
                        out += name + ": " + value + "\r\n";
                    out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
                    out += "Connection: close\r\n\r\n";
                    out += answer.Body;
                    socket->write(out);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString BaseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    std::vector<TMockRequest> Requests;

private:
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
    QTcpServer FServer;
    QElapsedTimer FClock;
};

}  // namespace testing_support
