#include "online/Discogs.h"

#include "online/CoverSearch.h"
#include "online/OnlineSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Discogs tells namesakes (artists, labels) apart by a number in brackets ("Nirvana (2)"); tags want the
// name.
QString EntityName(const QJsonObject& artist)
{
    static const QRegularExpression suffix(QStringLiteral("\\s+\\(\\d+\\)$"));
    QString name = artist.value(QStringLiteral("anv")).toString().trimmed();
    if (name.isEmpty())
        name = artist.value(QStringLiteral("name")).toString().trimmed();
    return name.remove(suffix);
}

QString ArtistsText(const QJsonArray& artists)
{
    QString text;
    for (qsizetype i = 0; i < artists.size(); ++i) {
        const QJsonObject a = artists.at(i).toObject();
        text += EntityName(a);
        const QString join = a.value(QStringLiteral("join")).toString().trimmed();
        if (i + 1 < artists.size())
            text += join.isEmpty() || join == QLatin1String(",") ? join + QLatin1Char(' ')
                                                                 : QLatin1Char(' ') + join + QLatin1Char(' ');
    }
    return text.trimmed();
}

QString ScalarText(const QJsonValue& v)
{
    // A number too large for an integer is no id or year.
    if (v.isDouble())
        return std::abs(v.toDouble()) < 9.0e18 ? QString::number(qint64(v.toDouble())) : QString();
    return v.isString() ? v.toString().trimmed() : QString();
}

// The release's page: the answer gives an address or a path on the site; anything else is no page.
QString PageAddress(const QJsonValue& v)
{
    const QString uri = v.toString().trimmed();
    const QString url = uri.startsWith(QLatin1Char('/')) ? QStringLiteral("https://www.discogs.com") + uri : uri;
    return IsWebAddress(url) ? url : QString();
}

// "none" is the service's word for a release without a catalogue number.
QString CatalogNumberText(const QJsonValue& v)
{
    const QString text = v.toString().trimmed();
    return text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 ? QString() : text;
}

}   // namespace

TDiscogs::TDiscogs(const QString& baseUrl, const QString& token, const QString& contact)
    : FBase(baseUrl), FToken(token.trimmed())
{
    while (FBase.endsWith(QLatin1Char('/')))
        FBase.chop(1);
    Options.UserAgent = OnlineUserAgent(contact);
    Options.MinIntervalMs = FToken.isEmpty() ? 60000 / 25 : 60000 / 60;
    Options.RemainingHeader = "X-Discogs-Ratelimit-Remaining";
    Options.RateWindowMs = 60000;
    if (!FToken.isEmpty())
        Options.Headers.append(qMakePair(QByteArray("Authorization"), "Discogs token=" + FToken.toUtf8()));
}

QString TDiscogs::SearchURL(const QString& album, const QString& artist) const
{
    if (artist.trimmed().isEmpty())
        return FBase + QStringLiteral("/database/search?q=") + UrlEncode(album.trimmed()) +
               QStringLiteral("&type=release");
    return FBase + QStringLiteral("/database/search?release_title=") + UrlEncode(album.trimmed()) +
           QStringLiteral("&artist=") + UrlEncode(artist.trimmed()) + QStringLiteral("&type=release");
}

bool TDiscogs::Fetch(const QString& url, QByteArray& body, QString* error)
{
    const TWebReply reply = WebGet(url, Options, Stopped);
    if (!reply.Ok()) {
        QString detail = reply.ErrorText;
        QJsonObject object;
        if (ParseJsonObject(reply.Body, object, nullptr)) {
            const QString message = object.value(QStringLiteral("message")).toString();
            if (!message.isEmpty())
                detail += QStringLiteral(": ") + message;
        }
        if (reply.ErrorCode == 401 && FToken.isEmpty())
            detail += QStringLiteral(" (поиску нужен личный ключ Discogs)");
        if (error)
            *error = detail;
        return false;
    }
    body = reply.Body;
    return true;
}

bool TDiscogs::Search(const QString& album, const QString& artist, QVector<TAlbumRelease>& releases, QString* error)
{
    releases.clear();
    QByteArray body;
    if (!Fetch(SearchURL(album, artist), body, error))
        return false;
    return ParseSearch(body, releases, error);
}

bool TDiscogs::LookupRelease(const QString& id, TAlbumRelease& release, QString* error)
{
    QByteArray body;
    if (!Fetch(FBase + QStringLiteral("/releases/") + UrlEncode(id), body, error))
        return false;
    return ParseRelease(body, release, error);
}

bool TDiscogs::ParseSearch(const QByteArray& json, QVector<TAlbumRelease>& releases, QString* error)
{
    releases.clear();
    QJsonObject root;
    if (!ParseJsonObject(json, root, error))
        return false;
    const QJsonArray results = root.value(QStringLiteral("results")).toArray();
    for (const QJsonValue v : results) {
        const QJsonObject r = v.toObject();
        TAlbumRelease release;
        release.Service = QStringLiteral("Discogs");
        release.ID = ScalarText(r.value(QStringLiteral("id")));
        // A result without an id cannot be looked up.
        if (release.ID.isEmpty())
            continue;
        const QString title = r.value(QStringLiteral("title")).toString().trimmed();
        const qsizetype dash = title.indexOf(QLatin1String(" - "));
        release.Artist = dash < 0 ? QString() : title.left(dash).trimmed();
        release.Title = dash < 0 ? title : title.mid(dash + 3).trimmed();
        release.Date = ScalarText(r.value(QStringLiteral("year")));
        release.Genre = r.value(QStringLiteral("genre")).toArray().at(0).toString();
        release.Country = r.value(QStringLiteral("country")).toString();
        release.Label = r.value(QStringLiteral("label")).toArray().at(0).toString();
        release.CatalogNumber = CatalogNumberText(r.value(QStringLiteral("catno")));
        release.Url = PageAddress(r.value(QStringLiteral("uri")));
        releases.append(release);
    }
    return true;
}

int TDiscogs::DiscOfPosition(const QString& position)
{
    static const QRegularExpression discTrack(QStringLiteral("^(?:CD|DVD|Disc)?\\s*(\\d+)\\s*[-.]\\s*\\d+"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = discTrack.match(position.trimmed());
    return m.hasMatch() ? std::max(1, m.captured(1).toInt()) : 1;
}

bool TDiscogs::ParseRelease(const QByteArray& json, TAlbumRelease& release, QString* error)
{
    QJsonObject r;
    if (!ParseJsonObject(json, r, error))
        return false;
    release = TAlbumRelease();
    release.Service = QStringLiteral("Discogs");
    release.ID = ScalarText(r.value(QStringLiteral("id")));
    release.Title = r.value(QStringLiteral("title")).toString().trimmed();
    release.Artist = ArtistsText(r.value(QStringLiteral("artists")).toArray());
    release.Date = ScalarText(r.value(QStringLiteral("released")));
    const QString year = ScalarText(r.value(QStringLiteral("year")));
    if (YearOfDate(release.Date).isEmpty() && year != QLatin1String("0"))
        release.Date = year;
    release.Genre = r.value(QStringLiteral("genres")).toArray().at(0).toString();
    release.Country = r.value(QStringLiteral("country")).toString();
    const QJsonObject label = r.value(QStringLiteral("labels")).toArray().at(0).toObject();
    release.Label = EntityName(label);
    release.CatalogNumber = CatalogNumberText(label.value(QStringLiteral("catno")));
    release.Url = PageAddress(r.value(QStringLiteral("uri")));

    // Headings name sides or parts and are no tracks; an index track groups sub-tracks that are.
    QVector<QJsonObject> entries;
    for (const QJsonValue v : r.value(QStringLiteral("tracklist")).toArray()) {
        const QJsonObject t = v.toObject();
        const QString type = t.value(QStringLiteral("type_")).toString(QStringLiteral("track"));
        if (type == QLatin1String("heading"))
            continue;
        const QJsonArray subTracks = t.value(QStringLiteral("sub_tracks")).toArray();
        if (type == QLatin1String("index") && !subTracks.isEmpty()) {
            for (const QJsonValue s : subTracks)
                entries.append(s.toObject());
            continue;
        }
        entries.append(t);
    }
    for (const QJsonObject& t : entries) {
        TAlbumTrack track;
        track.Number = t.value(QStringLiteral("position")).toString().trimmed();
        track.Disc = DiscOfPosition(track.Number);
        track.Title = t.value(QStringLiteral("title")).toString().trimmed();
        track.Artist = ArtistsText(t.value(QStringLiteral("artists")).toArray());
        if (track.Artist.isEmpty())
            track.Artist = release.Artist;
        track.Duration = t.value(QStringLiteral("duration")).toString().trimmed();
        auto medium = std::find_if(release.Media.begin(), release.Media.end(),
                                   [&](const TAlbumMedium& m) { return m.Position == track.Disc; });
        if (medium == release.Media.end()) {
            TAlbumMedium m;
            m.Position = track.Disc;
            release.Media.append(m);
            medium = release.Media.end() - 1;
        }
        track.Index = int(medium->Tracks.size()) + 1;
        medium->Tracks.append(track);
    }
    std::sort(release.Media.begin(), release.Media.end(),
              [](const TAlbumMedium& a, const TAlbumMedium& b) { return a.Position < b.Position; });
    // Only whether the formats hold more than one disc matters.
    int quantity = 0;
    for (const auto& f : r.value(QStringLiteral("formats")).toArray())
        quantity =
            std::min(quantity + std::clamp(ScalarText(f.toObject().value(QStringLiteral("qty"))).toInt(), 1, 2), 2);
    // Positions name the discs of "1-3" and "CD2-3" but not of "A1"..."D3": a release of two LPs whose
    // positions run through the sides has no disc numbers to give, nor track totals per disc; nor has one
    // medium whose positions name another disc than the first.
    if (release.Media.size() > 1)
        release.DiscTotal = std::max(int(release.Media.size()), release.Media.last().Position);
    else if (quantity <= 1 && !release.Media.isEmpty() && release.Media.first().Position == 1)
        release.DiscTotal = 1;
    if (release.DiscTotal > 0)
        for (TAlbumMedium& m : release.Media)
            for (TAlbumTrack& t : m.Tracks)
                t.TrackTotal = int(m.Tracks.size());
    return true;
}
