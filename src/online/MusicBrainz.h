// The MusicBrainz web service (version 2, XML): searching releases and reading one release with every
// medium and its recordings.
#pragma once

#include "online/AlbumMatch.h"
#include "online/Web.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class TMusicBrainz {
public:
    // BaseURL is the service's address without "/ws/2" ("https://musicbrainz.org").
    explicit TMusicBrainz(const QString& baseUrl, const QString& contact = QString());

    // Releases named Album (and by Artist when given), in the service's order. False with Error set when
    // the request or its answer failed; true with an empty list when nothing matched.
    bool Search(const QString& album, const QString& artist, QVector<TAlbumRelease>& releases, QString* error);
    // The release with every medium and track.
    bool LookupRelease(const QString& mbid, TAlbumRelease& release, QString* error);
    // The release's page on the web site: host + "/release/" + MBID, without scheme.
    QString ReleaseURL(const QString& mbid) const;
    QString SearchURL(const QString& album, const QString& artist) const;

    static bool ParseSearch(const QByteArray& xml, QVector<TAlbumRelease>& releases, QString* error);
    static bool ParseRelease(const QByteArray& xml, TAlbumRelease& release, QString* error);

    // At most one request a second to the host; tests may make it quicker.
    TWebOptions Options;
    TStopFlag Stopped;

private:
    bool Fetch(const QString& url, QByteArray& body, QString* error);
    QString FBase;
};
