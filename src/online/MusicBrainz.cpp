#include "online/MusicBrainz.h"

#include "online/OnlineSettings.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QStringList>

#include <algorithm>

QDomElement MBChild(const QDomElement& parent, const char* name)
{
    return parent.isNull() ? QDomElement() : parent.firstChildElement(QString::fromLatin1(name));
}

QString MBChildText(const QDomElement& parent, const char* name) { return MBChild(parent, name).text().trimmed(); }

QString MBArtistCredit(const QDomElement& credit)
{
    QString text;
    for (QDomElement nc = credit.firstChildElement(QStringLiteral("name-credit")); !nc.isNull();
         nc = nc.nextSiblingElement(QStringLiteral("name-credit"))) {
        QString name = MBChildText(nc, "name");
        if (name.isEmpty())
            name = MBChildText(MBChild(nc, "artist"), "name");
        text += name + nc.attribute(QStringLiteral("joinphrase"));
    }
    return text.trimmed();
}

QString MBArtistIds(const QDomElement& credit)
{
    QStringList ids;
    for (QDomElement nc = credit.firstChildElement(QStringLiteral("name-credit")); !nc.isNull();
         nc = nc.nextSiblingElement(QStringLiteral("name-credit"))) {
        const QString id = MBChild(nc, "artist").attribute(QStringLiteral("id")).trimmed();
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    return ids.join(QStringLiteral("\r\n"));
}

namespace {

// The relevance attribute is namespaced ("ns2:score", "ext:score") and documents differ in the prefix.
int ScoreOf(const QDomElement& release)
{
    const QDomNamedNodeMap attributes = release.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        if (a.name() == QLatin1String("score") || a.name().endsWith(QLatin1String(":score"))) {
            bool ok = false;
            const int score = a.value().toInt(&ok);
            return ok ? score : -1;
        }
    }
    return -1;
}

void FillReleaseHead(const QDomElement& r, TAlbumRelease& release)
{
    release.Service = QStringLiteral("MusicBrainz");
    release.ID = r.attribute(QStringLiteral("id")).trimmed();
    release.Title = MBChildText(r, "title");
    release.Artist = MBArtistCredit(MBChild(r, "artist-credit"));
    release.Date = MBChildText(r, "date");
    release.Country = MBChildText(r, "country");
    release.ArtistID = MBArtistIds(MBChild(r, "artist-credit"));
    const QDomElement labelInfo = MBChild(MBChild(r, "label-info-list"), "label-info");
    release.Label = MBChildText(MBChild(labelInfo, "label"), "name");
    release.CatalogNumber = MBChildText(labelInfo, "catalog-number");
    const QDomElement group = MBChild(r, "release-group");
    release.ReleaseGroupID = group.attribute(QStringLiteral("id")).trimmed();
    release.OriginalDate = MBChildText(group, "first-release-date");
    release.DiscTotal = std::max(0, MBChild(r, "medium-list").attribute(QStringLiteral("count")).toInt());
    release.Score = ScoreOf(r);
}

bool LoadDocument(const QByteArray& xml, QDomElement& root, QString* error)
{
    QDomDocument document;
    QString message;
    int line = 0;
    // Namespaces are left unprocessed so that elements are found by their plain names.
    if (!document.setContent(xml, false, &message, &line)) {
        if (error)
            *error = QStringLiteral("ответ не читается как XML (строка %1: %2)").arg(line).arg(message);
        return false;
    }
    root = document.documentElement();
    if (root.tagName() == QLatin1String("error")) {
        if (error)
            *error = ShortServerText(MBChildText(root, "text"));
        return false;
    }
    return true;
}

// The tracks of one list of a medium in the order given, numbered from 1.
void ReadTrackList(const QDomElement& list, const TAlbumRelease& release, int disc, QVector<TAlbumTrack>& tracks)
{
    int index = 0;
    for (QDomElement t = MBChild(list, "track"); !t.isNull(); t = t.nextSiblingElement(QStringLiteral("track"))) {
        const QDomElement recording = MBChild(t, "recording");
        TAlbumTrack track;
        track.Disc = disc;
        track.Index = ++index;
        track.TrackID = t.attribute(QStringLiteral("id")).trimmed();
        track.RecordingID = recording.attribute(QStringLiteral("id")).trimmed();
        track.Number = MBChildText(t, "number");
        if (track.Number.isEmpty())
            track.Number = MBChildText(t, "position");
        // A track without its own title or credit is the recording's.
        track.Title = MBChildText(t, "title");
        if (track.Title.isEmpty())
            track.Title = MBChildText(recording, "title");
        track.Artist = MBArtistCredit(MBChild(t, "artist-credit"));
        if (track.Artist.isEmpty())
            track.Artist = MBArtistCredit(MBChild(recording, "artist-credit"));
        if (track.Artist.isEmpty())
            track.Artist = release.Artist;
        track.ArtistID = MBArtistIds(MBChild(t, "artist-credit"));
        if (track.ArtistID.isEmpty())
            track.ArtistID = MBArtistIds(MBChild(recording, "artist-credit"));
        if (track.ArtistID.isEmpty())
            track.ArtistID = release.ArtistID;
        qint64 length = MBChildText(t, "length").toLongLong();
        if (length <= 0)
            length = MBChildText(recording, "length").toLongLong();
        track.Duration = FormatTrackDuration(length);
        tracks.append(track);
    }
}

}   // namespace

TMusicBrainz::TMusicBrainz(const QString& baseUrl, const QString& contact) : FBase(baseUrl)
{
    while (FBase.endsWith(QLatin1Char('/')))
        FBase.chop(1);
    Options.UserAgent = OnlineUserAgent(contact);
    Options.MinIntervalMs = 1000;
    Options.Headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/xml")));
}

QString TMusicBrainz::ReleaseURL(const QString& mbid) const
{
    return ExtractUrlHost(FBase) + QStringLiteral("/release/") + mbid;
}

QString TMusicBrainz::SearchURL(const QString& album, const QString& artist) const
{
    // A quoted phrase per field; quotes and backslashes inside are escaped for the query language.
    const auto phrase = [](QString text) {
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + text.trimmed() + QLatin1Char('"');
    };
    QString query = QStringLiteral("release:") + phrase(album);
    if (!artist.trimmed().isEmpty())
        query += QStringLiteral(" AND artist:") + phrase(artist);
    return FBase + QStringLiteral("/ws/2/release/?query=") + UrlEncode(query) + QStringLiteral("&limit=25");
}

bool TMusicBrainz::Fetch(const QString& url, QByteArray& body, QString* error, int* status)
{
    const TWebReply reply = WebGet(url, Options, Stopped);
    if (status)
        *status = reply.HttpStatus;
    if (!reply.Ok()) {
        QString detail = reply.ErrorText;
        // The service explains refusals in an <error> document.
        QDomDocument document;
        if (document.setContent(reply.Body, false) && document.documentElement().tagName() == QLatin1String("error")) {
            const QString text = ShortServerText(MBChildText(document.documentElement(), "text"));
            if (!text.isEmpty())
                detail += QStringLiteral(": ") + text;
        }
        if (error)
            *error = detail;
        return false;
    }
    body = reply.Body;
    return true;
}

bool TMusicBrainz::Search(const QString& album, const QString& artist, QVector<TAlbumRelease>& releases, QString* error)
{
    releases.clear();
    QByteArray body;
    if (!Fetch(SearchURL(album, artist), body, error))
        return false;
    return ParseSearch(body, releases, error);
}

bool TMusicBrainz::LookupRelease(const QString& mbid, TAlbumRelease& release, QString* error)
{
    QByteArray body;
    const QString url = FBase + QStringLiteral("/ws/2/release/") + UrlEncode(mbid) +
                        QStringLiteral("?inc=recordings+artist-credits+labels+release-groups+media");
    if (!Fetch(url, body, error))
        return false;
    if (!ParseRelease(body, release, error))
        return false;
    release.Url = QStringLiteral("https://") + ReleaseURL(release.ID);
    return true;
}

bool TMusicBrainz::ParseSearch(const QByteArray& xml, QVector<TAlbumRelease>& releases, QString* error)
{
    releases.clear();
    if (xml.trimmed().isEmpty())
        return true;
    QDomElement root;
    if (!LoadDocument(xml, root, error))
        return false;
    const QDomElement list = MBChild(root, "release-list");
    for (QDomElement r = list.firstChildElement(QStringLiteral("release")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("release"))) {
        TAlbumRelease release;
        FillReleaseHead(r, release);
        // A release without an id cannot be looked up.
        if (!release.ID.isEmpty())
            releases.append(release);
    }
    return true;
}

bool TMusicBrainz::ParseRelease(const QByteArray& xml, TAlbumRelease& release, QString* error)
{
    QDomElement root;
    if (!LoadDocument(xml, root, error))
        return false;
    const QDomElement r = MBChild(root, "release");
    if (r.isNull()) {
        if (error)
            *error = QStringLiteral("в ответе нет релиза");
        return false;
    }
    ReadReleaseElement(r, release);
    return true;
}

QString TMusicBrainz::DiscIdURL(const QString& discId) const
{
    return FBase + QStringLiteral("/ws/2/discid/") + UrlEncode(discId) +
           QStringLiteral("?inc=recordings+artist-credits+labels+release-groups+media");
}

bool TMusicBrainz::LookupDiscId(const QString& discId, QVector<TAlbumRelease>& releases, QString* error)
{
    releases.clear();
    QByteArray body;
    int status = 0;
    if (!Fetch(DiscIdURL(discId), body, error, &status)) {
        if (status != 404)
            return false;
        if (error)
            error->clear();
        return true;
    }
    if (!ParseDiscId(body, releases, error))
        return false;
    for (TAlbumRelease& release : releases)
        release.Url = QStringLiteral("https://") + ReleaseURL(release.ID);
    return true;
}

bool TMusicBrainz::ParseDiscId(const QByteArray& xml, QVector<TAlbumRelease>& releases, QString* error)
{
    releases.clear();
    QDomElement root;
    if (!LoadDocument(xml, root, error))
        return false;
    // A known disc lists its releases inside <disc>; a look-up by table of contents lists them directly.
    QDomElement list = MBChild(MBChild(root, "disc"), "release-list");
    if (list.isNull())
        list = MBChild(root, "release-list");
    for (QDomElement r = list.firstChildElement(QStringLiteral("release")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("release"))) {
        TAlbumRelease release;
        ReadReleaseElement(r, release);
        releases.append(release);
    }
    return true;
}

void TMusicBrainz::ReadReleaseElement(const QDomElement& r, TAlbumRelease& release)
{
    release = TAlbumRelease();
    FillReleaseHead(r, release);
    int mediumNumber = 0;
    for (QDomElement m = MBChild(MBChild(r, "medium-list"), "medium"); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("medium"))) {
        TAlbumMedium medium;
        ++mediumNumber;
        bool ok = false;
        medium.Position = MBChildText(m, "position").toInt(&ok);
        if (!ok || medium.Position <= 0)
            medium.Position = mediumNumber;
        medium.Format = MBChildText(m, "format");
        medium.Title = MBChildText(m, "title");
        const QDomElement trackList = MBChild(m, "track-list");
        // The count is the medium's whole length even where the answer lists only part of it.
        int trackTotal = trackList.attribute(QStringLiteral("count")).toInt();
        ReadTrackList(trackList, release, medium.Position, medium.Tracks);
        // Data tracks come in a list of their own after the audio; a disc may hold nothing else.
        ReadTrackList(MBChild(m, "data-track-list"), release, medium.Position, medium.DataTracks);
        for (TAlbumTrack& track : medium.DataTracks)
            track.Index += int(medium.Tracks.size());
        trackTotal = std::max(trackTotal, int(medium.Tracks.size()));
        for (TAlbumTrack& track : medium.Tracks)
            track.TrackTotal = trackTotal;
        release.DiscTotal = std::max({release.DiscTotal, mediumNumber, medium.Position});
        release.Media.append(medium);
    }
}
