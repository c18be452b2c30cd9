// Cover pictures found online, in one shape whichever service found them: the Cover Art Archive (front
// covers of MusicBrainz releases), Discogs (the images of a release) and the old signed Amazon interface.
#pragma once

#include "online/OnlineSettings.h"
#include "online/Web.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct TCoverHit {
    QString Service;   // "CoverArt", "Discogs", "Amazon"
    QString Artist;
    QString Title;
    int Width = 0;   // of the large picture, 0 when the service does not say
    int Height = 0;
    QString ThumbURL;
    QString ImageURL;
    QString ReleaseID;
    // "Artist - Title (WxH)".
    QString Caption() const;
};

// A GET that follows up to Hops redirects to http(s) addresses: the archive answers every picture and
// listing with a redirect to where it is stored. Other services' redirects are never followed.
TWebReply WebGetFollowing(const QString& url, const TWebOptions& options, const TStopFlag& stopped = {}, int hops = 5);

// Whether a link from an answer may be opened or fetched: http and https addresses only.
bool IsWebAddress(const QString& url);

class TCoverArtArchive {
public:
    explicit TCoverArtArchive(const QString& baseUrl);
    // The front covers of one release (its MBID); true with no hits when the release has no art (404).
    bool FrontCovers(const QString& releaseMbid, QVector<TCoverHit>& hits, QString* error);
    static bool ParseImages(const QByteArray& json, QVector<TCoverHit>& hits, QString* error);
    TWebOptions Options;
    TStopFlag Stopped;

private:
    QString FBase;
};

// The images of a Discogs release JSON, the primary one first.
bool ParseDiscogsImages(const QByteArray& json, QVector<TCoverHit>& hits, QString* error);

// Searches by artist and album: MusicBrainz releases with the archive's front covers, or Discogs releases
// with their images; at most Limit releases are looked at. False with Error set when a request failed
// before anything was found; true with no hits when nothing matched (ReleasesFound tells whether releases
// without pictures were found).
bool SearchCoverArt(const TOnlineSettings& settings, const QString& artist, const QString& album, int limit,
                    QVector<TCoverHit>& hits, QString* error, const TStopFlag& stopped = {},
                    int* releasesFound = nullptr);
bool SearchDiscogsCovers(const TOnlineSettings& settings, const QString& token, const QString& artist,
                         const QString& album, int limit, QVector<TCoverHit>& hits, QString* error,
                         const TStopFlag& stopped = {}, int* releasesFound = nullptr);

// Fetches a picture (redirects followed); false with Error when the request failed or the answer is not
// a JPEG, GIF or PNG picture. Kind is "jpeg", "gif" or "png".
bool FetchPicture(const QString& url, QByteArray& bytes, QString& kind, QString* error, const TStopFlag& stopped = {});
QString PictureKind(const QByteArray& bytes);
