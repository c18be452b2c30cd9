#include "online/MBRecording.h"

#include "online/AlbumMatch.h"
#include "online/MusicBrainz.h"
#include "online/OnlineSettings.h"

#include <QDomDocument>
#include <QDomElement>

TWebOptions MusicBrainzOptions(const QString& contact)
{
    TWebOptions o;
    o.UserAgent = OnlineUserAgent(contact);
    o.MinIntervalMs = 1000;
    o.Headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/xml")));
    return o;
}

bool ParseRecording(const QByteArray& xml, const QString& preferredRelease, TRecordingSong& song, QString* error)
{
    QDomDocument document;
    const auto parsed = document.setContent(xml, false);
    const QDomElement recording = MBChild(document.documentElement(), "recording");
    if (!parsed || recording.isNull()) {
        if (error)
            *error = QStringLiteral("ответ MusicBrainz не читается");
        return false;
    }
    song = TRecordingSong();
    song.Title = MBChildText(recording, "title");
    song.Artist = MBArtistCredit(MBChild(recording, "artist-credit"));
    song.ArtistID = MBArtistIds(MBChild(recording, "artist-credit"));
    const QDomElement list = MBChild(recording, "release-list");
    QDomElement release = MBChild(list, "release");
    for (QDomElement r = release; !r.isNull(); r = r.nextSiblingElement(QStringLiteral("release")))
        if (!preferredRelease.isEmpty() && r.attribute(QStringLiteral("id")) == preferredRelease) {
            release = r;
            break;
        }
    if (!release.isNull()) {
        song.ReleaseID = release.attribute(QStringLiteral("id"));
        song.Album = MBChildText(release, "title");
        song.Year = YearOfDate(MBChildText(release, "date"));
        const QDomElement track =
            MBChild(MBChild(MBChild(MBChild(release, "medium-list"), "medium"), "track-list"), "track");
        song.TrackID = track.attribute(QStringLiteral("id")).trimmed();
        song.Track = MBChildText(track, "number");
        if (song.Track.isEmpty())
            song.Track = MBChildText(track, "position");
    }
    return true;
}

bool LookupSongByID(const QString& baseUrl, const QString& mbid, const QString& preferredRelease, TRecordingSong& song,
                    QString* error, const TWebOptions& options, const TStopFlag& stopped)
{
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + QStringLiteral("/ws/2/recording/") + UrlEncode(mbid) +
                        QStringLiteral("?inc=artist-credits+releases+media");
    const TWebReply reply = WebGet(url, options, stopped);
    if (!reply.Ok()) {
        if (error)
            *error = reply.ErrorText;
        return false;
    }
    return ParseRecording(reply.Body, preferredRelease, song, error);
}
