#include "online/AlbumMatch.h"

#include <QRegularExpression>

QString TAlbumRelease::Year() const { return YearOfDate(Date); }

int TAlbumRelease::TrackCount() const
{
    int n = 0;
    for (const TAlbumMedium& m : Media)
        n += int(m.Tracks.size());
    return n;
}

QVector<TAlbumTrack> TAlbumRelease::Tracks(int disc) const
{
    QVector<TAlbumTrack> tracks;
    for (const TAlbumMedium& m : Media)
        if (disc == 0 || m.Position == disc)
            tracks += m.Tracks;
    return tracks;
}

QString YearOfDate(const QString& date)
{
    static const QRegularExpression year(QStringLiteral("^\\s*(\\d{4})"));
    const auto m = year.match(date);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString FormatTrackDuration(qint64 milliseconds)
{
    if (milliseconds <= 0)
        return QString();
    const qint64 seconds = (milliseconds + 500) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TrackNumberForTag(const TAlbumTrack& track)
{
    bool ok = false;
    const int n = track.Number.trimmed().toInt(&ok);
    if (ok && n > 0)
        return QString::number(n);
    return track.Index > 0 ? QString::number(track.Index) : QString();
}

TAlbumFields AlbumFieldsOf(const TAlbumRelease& release)
{
    TAlbumFields fields;
    fields.Album = release.Title;
    fields.AlbumArtist = release.Artist;
    fields.Year = release.Year();
    fields.Genre = release.Genre;
    fields.Label = release.Label;
    fields.CatalogNumber = release.CatalogNumber;
    fields.OriginalDate = release.OriginalDate;
    fields.DiscTotal = release.DiscTotal;
    if (release.Service == QLatin1String("MusicBrainz")) {
        fields.MusicBrainzReleaseID = release.ID;
        fields.MusicBrainzReleaseGroupID = release.ReleaseGroupID;
        fields.MusicBrainzAlbumArtistID = release.ArtistID;
    } else if (release.Service == QLatin1String("Discogs")) {
        fields.DiscogsReleaseID = release.ID;
    }
    return fields;
}

TSong SongWithTrack(const TSong& song, const TAlbumTrack& track, const TAlbumFields& album)
{
    TSong out = song;
    const auto set = [](QString& field, const QString& value) {
        if (!value.trimmed().isEmpty())
            field = value.trimmed();
    };
    const auto setCount = [](QString& field, int value) {
        if (value > 0)
            field = QString::number(value);
    };
    set(out.Track, TrackNumberForTag(track));
    setCount(out.TrackTotal, track.TrackTotal);
    if (album.DiscTotal > 0) {
        setCount(out.Disc, track.Disc);
        setCount(out.DiscTotal, album.DiscTotal);
    }
    set(out.Title, track.Title);
    set(out.Artist, track.Artist.isEmpty() ? album.AlbumArtist : track.Artist);
    set(out.Album, album.Album);
    set(out.Year, album.Year);
    set(out.Genre, album.Genre);
    set(out.Band, album.AlbumArtist);
    set(out.Publisher, album.Label);
    set(out.CatalogNumber, album.CatalogNumber);
    set(out.OriginalDate, album.OriginalDate);
    set(out.MusicBrainzRecordingId, track.RecordingID);
    set(out.MusicBrainzTrackId, track.TrackID);
    set(out.MusicBrainzArtistId, track.ArtistID);
    set(out.MusicBrainzReleaseId, album.MusicBrainzReleaseID);
    set(out.MusicBrainzReleaseGroupId, album.MusicBrainzReleaseGroupID);
    set(out.MusicBrainzAlbumArtistId, album.MusicBrainzAlbumArtistID);
    set(out.DiscogsReleaseId, album.DiscogsReleaseID);
    return out;
}

const std::vector<QString TSong::*>& LookedUpFields()
{
    static const std::vector<QString TSong::*> fields = {
        &TSong::Band,
        &TSong::TrackTotal,
        &TSong::Disc,
        &TSong::DiscTotal,
        &TSong::Publisher,
        &TSong::CatalogNumber,
        &TSong::OriginalDate,
        &TSong::MusicBrainzRecordingId,
        &TSong::MusicBrainzTrackId,
        &TSong::MusicBrainzReleaseId,
        &TSong::MusicBrainzReleaseGroupId,
        &TSong::MusicBrainzArtistId,
        &TSong::MusicBrainzAlbumArtistId,
        &TSong::DiscogsReleaseId,
    };
    return fields;
}

void TAlbumRows::AddSong(const QString& caption, int data)
{
    TAlbumRow row;
    row.Caption = caption;
    row.Data = data;
    Rows.append(row);
}

void TAlbumRows::Fill(const QVector<TAlbumTrack>& tracks)
{
    while (!Rows.isEmpty() && Rows.last().Caption.isEmpty() && Rows.last().Data == 0)
        Rows.removeLast();
    for (TAlbumRow& row : Rows) {
        row.HasTrack = false;
        row.Track = TAlbumTrack();
    }
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (i >= Rows.size())
            Rows.append(TAlbumRow());
        Rows[i].HasTrack = true;
        Rows[i].Track = tracks[i];
    }
}

void TAlbumRows::SwapSongs(int a, int b)
{
    if (a < 0 || b < 0 || a >= Rows.size() || b >= Rows.size() || a == b)
        return;
    std::swap(Rows[a].Caption, Rows[b].Caption);
    std::swap(Rows[a].Data, Rows[b].Data);
}

int TAlbumRows::RowOf(int data) const
{
    for (qsizetype i = 0; i < Rows.size(); ++i)
        if (Rows[i].Data == data && data > 0)
            return int(i);
    return -1;
}

TSongs TAlbumRows::SongsOut(const TSongs& songs, const QVector<int>& data, const TAlbumFields& album) const
{
    TSongs out;
    for (int d : data) {
        if (d < 1 || d > songs.Count())
            continue;
        const int row = RowOf(d);
        if (row >= 0 && Rows[row].HasTrack) {
            out.Append(SongWithTrack(songs[d - 1], Rows[row].Track, album));
            continue;
        }
        // A song beside no track is on no release: it gets the album's name, year and genre, never its ids.
        TAlbumFields onlyAlbum;
        onlyAlbum.Album = album.Album;
        onlyAlbum.Year = album.Year;
        onlyAlbum.Genre = album.Genre;
        out.Append(SongWithTrack(songs[d - 1], TAlbumTrack(), onlyAlbum));
    }
    return out;
}
