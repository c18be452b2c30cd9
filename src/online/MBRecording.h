// One MusicBrainz recording by its id, as the fields of a song: title, artist, and the album, track number
// and year of a release it is on (the one the fingerprint service named, else the first).
#pragma once

#include "online/Web.h"

#include <QByteArray>
#include <QString>

struct TRecordingSong {
    QString Title;
    QString Artist;
    QString Track;   // the number printed on the release
    QString Album;
    QString Year;
    QString ReleaseID;
    QString TrackID;    // the recording's track on that release
    QString ArtistID;   // the credited artists, CR LF between several
};

// BaseURL without "/ws/2". Options as the album look-ups use them (one request a second).
bool LookupSongByID(const QString& baseUrl, const QString& mbid, const QString& preferredRelease, TRecordingSong& song,
                    QString* error, const TWebOptions& options, const TStopFlag& stopped = {});
TWebOptions MusicBrainzOptions(const QString& contact = QString());
bool ParseRecording(const QByteArray& xml, const QString& preferredRelease, TRecordingSong& song, QString* error);
