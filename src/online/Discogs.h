// The Discogs database API (JSON): searching releases and reading one release's track list. Searches need
// the user's token, which comes from the secrets store and goes only into the Authorization header.
#pragma once

#include "online/AlbumMatch.h"
#include "online/Web.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class TDiscogs {
public:
    // BaseURL: "https://api.discogs.com". Token may be empty (the service then refuses searches with 401).
    TDiscogs(const QString& baseUrl, const QString& token, const QString& contact = QString());

    // Releases by a free text (Artist empty) or by release title and artist. The title of a result is the
    // service's "Artist - Title"; Artist and Title are split from it.
    bool Search(const QString& album, const QString& artist, QVector<TAlbumRelease>& releases, QString* error);
    // The release by its id, with "heading" rows left out and index tracks opened into their sub-tracks.
    bool LookupRelease(const QString& id, TAlbumRelease& release, QString* error);
    QString SearchURL(const QString& album, const QString& artist) const;

    static bool ParseSearch(const QByteArray& json, QVector<TAlbumRelease>& releases, QString* error);
    static bool ParseRelease(const QByteArray& json, TAlbumRelease& release, QString* error);
    // "A1" is side A track 1 of disc 1; "2-3", "CD2-3" and "2.3" are disc 2 track 3.
    static int DiscOfPosition(const QString& position);

    // 60 requests a minute with a token, 25 without; the remaining count of each answer is watched too.
    TWebOptions Options;
    TStopFlag Stopped;
    bool HasToken() const { return !FToken.isEmpty(); }

private:
    bool Fetch(const QString& url, QByteArray& body, QString* error);
    QString FBase;
    QString FToken;
};
