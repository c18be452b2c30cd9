// One iPod as the program sees it: its song database read and written through libgpod, songs added with
// their tags and cover, deleted, retagged, their artwork read and replaced, and the device unmounted.
#pragma once

#include "metadata/CoverPicture.h"
#include "metadata/Song.h"

#include <QString>
#include <QVector>

struct _Itdb_iTunesDB;
struct _Itdb_Track;

class TiPod {
public:
    TiPod() = default;
    ~TiPod();
    TiPod(const TiPod&) = delete;
    TiPod& operator=(const TiPod&) = delete;

    // Reads the database of the iPod mounted at Mount; false, with Error() saying why, when there is none.
    bool Open(const QString& mount);
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    // Why the last operation failed, in Russian.
    const QString& Error() const { return FError; }

    QString MountPoint() const { return FMount; }
    // The name the device was given (its master playlist), else the mount folder's name.
    QString Name() const;
    // "MA450" and "iPod Video (1st Gen.)"-like text of what libgpod recognises; empty when unknown.
    QString ModelNumber() const;
    QString ModelName() const;
    // False, with Reason in Russian, for a model whose database libgpod cannot write correctly; such an iPod
    // is only ever read.
    bool Writable(QString* reason = nullptr) const;

    // The tracks of the master playlist, in order: song k - 1 is track k.
    int Count() const;
    // One song per track; FileName "#0001" and so on; video tracks give an empty song so indices stay aligned.
    TSongs SongsFromIPod() const;
    TSong SongAt(int index) const;
    bool IsVideo(int index) const;
    // The file of track Index on the device; empty when it has none.
    QString TrackFile(int index) const;

    // Copies File onto the device as a new last track with Song's tags and the JPEG CoverJpeg (none when
    // empty), then writes the database. Nothing is left behind when any step fails.
    bool AddFile(const QString& file, const TSong& song, const QByteArray& coverJpeg);
    // The same with the file's own tags and cover.
    bool AddFile(const QString& file);
    // Removes the tracks (indices into the list) and their files, then writes the database.
    bool DeleteTracks(QVector<int> indices);
    // Sets the editable fields of track Index from Song and writes the database.
    bool WriteTrack(int index, const TSong& song);
    // The track's artwork as the device keeps it (decoded from its own thumbnail store, at the largest
    // size the model has); false when it has none.
    bool ReadArtwork(int index, TCoverPicture& picture) const;
    bool SetArtwork(int index, const TCoverPicture& picture);
    bool DeleteArtwork(int index);

    // Unmounts the iPod through udisksctl; false with a Russian message (what to do by hand) otherwise.
    static bool Eject(const QString& mount, QString* message);

private:
    _Itdb_Track* TrackAt(int index) const;
    bool CheckWritable();
    bool Save();
    bool Fail(const QString& text);

    _Itdb_iTunesDB* FDb = nullptr;
    QString FMount;
    QString FError;
};

// The song fields a track carries, both ways.
void TrackToSong(const _Itdb_Track* track, TSong& song);
void SongToTrack(const TSong& song, _Itdb_Track* track);
// The index text of an iPod song: "#0001" for Index 0.
QString IPodSongName(int index);
