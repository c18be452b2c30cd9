// The VK login: the address of the OAuth implicit flow, and the token read from the address the flow ends
// at. Whatever shows the login (a browser inside the program, or the system browser and a pasted address)
// hands each address it reaches to ReceiveAddress.
#pragma once

#include <QString>

#include <functional>

enum TVKAuthorizeScopeItem {
    vkaNotify,
    vkaFriends,
    vkaPhotos,
    vkaAudio,
    vkaVideo,
    vkaDocs,
    vkaNotes,
    vkaPages,
    vkaStatus,
    vkaWall,
    vkaGroups,
    vkaMessages,
    vkaNotifications,
    vkaStats,
    vkaAds,
    vkaOffline,
    vkaNohttps,
};
using TVKAuthorizeScope = unsigned;   // bits of TVKAuthorizeScopeItem
constexpr TVKAuthorizeScope VKScope(TVKAuthorizeScopeItem item) { return 1u << unsigned(item); }

enum TVKAuthorizeDisplay { vkadPage, vkadPopup, vkadMobile };

class TVKAuthorize {
public:
    // OAuthURL is the endpoint ("https://oauth.vk.com"); an empty RedirectURI is its page "/blank.html".
    TVKAuthorize(const QString& oauthURL, const QString& clientID, TVKAuthorizeScope scope, TVKAuthorizeDisplay display,
                 const QString& redirectURI = QString());

    const QString& URL() const { return FURL; }
    const QString& RedirectURI() const { return FRedirectURI; }
    const QString& AccessToken() const { return FAccessToken; }
    int UserID() const { return FUserID; }
    int ExpiresIn() const { return FExpiresIn; }
    // Forgets the token of an earlier login.
    void Clear();

    enum TReceived {
        arElsewhere,    // not the redirect page: nothing changes
        arIncomplete,   // the redirect page without token, expiry or user: the login failed
        arAuthorized,   // all three read; OnAuthorize was called
    };
    // Reads the token from an address the login reached. Only the redirect page itself counts (same scheme,
    // host, port and path); a page elsewhere that happens to carry such parameters is ignored.
    TReceived ReceiveAddress(const QString& address);
    // The text of an arIncomplete address: VK's own error description when it gave one.
    const QString& LastError() const { return FLastError; }

    std::function<void(TVKAuthorize&)> OnAuthorize;

    // "audio", "notify,friends"...: the names of the scope's members in their order, joined by commas.
    static QString ScopeText(TVKAuthorizeScope scope);

private:
    QString FURL;
    QString FRedirectURI;
    QString FAccessToken;
    int FUserID = 0;
    int FExpiresIn = 0;
    QString FLastError;
};
