#include "online/CoverSearch.h"

#include "online/Discogs.h"
#include "online/MusicBrainz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QString Https(const QString& url)
{
    // The archive names its pictures with http addresses; the same ones answer over https.
    return url.startsWith(QLatin1String("http://coverartarchive.org/")) ? QStringLiteral("https://") + url.mid(7) : url;
}

}   // namespace

QString TCoverHit::Caption() const
{
    QString text = Artist.isEmpty() ? Title : Artist + QStringLiteral(" - ") + Title;
    if (Width > 0 && Height > 0)
        text += QStringLiteral(" (%1x%2)").arg(Width).arg(Height);
    return text;
}

bool IsWebAddress(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

TWebReply WebGetFollowing(const QString& url, const TWebOptions& options, const TStopFlag& stopped, int hops)
{
    QString address = url;
    for (int hop = 0;; ++hop) {
        TWebReply reply = WebGet(address, options, stopped);
        const int status = reply.ErrorCode;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!redirect || hop >= hops)
            return reply;
        const QString location = QString::fromUtf8(reply.Headers.value("location")).trimmed();
        const QString next = QUrl(address).resolved(QUrl(location)).toString(QUrl::FullyEncoded);
        if (location.isEmpty() || !IsWebAddress(next))
            return reply;
        address = next;
    }
}

TCoverArtArchive::TCoverArtArchive(const QString& baseUrl) : FBase(baseUrl)
{
    while (FBase.endsWith(QLatin1Char('/')))
        FBase.chop(1);
    Options.MinIntervalMs = 200;
    Options.Headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
}

bool TCoverArtArchive::ParseImages(const QByteArray& json, QVector<TCoverHit>& hits, QString* error)
{
    QJsonObject root;
    if (!ParseJsonObject(json, root, error))
        return false;
    const QString release = root.value(QStringLiteral("release")).toString().section(QLatin1Char('/'), -1);
    for (const QJsonValue v : root.value(QStringLiteral("images")).toArray()) {
        const QJsonObject image = v.toObject();
        bool front = image.value(QStringLiteral("front")).toBool();
        for (const QJsonValue t : image.value(QStringLiteral("types")).toArray())
            front = front || t.toString() == QLatin1String("Front");
        const QString full = image.value(QStringLiteral("image")).toString();
        if (!front || !IsWebAddress(Https(full)))
            continue;
        const QJsonObject thumbs = image.value(QStringLiteral("thumbnails")).toObject();
        TCoverHit hit;
        hit.Service = QStringLiteral("CoverArt");
        hit.ImageURL = Https(full);
        hit.ThumbURL = hit.ImageURL;
        // The thumbnail is fetched as the picture is: only a web address will do.
        for (const char* size : {"250", "small", "500", "large"}) {
            const QString thumb = Https(thumbs.value(QString::fromLatin1(size)).toString());
            if (IsWebAddress(thumb)) {
                hit.ThumbURL = thumb;
                break;
            }
        }
        hit.ReleaseID = release;
        hits << hit;
    }
    return true;
}

bool TCoverArtArchive::FrontCovers(const QString& releaseMbid, QVector<TCoverHit>& hits, QString* error)
{
    const TWebReply reply =
        WebGetFollowing(FBase + QStringLiteral("/release/") + UrlEncode(releaseMbid), Options, Stopped);
    if (reply.ErrorCode == 404)
        return true;
    if (!reply.Ok()) {
        if (error)
            *error = reply.ErrorText;
        return false;
    }
    QVector<TCoverHit> found;
    if (!ParseImages(reply.Body, found, error))
        return false;
    for (TCoverHit& h : found)
        h.ReleaseID = releaseMbid;
    hits += found;
    return true;
}

bool ParseDiscogsImages(const QByteArray& json, QVector<TCoverHit>& hits, QString* error)
{
    QJsonObject root;
    if (!ParseJsonObject(json, root, error))
        return false;
    QVector<TCoverHit> found;
    for (const QJsonValue v : root.value(QStringLiteral("images")).toArray()) {
        const QJsonObject image = v.toObject();
        TCoverHit hit;
        hit.Service = QStringLiteral("Discogs");
        hit.ImageURL = image.value(QStringLiteral("uri")).toString();
        hit.ThumbURL = image.value(QStringLiteral("uri150")).toString();
        if (!IsWebAddress(hit.ThumbURL))
            hit.ThumbURL = hit.ImageURL;
        hit.Width = image.value(QStringLiteral("width")).toInt();
        hit.Height = image.value(QStringLiteral("height")).toInt();
        // Without a token the service gives the images with empty addresses.
        if (!IsWebAddress(hit.ImageURL))
            continue;
        if (image.value(QStringLiteral("type")).toString() == QLatin1String("primary"))
            found.prepend(hit);
        else
            found << hit;
    }
    hits += found;
    return true;
}

bool SearchCoverArt(const TOnlineSettings& settings, const QString& artist, const QString& album, int limit,
                    QVector<TCoverHit>& hits, QString* error, const TStopFlag& stopped, int* releasesFound)
{
    TMusicBrainz mb(settings.MusicBrainzURL, settings.CddbEmail);
    mb.Stopped = stopped;
    QVector<TAlbumRelease> releases;
    if (!mb.Search(album, artist, releases, error))
        return false;
    if (releasesFound)
        *releasesFound = int(releases.size());
    TCoverArtArchive archive(settings.CoverArtURL);
    archive.Stopped = stopped;
    for (qsizetype i = 0; i < releases.size() && i < limit; ++i) {
        if (stopped && stopped())
            break;
        QVector<TCoverHit> found;
        QString why;
        if (!archive.FrontCovers(releases[i].ID, found, &why)) {
            // One release's failure costs only its covers, unless nothing at all comes back.
            if (hits.isEmpty() && i + 1 == std::min<qsizetype>(releases.size(), limit)) {
                if (error)
                    *error = why;
                return false;
            }
            continue;
        }
        for (TCoverHit& h : found) {
            h.Artist = releases[i].Artist;
            h.Title = releases[i].Title;
        }
        hits += found;
    }
    return true;
}

bool SearchDiscogsCovers(const TOnlineSettings& settings, const QString& token, const QString& artist,
                         const QString& album, int limit, QVector<TCoverHit>& hits, QString* error,
                         const TStopFlag& stopped, int* releasesFound)
{
    TDiscogs discogs(settings.DiscogsURL, token, settings.CddbEmail);
    discogs.Stopped = stopped;
    QVector<TAlbumRelease> releases;
    if (!discogs.Search(album, artist, releases, error))
        return false;
    if (releasesFound)
        *releasesFound = int(releases.size());
    for (qsizetype i = 0; i < releases.size() && i < limit; ++i) {
        if (stopped && stopped())
            break;
        const TWebReply reply = WebGet(settings.DiscogsURL + QStringLiteral("/releases/") + UrlEncode(releases[i].ID),
                                       discogs.Options, stopped);
        QVector<TCoverHit> found;
        if (!reply.Ok() || !ParseDiscogsImages(reply.Body, found, nullptr))
            continue;   // a release that cannot be read is skipped
        for (TCoverHit& h : found) {
            h.Artist = releases[i].Artist;
            h.Title = releases[i].Title;
            h.ReleaseID = releases[i].ID;
        }
        hits += found;
    }
    return true;
}

QString PictureKind(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    return QString();
}

bool FetchPicture(const QString& url, QByteArray& bytes, QString& kind, QString* error, const TStopFlag& stopped)
{
    if (!IsWebAddress(url)) {
        if (error)
            *error = QStringLiteral("не веб-адрес: %1").arg(url);
        return false;
    }
    TWebOptions options;
    options.MinIntervalMs = 200;
    options.MaxBodyBytes = kMaxPictureBytes;
    const TWebReply reply = WebGetFollowing(url, options, stopped);
    if (!reply.Ok()) {
        if (error)
            *error = reply.ErrorText;
        return false;
    }
    kind = PictureKind(reply.Body);
    if (kind.isEmpty()) {
        if (error)
            *error = QStringLiteral("по адресу не картинка");
        return false;
    }
    bytes = reply.Body;
    return true;
}
