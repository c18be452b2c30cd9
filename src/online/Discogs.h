// The Discogs database API (JSON): searching releases and reading one release's track list. Searches need
// the user's token, which comes from the secrets store and goes only into the Authorization header.
#pragma once

#include "online/AlbumMatch.h"
#include "online/Web.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// A track position as Discogs prints it, taken apart: "2-12" and "CD2-12" are disc 2 track 12, "A1" side A
// track 1, "3a", "3.a" and (on a release of one medium) "3.1" part a or 1 of track 3, "2.12A" (on a release
// of several) part A of disc 2 track 12.
struct TDiscogsPosition {
    int Disc = 0;    // 0 when the position names no medium
    QString Side;    // "A" of "A1"; empty for numbered positions
    int Track = 0;   // 0 when the position has no number ("A", "Video", "")
    QString Part;    // the part of the track; empty for a whole track
    QString Whole;   // the position without its part: "3" of "3a", "2-12" of "2-12A"
    // Parts of one track share it; empty when the position names nothing to share.
    QString TrackKey() const;
};

class TDiscogs {
public:
    // BaseURL: "https://api.discogs.com". Token may be empty (the service then refuses searches with 401).
    TDiscogs(const QString& baseUrl, const QString& token, const QString& contact = QString());

    // Releases by a free text (Artist empty) or by release title and artist. The title of a result is the
    // service's "Artist - Title"; Artist and Title are split from it.
    bool Search(const QString& album, const QString& artist, QVector<TAlbumRelease>& releases, QString* error);
    // The release by its id. Heading rows are no tracks; an index track whose sub-tracks are parts of one
    // position ("5a", "5b") is one track, as are lettered or dotted parts outside an index ("2.12A",
    // "2.12B"); discs come from the positions and the release's formats.
    bool LookupRelease(const QString& id, TAlbumRelease& release, QString* error);
    QString SearchURL(const QString& album, const QString& artist) const;

    static bool ParseSearch(const QByteArray& json, QVector<TAlbumRelease>& releases, QString* error);
    static bool ParseRelease(const QByteArray& json, TAlbumRelease& release, QString* error);
    // Media: how many media the release has (0 when unknown): "3.1" is disc 3 track 1 only on a release of
    // at least 3, else part 1 of track 3.
    static TDiscogsPosition ParsePosition(const QString& position, int media);
    // "A1" is side A track 1 of disc 1; "2-3", "CD2-3" and (media unknown) "2.3" are disc 2 track 3.
    static int DiscOfPosition(const QString& position, int media = 0);

    // 60 requests a minute with a token, 25 without; the remaining count of each answer is watched too.
    TWebOptions Options;
    TStopFlag Stopped;
    bool HasToken() const { return !FToken.isEmpty(); }

private:
    bool Fetch(const QString& url, QByteArray& body, QString* error);
    QString FBase;
    QString FToken;
};
