// Where VK is reached and with which application, from the "VK" section of the settings, and where the
// access token is kept: the keyring, never the settings file.
#pragma once

#include <QString>

class TIniDocument;

inline constexpr const char* kDefaultVKAPIURL = "https://api.vk.com";
inline constexpr const char* kDefaultVKOAuthURL = "https://oauth.vk.com";
// The web site the user can log in at by hand.
inline constexpr const char* kVKSiteURL = "https://vk.com";
inline constexpr const char* kVKTokenKey = "VKAccessToken";

struct TVKSettings {
    QString APIURL = QString::fromLatin1(kDefaultVKAPIURL);       // "/method/..." is appended
    QString OAuthURL = QString::fromLatin1(kDefaultVKOAuthURL);   // "/authorize" and "/blank.html"
    QString APIVersion;                                           // sent as "v" only when not empty
    QString AppID;                                                // the application's number at VK
    QString RedirectURI;                                          // empty: OAuthURL + "/blank.html"
};

// "VK"/"APIURL", "OAuthURL", "APIVersion", "AppID", "RedirectURI"; blank addresses take the defaults and
// lose a trailing slash.
TVKSettings ReadVKSettings(const TIniDocument& ini);

// A token an older version left in "VK"/"AccessToken" goes to the keyring and out of the document. True when
// there was one.
bool MoveVKTokenToKeyring(TIniDocument& ini);
// The stored token (after moving an old one out of Ini); empty when there is none or the store failed.
QString ReadVKToken(TIniDocument& ini);
void WriteVKToken(const QString& token);
void ForgetVKToken();
