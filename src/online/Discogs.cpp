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

QString TDiscogsPosition::TrackKey() const
{
    if (Track <= 0 && Side.isEmpty())
        return QString();
    return QStringLiteral("%1/%2/%3").arg(Disc).arg(Side.toUpper()).arg(Track);
}

TDiscogsPosition TDiscogs::ParsePosition(const QString& position, int media)
{
    static const QRegularExpression onDisc(
        QStringLiteral("^(?:(?:CD|DVD|SACD|BD|LP|MC|Disc|Disk)\\s*)?(\\d+)\\s*[-\\x{2013}]\\s*(\\S.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dotted(QStringLiteral("^(\\d+)\\.(\\d+)([A-Za-z]?)$"));
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)(?:\\.?([A-Za-z]{1,2})|\\.(\\d+))?$"));
    static const QRegularExpression sided(QStringLiteral("^([A-Za-z]{1,2})(\\d*)(?:\\.?([a-z])|\\.(\\d+))?$"));
    TDiscogsPosition p;
    QString text = position.trimmed();
    // "1." is track 1 as some releases print it.
    if (text.size() > 1 && text.endsWith(QLatin1Char('.')) && text.at(text.size() - 2).isDigit())
        text.chop(1);
    p.Whole = text;
    QString prefix;
    if (const auto m = onDisc.match(text); m.hasMatch()) {
        p.Disc = m.captured(1).toInt();
        prefix = text.left(m.capturedStart(2));
        text = m.captured(2).trimmed();
    } else if (const auto d = dotted.match(text); d.hasMatch()) {
        // Disc and track where the release has that many media; else the parts of one track.
        const int first = d.captured(1).toInt();
        if (media == 0 || (media > 1 && first <= media)) {
            p.Disc = first;
            p.Track = d.captured(2).toInt();
            p.Part = d.captured(3);
            p.Whole = text.left(d.capturedStart(3));
        } else {
            p.Track = first;
            p.Part = d.captured(2) + d.captured(3);
            p.Whole = d.captured(1);
        }
        return p;
    }
    if (const auto n = numbered.match(text); n.hasMatch()) {
        p.Track = n.captured(1).toInt();
        p.Part = n.captured(2) + n.captured(3);
        p.Whole = prefix + n.captured(1);
    } else if (const auto s = sided.match(text); s.hasMatch()) {
        p.Side = s.captured(1);
        p.Track = s.captured(2).toInt();
        p.Part = s.captured(3) + s.captured(4);
        p.Whole = prefix + s.captured(1) + s.captured(2);
    }
    return p;
}

int TDiscogs::DiscOfPosition(const QString& position, int media)
{
    return std::max(1, ParsePosition(position, media).Disc);
}

namespace {

// "4:05" and "1:02:03" in seconds; -1 when not a duration.
int DurationSeconds(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return -1;
    int seconds = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 100000)
            return -1;
        seconds = seconds * 60 + n;
    }
    return seconds;
}

QString DurationText(int seconds) { return seconds < 0 ? QString() : FormatTrackDuration(qint64(seconds) * 1000); }

// One track of a medium before numbering: the rows it was read from were the parts of one position.
struct TDiscogsEntry {
    TDiscogsPosition Position;
    QString Title;
    QString Artist;
    QString Duration;
    QStringList PartTitles;
    QStringList PartArtists;
    int Seconds = 0;   // the parts' durations summed; -1 once a part has none
};

// The media a release's formats count, in order: boxes and the "All Media" note hold media, they are none.
QStringList MediaOfFormats(const QJsonArray& formats)
{
    QStringList media;
    for (const QJsonValue v : formats) {
        const QJsonObject f = v.toObject();
        const QString name = f.value(QStringLiteral("name")).toString().trimmed();
        if (name.compare(QLatin1String("Box Set"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("All Media"), Qt::CaseInsensitive) == 0)
            continue;
        // A download counts its files, not media: it is one medium.
        const int quantity = name.compare(QLatin1String("File"), Qt::CaseInsensitive) == 0
                                 ? 1
                                 : std::clamp(ScalarText(f.value(QStringLiteral("qty"))).toInt(), 1, 1000);
        // No real release comes near the cap; a forged answer must not make a list of millions.
        for (int i = 0; i < quantity && media.size() < 1000; ++i)
            media << name;
    }
    return media;
}

}   // namespace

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

    const QStringList formats = MediaOfFormats(r.value(QStringLiteral("formats")).toArray());
    const int media = int(formats.size());
    const QString releaseArtist = release.Artist;
    const auto entryOf = [&](const QJsonObject& t, int mediaCount) {
        TDiscogsEntry e;
        e.Position = TDiscogs::ParsePosition(t.value(QStringLiteral("position")).toString(), mediaCount);
        e.Title = t.value(QStringLiteral("title")).toString().trimmed();
        e.Artist = ArtistsText(t.value(QStringLiteral("artists")).toArray());
        if (e.Artist.isEmpty())
            e.Artist = releaseArtist;
        e.Duration = t.value(QStringLiteral("duration")).toString().trimmed();
        e.Seconds = DurationSeconds(e.Duration);
        e.PartTitles << e.Title;
        e.PartArtists << e.Artist;
        return e;
    };

    // Headings name sides or parts and are no tracks. An index track names a work: its sub-tracks are
    // tracks of their own where their positions differ, parts of one track where they share one ("5a",
    // "5b"); parts outside an index ("2.12A", "2.12B") are one track too.
    QVector<TDiscogsEntry> entries;
    const auto add = [&entries](const TDiscogsEntry& e) {
        const QString key = e.Position.TrackKey();
        if (!entries.isEmpty() && !e.Position.Part.isEmpty() && !key.isEmpty() &&
            entries.last().Position.TrackKey() == key) {
            TDiscogsEntry& whole = entries.last();
            whole.PartTitles << e.Title;
            whole.Title = whole.PartTitles.join(QStringLiteral(" / "));
            // A medley of several artists names them all, as its title names every part.
            if (!whole.PartArtists.contains(e.Artist)) {
                whole.PartArtists << e.Artist;
                whole.Artist = whole.PartArtists.join(QStringLiteral(" / "));
            }
            whole.Seconds = whole.Seconds < 0 || e.Seconds < 0 ? -1 : whole.Seconds + e.Seconds;
            whole.Duration = DurationText(whole.Seconds);
            whole.Position.Part = QStringLiteral("*");
            return;
        }
        entries.append(e);
    };
    for (const QJsonValue v : r.value(QStringLiteral("tracklist")).toArray()) {
        const QJsonObject t = v.toObject();
        const QString type = t.value(QStringLiteral("type_")).toString(QStringLiteral("track"));
        if (type == QLatin1String("heading"))
            continue;
        const QJsonArray subTracks = t.value(QStringLiteral("sub_tracks")).toArray();
        if (type != QLatin1String("index") || subTracks.isEmpty()) {
            add(entryOf(t, media));
            continue;
        }
        QVector<TDiscogsEntry> parts;
        for (const QJsonValue s : subTracks)
            if (s.toObject().value(QStringLiteral("type_")).toString(QStringLiteral("track")) !=
                QLatin1String("heading"))
                parts << entryOf(s.toObject(), media);
        bool oneTrack = true;
        for (const TDiscogsEntry& part : parts)
            oneTrack = oneTrack && part.Position.TrackKey() == parts.first().Position.TrackKey() &&
                       (part.Position.TrackKey().isEmpty() || !part.Position.Part.isEmpty());
        if (!oneTrack) {
            for (const TDiscogsEntry& part : parts)
                add(part);
            continue;
        }
        TDiscogsEntry whole = entryOf(t, media);
        if (!parts.isEmpty() && !parts.first().Position.Whole.isEmpty()) {
            whole.Position = parts.first().Position;
            whole.Position.Part.clear();
        }
        if (whole.Seconds < 0) {
            int sum = 0;
            for (const TDiscogsEntry& part : parts)
                sum = sum < 0 || part.Seconds < 0 ? -1 : sum + part.Seconds;
            whole.Duration = parts.isEmpty() ? QString() : DurationText(sum);
        }
        entries.append(whole);
    }

    // A position without a medium is on the medium of the one before; on a release of several media
    // numbered "1", "2"... per medium without naming it, a number that starts again starts the next one.
    int disc = 1;
    int lastNumber = 0;
    for (const TDiscogsEntry& e : entries) {
        TAlbumTrack track;
        const TDiscogsPosition& p = e.Position;
        if (p.Disc > 0) {
            disc = p.Disc;
        } else if (media > 1 && p.Side.isEmpty() && p.Track > 0 && p.Track <= lastNumber) {
            ++disc;
        }
        lastNumber = p.Disc > 0 || !p.Side.isEmpty() ? 0 : p.Track;
        track.Disc = disc;
        track.Number = p.Whole;
        track.Title = e.Title;
        track.Artist = e.Artist;
        track.Duration = e.Duration;
        auto medium = std::find_if(release.Media.begin(), release.Media.end(),
                                   [&](const TAlbumMedium& m) { return m.Position == track.Disc; });
        if (medium == release.Media.end()) {
            TAlbumMedium m;
            m.Position = track.Disc;
            if (track.Disc <= media)
                m.Format = formats[track.Disc - 1];
            release.Media.append(m);
            medium = release.Media.end() - 1;
        }
        track.Index = int(medium->Tracks.size()) + 1;
        medium->Tracks.append(track);
    }
    std::sort(release.Media.begin(), release.Media.end(),
              [](const TAlbumMedium& a, const TAlbumMedium& b) { return a.Position < b.Position; });
    // Positions name the discs of "1-3" and "CD2-3" but not of "A1"..."D3": a release of two LPs whose
    // positions run through the sides has no disc numbers to give, nor track totals per disc; nor has one
    // medium whose positions name another disc than the first.
    if (release.Media.size() > 1)
        release.DiscTotal = std::max({int(release.Media.size()), release.Media.last().Position, media});
    else if (media <= 1 && !release.Media.isEmpty() && release.Media.first().Position == 1)
        release.DiscTotal = 1;
    if (release.DiscTotal > 0)
        for (TAlbumMedium& m : release.Media)
            for (TAlbumTrack& t : m.Tracks)
                t.TrackTotal = int(m.Tracks.size());
    return true;
}
