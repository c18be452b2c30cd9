// The one flat record through which every page sees a song, and the shared array of songs behind a list.
#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

struct TSongPerformance {
    qint64 FileSize = 0;   // bytes; a cue track's share of its file
    double Duration = 0;   // seconds
    int BitRateInt = 0;    // kbit/s; 0 where the reader does not set it
    QString BitRate;       // as shown: "VBR 192" for MP3 with a VBR header
    QString SampleRate;    // Hz
    QString Channel;       // mode name or channel count, by format
    QString Encoder;       // stream's encoder or format description
};

// The fields every format maps to its own frames, keys or atoms; metadata/SongFields.h names each one and
// says where it lives in each format. Fields a file holds beyond these are read and edited as raw fields
// (metadata/SongIO.h: ReadTagFields).
struct TSong {
    TSongPerformance Performance;
    QString FileName;
    QString Track;   // the number alone; "3/12" in a file reads as Track "3", TrackTotal "12"
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Genre;
    QString Comment;
    QString Lang;   // never filled by a reader, never written
    QString Composer;
    QString Band;   // the album artist
    QString Copyright;
    QString URL;
    QString Encoder;   // the encoded-by tag, not Performance.Encoder
    QString Publisher;
    QString Lyrics;   // lines separated by CR LF

    QString TrackTotal;
    QString Disc;   // the number alone, as Track
    QString DiscTotal;
    QString Compilation;   // "1" for a compilation, else empty
    QString ArtistSort;
    QString AlbumArtistSort;
    QString AlbumSort;
    QString TitleSort;
    QString OriginalDate;
    QString BPM;
    QString ISRC;
    QString CatalogNumber;
    QString MusicBrainzRecordingId;
    QString MusicBrainzTrackId;   // the track on its release, not the recording
    QString MusicBrainzReleaseId;
    QString MusicBrainzReleaseGroupId;
    QString MusicBrainzArtistId;
    QString MusicBrainzAlbumArtistId;
    QString MusicBrainzDiscId;
    QString DiscogsReleaseId;
    QString ReplayGainTrackGain;   // as the file holds it: "-6.54 dB"
    QString ReplayGainTrackPeak;
    QString ReplayGainAlbumGain;
    QString ReplayGainAlbumPeak;
};

// Where the current song list comes from.
enum TInterfaceMode { imFiles, imCUE, imIPod, imAudioCD, imVK };

// An array of songs shared by reference: copies of a TSongs see the same elements, so storing a song into
// one element changes it for every holder; changing the length gives the changing holder a private copy.
class TSongs {
public:
    TSongs() : FItems(std::make_shared<std::vector<TSong>>()) {}

    int Count() const { return int(FItems->size()); }
    bool IsEmpty() const { return FItems->empty(); }
    TSong& operator[](int i) { return (*FItems)[size_t(i)]; }
    const TSong& operator[](int i) const { return (*FItems)[size_t(i)]; }
    std::vector<TSong>::const_iterator begin() const { return FItems->begin(); }
    std::vector<TSong>::const_iterator end() const { return FItems->end(); }

    void Append(const TSong& song)
    {
        Detach();
        FItems->push_back(song);
    }
    void Append(TSong&& song)
    {
        Detach();
        FItems->push_back(std::move(song));
    }
    void SetLength(int n)
    {
        Detach();
        FItems->resize(size_t(n));
    }
    // A new empty array; other holders keep the old one.
    void Reset() { FItems = std::make_shared<std::vector<TSong>>(); }
    bool SharesWith(const TSongs& other) const { return FItems == other.FItems; }

private:
    void Detach()
    {
        if (FItems.use_count() > 1)
            FItems = std::make_shared<std::vector<TSong>>(*FItems);
    }

    std::shared_ptr<std::vector<TSong>> FItems;
};

// Empties every text and zeroes the numbers.
void ClearSong(TSong& song);
// Line breaks of multi-line fields as the song record holds them: CR LF and a lone CR both become CR LF; a
// lone LF stays.
QString NormaliseLineBreaks(QString text);
void ClearSongs(TSongs& songs);
// Appends a copy of Song.
void AddSong(const TSong& song, TSongs& songs);
