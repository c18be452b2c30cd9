// Where the album services are reached and who we say we are: the "Online" section of the settings.
#pragma once

#include <QString>

class TIniDocument;

// The defaults: freedb.org closed in 2020; gnudb speaks the same protocol over https.
inline constexpr const char* kDefaultCddbURL = "https://gnudb.gnudb.org/~cddb/cddb.cgi";
inline constexpr const char* kDefaultMusicBrainzURL = "https://musicbrainz.org";
inline constexpr const char* kDefaultDiscogsURL = "https://api.discogs.com";
inline constexpr const char* kDefaultAcoustIDURL = "https://api.acoustid.org";
inline constexpr const char* kDefaultCoverArtURL = "https://coverartarchive.org";
// The old signed product interface; it may no longer answer, and says so through its error.
inline constexpr const char* kDefaultAmazonURL = "http://webservices.amazon.co.uk";
// The program's name and version as every request and the CDDB hello give them.
inline constexpr const char* kOnlineAppName = "LyrevaneTagger";
inline constexpr const char* kOnlineAppVersion = "1.0.6";

struct TOnlineSettings {
    QString CddbURL = QString::fromLatin1(kDefaultCddbURL);   // the cddb.cgi address itself
    QString CddbEmail;                                        // the user's own, asked for on first use
    QString MusicBrainzURL = QString::fromLatin1(kDefaultMusicBrainzURL);
    QString DiscogsURL = QString::fromLatin1(kDefaultDiscogsURL);
    QString AcoustIDURL = QString::fromLatin1(kDefaultAcoustIDURL);
    QString AcoustIDKey;   // the application's key, registered by the user
    QString CoverArtURL = QString::fromLatin1(kDefaultCoverArtURL);
    QString AmazonURL = QString::fromLatin1(kDefaultAmazonURL);
    QString AmazonAccessKey;   // the secret key is in the keyring
    QString AmazonAssociateTag;
    QString UpdateURL;   // "Update"/"URL": empty, no update service yet
};

// "Online"/"CddbURL", "CddbEmail", "MusicBrainzURL", "DiscogsURL", "AcoustIDURL", "AcoustIDKey",
// "CoverArtURL", "AmazonURL", "AmazonAccessKey", "AmazonAssociateTag" and "Update"/"URL"; blank addresses take
// the defaults, and a trailing slash is dropped so that paths can be appended.
TOnlineSettings ReadOnlineSettings(const TIniDocument& ini);
// A service's base address from Section/Key: blank takes Fallback, and trailing "/" are dropped.
QString ReadServiceAddress(const TIniDocument& ini, const QString& section, const QString& key, const char* fallback);
void WriteCddbEmail(TIniDocument& ini, const QString& email);

// "LyrevaneTagger/1.0.6 ( contact )": the contact is the CDDB e-mail when the user gave one, else the
// project's address; MusicBrainz refuses requests without such a line.
QByteArray OnlineUserAgent(const QString& contact = QString());
