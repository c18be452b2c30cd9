#include "online/MBRecording.h"

#include "online/AlbumMatch.h"
#include "online/OnlineSettings.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

QDomElement Child(const QDomElement& parent, const char* name)
{
    return parent.isNull() ? QDomElement() : parent.firstChildElement(QString::fromLatin1(name));
}

QString ChildText(const QDomElement& parent, const char* name) { return Child(parent, name).text().trimmed(); }

QString ArtistCredit(const QDomElement& credit)
{
    QString text;
    for (QDomElement nc = credit.firstChildElement(QStringLiteral("name-credit")); !nc.isNull();
         nc = nc.nextSiblingElement(QStringLiteral("name-credit"))) {
        QString name = ChildText(nc, "name");
        if (name.isEmpty())
            name = ChildText(Child(nc, "artist"), "name");
        text += name + nc.attribute(QStringLiteral("joinphrase"));
    }
    return text.trimmed();
}

}  // namespace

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
    const QDomElement recording = Child(document.documentElement(), "recording");
    if (!parsed || recording.isNull()) {
        if (error)
            *error = QStringLiteral("ответ MusicBrainz не читается");
        return false;
    }
    song = TRecordingSong();
    song.Title = ChildText(recording, "title");
    song.Artist = ArtistCredit(Child(recording, "artist-credit"));
    const QDomElement list = Child(recording, "release-list");
    QDomElement release = Child(list, "release");
    for (QDomElement r = release; !r.isNull(); r = r.nextSiblingElement(QStringLiteral("release")))
        if (!preferredRelease.isEmpty() && r.attribute(QStringLiteral("id")) == preferredRelease) {
            release = r;
            break;
        }
    if (!release.isNull()) {
        song.ReleaseID = release.attribute(QStringLiteral("id"));
        song.Album = ChildText(release, "title");
        song.Year = YearOfDate(ChildText(release, "date"));
        const QDomElement track = Child(Child(Child(Child(release, "medium-list"), "medium"), "track-list"), "track");
        song.Track = ChildText(track, "number");
        if (song.Track.isEmpty())
            song.Track = ChildText(track, "position");
    }
    return true;
}

bool LookupSongByID(const QString& baseUrl, const QString& mbid, const QString& preferredRelease,
                    TRecordingSong& song, QString* error, const TWebOptions& options, const TStopFlag& stopped)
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
