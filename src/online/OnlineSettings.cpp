#include "online/OnlineSettings.h"

#include "platform/IniDocument.h"

namespace {

const QString kSection = QStringLiteral("Online");

QString Address(const TIniDocument& ini, const char* key, const char* fallback)
{
    QString value = ini.ReadString(kSection, QString::fromLatin1(key)).trimmed();
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

}  // namespace

TOnlineSettings ReadOnlineSettings(const TIniDocument& ini)
{
    TOnlineSettings s;
    s.CddbURL = Address(ini, "CddbURL", kDefaultCddbURL);
    s.CddbEmail = ini.ReadString(kSection, QStringLiteral("CddbEmail")).trimmed();
    s.MusicBrainzURL = Address(ini, "MusicBrainzURL", kDefaultMusicBrainzURL);
    s.DiscogsURL = Address(ini, "DiscogsURL", kDefaultDiscogsURL);
    s.AcoustIDURL = Address(ini, "AcoustIDURL", kDefaultAcoustIDURL);
    s.AcoustIDKey = ini.ReadString(kSection, QStringLiteral("AcoustIDKey")).trimmed();
    s.CoverArtURL = Address(ini, "CoverArtURL", kDefaultCoverArtURL);
    s.AmazonURL = Address(ini, "AmazonURL", kDefaultAmazonURL);
    s.AmazonAccessKey = ini.ReadString(kSection, QStringLiteral("AmazonAccessKey")).trimmed();
    s.AmazonAssociateTag = ini.ReadString(kSection, QStringLiteral("AmazonAssociateTag")).trimmed();
    s.UpdateURL = ini.ReadString(QStringLiteral("Update"), QStringLiteral("URL")).trimmed();
    while (s.UpdateURL.endsWith(QLatin1Char('/')))
        s.UpdateURL.chop(1);
    return s;
}

void WriteCddbEmail(TIniDocument& ini, const QString& email)
{
    ini.WriteString(kSection, QStringLiteral("CddbEmail"), email.trimmed());
}

QByteArray OnlineUserAgent(const QString& contact)
{
    const QString who = contact.trimmed().isEmpty() ? QStringLiteral("https://github.com/lyrevane/lyrevane-tagger") : contact.trimmed();
    return QStringLiteral("%1/%2 ( %3 )")
        .arg(QLatin1String(kOnlineAppName), QLatin1String(kOnlineAppVersion), who)
        .toUtf8();
}
