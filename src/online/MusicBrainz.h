// The MusicBrainz web service (version 2, XML): searching releases and reading one release with every
// medium and its recordings.
#pragma once

#include "online/AlbumMatch.h"
#include "online/Web.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QDomElement;

// Pieces of the service's XML answers, shared by the release and recording readers: a child element (null
// when the parent is), its trimmed text, and every credited name with its join phrase ("A feat. B"), the
// credited spelling before the artist's own.
QDomElement MBChild(const QDomElement& parent, const char* name);
QString MBChildText(const QDomElement& parent, const char* name);
QString MBArtistCredit(const QDomElement& credit);
// The ids of the credited artists, CR LF between several (the song record's way of holding several values).
QString MBArtistIds(const QDomElement& credit);

class TMusicBrainz {
public:
    // BaseURL is the service's address without "/ws/2" ("https://musicbrainz.org").
    explicit TMusicBrainz(const QString& baseUrl, const QString& contact = QString());

    // Releases named Album (and by Artist when given), in the service's order. False with Error set when
    // the request or its answer failed; true with an empty list when nothing matched.
    bool Search(const QString& album, const QString& artist, QVector<TAlbumRelease>& releases, QString* error);
    // The release with every medium and track.
    bool LookupRelease(const QString& mbid, TAlbumRelease& release, QString* error);
    // The releases that hold the disc with this id (its /ws/2/discid/ answer), with their media and tracks;
    // a disc the service does not know (404) gives true and an empty list.
    bool LookupDiscId(const QString& discId, QVector<TAlbumRelease>& releases, QString* error);
    QString DiscIdURL(const QString& discId) const;
    // The release's page on the web site: host + "/release/" + MBID, without scheme.
    QString ReleaseURL(const QString& mbid) const;
    QString SearchURL(const QString& album, const QString& artist) const;

    static bool ParseSearch(const QByteArray& xml, QVector<TAlbumRelease>& releases, QString* error);
    static bool ParseRelease(const QByteArray& xml, TAlbumRelease& release, QString* error);
    static bool ParseDiscId(const QByteArray& xml, QVector<TAlbumRelease>& releases, QString* error);

    // At most one request a second to the host; tests may make it quicker.
    TWebOptions Options;
    TStopFlag Stopped;

private:
    static void ReadReleaseElement(const QDomElement& r, TAlbumRelease& release);
    bool Fetch(const QString& url, QByteArray& body, QString* error, int* status = nullptr);
    QString FBase;
};
