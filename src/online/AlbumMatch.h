// What every album service answers, in one shape (a release with its media and tracks), and how a found
// track becomes the fields of the user's song.
#pragma once

#include "metadata/Song.h"

#include <QString>
#include <QVector>

#include <vector>

struct TAlbumTrack {
    int Disc = 1;     // the medium's position
    int Index = 0;    // 1, 2, ... within the medium
    QString Number;   // as printed on the release: "3", "A1", "2-03"
    QString Title;
    QString Artist;
    QString Duration;      // "m:ss", empty when unknown
    int TrackTotal = 0;    // tracks on its medium; 0 when the service does not say
    QString RecordingID;   // MusicBrainz: the recording
    QString TrackID;       // MusicBrainz: this track of this release
    QString ArtistID;      // MusicBrainz: the credited artists, CR LF between several
};

struct TAlbumMedium {
    int Position = 1;
    QString Format;   // "CD", "Vinyl"...
    QString Title;
    QVector<TAlbumTrack> Tracks;       // the audio tracks, which files are matched with
    QVector<TAlbumTrack> DataTracks;   // tracks of computer data after the audio (MusicBrainz), never matched
};

struct TAlbumRelease {
    QString Service;   // "MusicBrainz", "Discogs", "CDDB"
    QString ID;        // MBID, Discogs release id, or "category/discid"
    QString Artist;
    QString Title;
    QString Date;   // as the service gives it: "1997" or "1997-05-21"
    QString Genre;
    QString Country;
    QString Label;
    QString CatalogNumber;
    QString OriginalDate;          // the first release of its release group (MusicBrainz)
    QString ReleaseGroupID;        // MusicBrainz
    QString ArtistID;              // MusicBrainz: the credited artists, CR LF between several
    int DiscTotal = 0;             // media of the release; 0 when the service does not say
    QString Url;                   // the release's page, scheme included when known
    int Score = -1;                // search relevance 0-100, -1 when the service gives none
    QVector<TAlbumMedium> Media;   // empty until the release was looked up

    QString Year() const;
    int TrackCount() const;
    // The tracks of medium Disc (its position), or of every medium in order when Disc is 0.
    QVector<TAlbumTrack> Tracks(int disc = 0) const;
};

// "1997" of "1997-05-21"; empty when the text starts with no four-digit year.
QString YearOfDate(const QString& date);
// "4:05" for 245 seconds; empty for 0 or less.
QString FormatTrackDuration(qint64 milliseconds);
// The number a tag can hold: the printed number when it is digits (leading zeros dropped), else Index
// (vinyl sides "A1", "B2" give 1, 2, 3... in release order).
QString TrackNumberForTag(const TAlbumTrack& track);

// The fields an album look-up writes into a song beside the track's own (number and total, disc, title,
// artist, ids): album, album artist, year, genre, label, catalogue number, original date, disc total and the
// release's ids. Empty found values leave the song's own.
struct TAlbumFields {
    QString Album;
    QString AlbumArtist;
    QString Year;
    QString Genre;
    QString Label;
    QString CatalogNumber;
    QString OriginalDate;
    int DiscTotal = 0;   // 0: the disc and disc total are left as the song has them
    QString MusicBrainzReleaseID;
    QString MusicBrainzReleaseGroupID;
    QString MusicBrainzAlbumArtistID;
    QString DiscogsReleaseID;
};
// Everything Release gives a song beside its tracks.
TAlbumFields AlbumFieldsOf(const TAlbumRelease& release);
TSong SongWithTrack(const TSong& song, const TAlbumTrack& track, const TAlbumFields& album);
// The fields a look-up fills beyond the six the editor shows its results in (number, title, artist, album,
// year, genre): a save of looked-up songs takes them from the found song.
const std::vector<QString TSong::*>& LookedUpFields();

// The rows of the album window without the window: one row per target song (its caption and the 1-based
// index of its song as Data), the found track beside it, and extra rows (no caption, no Data) for tracks
// beyond the songs. Songs move between rows; the tracks stay where they are.
struct TAlbumRow {
    QString Caption;
    int Data = 0;
    bool HasTrack = false;
    TAlbumTrack Track;
};

class TAlbumRows {
public:
    QVector<TAlbumRow> Rows;

    void AddSong(const QString& caption, int data);
    // Drops the extra rows of the last release, clears every track, then puts Tracks beside the rows in
    // order, adding rows for the surplus.
    void Fill(const QVector<TAlbumTrack>& tracks);
    // Swaps the songs (caption and data) of two rows.
    void SwapSongs(int a, int b);
    // The row that carries Data, or -1.
    int RowOf(int data) const;
    // For each Data in order, a copy of Songs[Data - 1] with the fields of the track beside it (songs
    // whose row has no track keep their fields and get the album's).
    TSongs SongsOut(const TSongs& songs, const QVector<int>& data, const TAlbumFields& album) const;
};
