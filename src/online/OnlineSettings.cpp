#include "online/OnlineSettings.h"

#include "platform/IniDocument.h"

namespace {

const QString kSection = QStringLiteral("Online");

}   // namespace

QString ReadServiceAddress(const TIniDocument& ini, const QString& section, const QString& key, const char* fallback)
{
    QString value = ini.ReadString(section, key).trimmed();
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

TOnlineSettings ReadOnlineSettings(const TIniDocument& ini)
{
    TOnlineSettings s;
    s.CddbURL = ReadServiceAddress(ini, kSection, QStringLiteral("CddbURL"), kDefaultCddbURL);
    s.CddbEmail = ini.ReadString(kSection, QStringLiteral("CddbEmail")).trimmed();
    s.MusicBrainzURL = ReadServiceAddress(ini, kSection, QStringLiteral("MusicBrainzURL"), kDefaultMusicBrainzURL);
    s.DiscogsURL = ReadServiceAddress(ini, kSection, QStringLiteral("DiscogsURL"), kDefaultDiscogsURL);
    s.AcoustIDURL = ReadServiceAddress(ini, kSection, QStringLiteral("AcoustIDURL"), kDefaultAcoustIDURL);
    s.AcoustIDKey = ini.ReadString(kSection, QStringLiteral("AcoustIDKey")).trimmed();
    s.CoverArtURL = ReadServiceAddress(ini, kSection, QStringLiteral("CoverArtURL"), kDefaultCoverArtURL);
    s.AmazonURL = ReadServiceAddress(ini, kSection, QStringLiteral("AmazonURL"), kDefaultAmazonURL);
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
    const QString who = contact.trimmed().isEmpty() ? QStringLiteral("https://github.com/lyrevane/lyrevane-tagger")
                                                    : contact.trimmed();
    return QStringLiteral("%1/%2 ( %3 )")
        .arg(QLatin1String(kOnlineAppName), QLatin1String(kOnlineAppVersion), who)
        .toUtf8();
}
