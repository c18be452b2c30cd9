#include "vk/VKAuthorize.h"

#include "online/Web.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

// Same scheme, host, port and path; the rest of the address is where the values are.
bool SamePage(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("http") ? 80 : 443); };
    const auto path = [](const QUrl& u) { return u.path().isEmpty() ? QStringLiteral("/") : u.path(); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b) &&
           path(a) == path(b);
}

int NumberOr0(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

}   // namespace

QString TVKAuthorize::ScopeText(TVKAuthorizeScope scope)
{
    static const char* const names[] = {"notify",        "friends", "photos", "audio",   "video",  "docs",
                                        "notes",         "pages",   "status", "wall",    "groups", "messages",
                                        "notifications", "stats",   "ads",    "offline", "nohttps"};
    QStringList parts;
    for (unsigned i = 0; i < sizeof names / sizeof *names; ++i) {
        if (scope & (1u << i))
            parts << QString::fromLatin1(names[i]);
    }
    return parts.join(QLatin1Char(','));
}

TVKAuthorize::TVKAuthorize(const QString& oauthURL, const QString& clientID, TVKAuthorizeScope scope,
                           TVKAuthorizeDisplay display, const QString& redirectURI)
{
    QString endpoint = oauthURL;
    while (endpoint.endsWith(QLatin1Char('/')))
        endpoint.chop(1);
    FRedirectURI = redirectURI.isEmpty() ? endpoint + QStringLiteral("/blank.html") : redirectURI;
    static const char* const displays[] = {"page", "popup", "mobile"};
    FURL = endpoint + QStringLiteral("/authorize?client_id=") + UrlEncode(clientID) + QStringLiteral("&scope=") +
           UrlEncode(ScopeText(scope)) + QStringLiteral("&redirect_uri=") + UrlEncode(FRedirectURI) +
           QStringLiteral("&display=") + QString::fromLatin1(displays[display]) +
           QStringLiteral("&v=5.0&response_type=token");
}

void TVKAuthorize::Clear()
{
    FAccessToken.clear();
    FUserID = 0;
    FExpiresIn = 0;
    FLastError.clear();
}

TVKAuthorize::TReceived TVKAuthorize::ReceiveAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || !SamePage(url, QUrl(FRedirectURI)))
        return arElsewhere;
    // The implicit flow puts the values after "#"; a query is read the same way.
    const QUrlQuery values(url.hasFragment() ? url.fragment(QUrl::FullyEncoded) : url.query(QUrl::FullyEncoded));
    const auto value = [&values](const char* name) {
        return values.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    for (const char* name : {"access_token", "expires_in", "user_id"}) {
        if (!values.hasQueryItem(QString::fromLatin1(name))) {
            FLastError = value("error_description");
            if (FLastError.isEmpty())
                FLastError = value("error");
            if (FLastError.isEmpty())
                FLastError = QStringLiteral("в адресе нет значения %1").arg(QString::fromLatin1(name));
            return arIncomplete;
        }
    }
    if (value("access_token").isEmpty()) {
        FLastError = QStringLiteral("пустой маркер доступа");
        return arIncomplete;
    }
    FAccessToken = value("access_token");
    FExpiresIn = NumberOr0(value("expires_in"));
    FUserID = NumberOr0(value("user_id"));
    FLastError.clear();
    if (OnAuthorize)
        OnAuthorize(*this);
    return arAuthorized;
}
