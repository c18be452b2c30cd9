#include "vk/VKSettings.h"

#include "online/Keyring.h"
#include "online/OnlineSettings.h"
#include "platform/IniDocument.h"

namespace {

const QString kSection = QStringLiteral("VK");

}   // namespace

TVKSettings ReadVKSettings(const TIniDocument& ini)
{
    TVKSettings s;
    s.APIURL = ReadServiceAddress(ini, kSection, QStringLiteral("APIURL"), kDefaultVKAPIURL);
    s.OAuthURL = ReadServiceAddress(ini, kSection, QStringLiteral("OAuthURL"), kDefaultVKOAuthURL);
    s.APIVersion = ini.ReadString(kSection, QStringLiteral("APIVersion")).trimmed();
    s.AppID = ini.ReadString(kSection, QStringLiteral("AppID")).trimmed();
    s.RedirectURI = ini.ReadString(kSection, QStringLiteral("RedirectURI")).trimmed();
    return s;
}

bool MoveVKTokenToKeyring(TIniDocument& ini)
{
    const QString key = QStringLiteral("AccessToken");
    if (!ini.ValueExists(kSection, key))
        return false;
    const QString old = ini.ReadString(kSection, key).trimmed();
    // Taken out even when the keyring refuses it: the store then keeps it in memory for this run, and the
    // next login stores a new one.
    ini.DeleteKey(kSection, key);
    if (old.isEmpty())
        return false;
    Secrets().Write(QString::fromLatin1(kVKTokenKey), old, nullptr);
    return true;
}

QString ReadVKToken(TIniDocument& ini)
{
    MoveVKTokenToKeyring(ini);
    return ReadSecret(QString::fromLatin1(kVKTokenKey)).trimmed();
}

void WriteVKToken(const QString& token) { Secrets().Write(QString::fromLatin1(kVKTokenKey), token, nullptr); }

void ForgetVKToken() { Secrets().Remove(QString::fromLatin1(kVKTokenKey), nullptr); }
