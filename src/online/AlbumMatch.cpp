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

TSong SongWithTrack(const TSong& song, const TAlbumTrack& track, const TAlbumFields& album)
{
    TSong out = song;
    const auto set = [](QString& field, const QString& value) {
        if (!value.trimmed().isEmpty())
            field = value.trimmed();
    };
    set(out.Track, TrackNumberForTag(track));
    set(out.Title, track.Title);
    set(out.Artist, track.Artist.isEmpty() ? album.AlbumArtist : track.Artist);
    set(out.Album, album.Album);
    set(out.Year, album.Year);
    set(out.Genre, album.Genre);
    set(out.Band, album.AlbumArtist);
    return out;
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
        TAlbumFields onlyAlbum = album;
        onlyAlbum.AlbumArtist.clear();
        out.Append(SongWithTrack(songs[d - 1], TAlbumTrack(), onlyAlbum));
    }
    return out;
}
