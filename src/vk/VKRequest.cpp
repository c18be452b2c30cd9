#include "vk/VKRequest.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

EVKError::EVKError(QString message) : FMessage(std::move(message)), FWhat(FMessage.toUtf8()) {}

QString HideAccessToken(const QString& address)
{
    static const QRegularExpression token(QStringLiteral("([?&#]access_token=)[^&#]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = address;
    out.replace(token, QStringLiteral("\\1***"));
    return out;
}

QString HideToken(const QString& text, const QString& token)
{
    QString out = HideAccessToken(text);
    if (!token.isEmpty()) {
        out.replace(token, QStringLiteral("***"));
        // Addresses carry it encoded too.
        const QString encoded = UrlEncode(token);
        if (encoded != token)
            out.replace(encoded, QStringLiteral("***"));
    }
    return out;
}

TVKConnection::TVKConnection()
{
    // VK takes about three requests a second from one application.
    Options.MinIntervalMs = 340;
    Options.ConnectTimeoutMs = 15000;
    Options.TotalTimeoutMs = 60000;
}

QString TVKConnection::MethodURL(const QString& method, const QString& query, const QString& after) const
{
    QString url = APIURL + QStringLiteral("/method/") + method + QLatin1Char('?');
    if (!query.isEmpty())
        url += query + QLatin1Char('&');
    url += QStringLiteral("access_token=") + UrlEncode(AccessToken) + after;
    if (!APIVersion.isEmpty())
        url += QStringLiteral("&v=") + UrlEncode(APIVersion);
    return url;
}

QString VKGet(const QString& address, const TVKConnection& connection)
{
    const TWebReply reply = WebGet(address, connection.Options, connection.Stopped);
    if (!reply.Ok())
        throw EVKTransferError(HideToken(reply.ErrorText, connection.AccessToken), reply.ErrorCode);
    // VK answers in UTF-8 whatever the header says.
    return QString::fromUtf8(reply.Body);
}

QJsonObject VKCheckError(const QString& reply)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw EVKReplyError(QStringLiteral("ответ VK не удалось разобрать"));
    QJsonObject root = doc.object();
    const QJsonValue err = root.value(QStringLiteral("error"));
    if (err.isObject()) {
        const QJsonObject e = err.toObject();
        throw EVKException(e.value(QStringLiteral("error_msg")).toString(),
                           e.value(QStringLiteral("error_code")).toInt());
    }
    return root;
}

QJsonObject VKCall(const TVKConnection& connection, const QString& method, const QString& query, const QString& after)
{
    const QString text = VKGet(connection.MethodURL(method, query, after), connection);
    try {
        return VKCheckError(text);
    } catch (const EVKException& e) {
        // VK repeats the request's parameters in some messages.
        throw EVKException(HideToken(e.Message(), connection.AccessToken), e.ErrorCode());
    }
}

QString VKParam(const char* name, const QString& value)
{
    return QString::fromLatin1(name) + QLatin1Char('=') + UrlEncode(value);
}

QString VKParam(const char* name, qint64 value)
{
    return QString::fromLatin1(name) + QLatin1Char('=') + QString::number(value);
}
