// One iPod as the program sees it: its song database read and written through libgpod, songs added with
// their tags and cover, deleted, retagged, their artwork read and replaced, and the device unmounted.
#pragma once

#include "metadata/CoverPicture.h"
#include "metadata/Song.h"

#include <QString>
#include <QVector>

#include <functional>
#include <vector>

struct _Itdb_iTunesDB;   // NOLINT(bugprone-reserved-identifier): libgpod's own tag, declared so its header stays out
struct _Itdb_Track;      // NOLINT(bugprone-reserved-identifier): libgpod's own tag, as above
struct TIPodPaths;

class TiPod {
public:
    TiPod() = default;
    ~TiPod();
    TiPod(const TiPod&) = delete;
    TiPod& operator=(const TiPod&) = delete;

    // Reads the database of the iPod mounted at Mount; false, with Error() saying why, when there is none.
    // First settles what an interrupted run of this program left: database files it was replacing come back,
    // and song files it was copying that the database does not list go.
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

    // Every change below holds the device's lock (iPod_Control/iTunes/iTunesDB.lock), reads the database again
    // under it, changes that reading and writes it, so that changes of several programs never undo each other.
    // Track indices name the tracks of the listing of Open: they stay put when another program changes the
    // device (a song it removed reads as empty, one it added shows after the next Open), and only this object's
    // own additions and removals move them.
    // A failed or interrupted write puts the database and artwork files back as they were.

    // Copies File onto the device as a new last track with Song's tags and the JPEG CoverJpeg (none when
    // empty), then writes the database. Nothing is left behind when any step fails or Stopped says stop.
    bool AddFile(const QString& file, const TSong& song, const QByteArray& coverJpeg);
    // The same with the file's own tags and cover.
    bool AddFile(const QString& file);
    // Removes the tracks (indices into the list) from the database, then their files; false when either
    // failed (a file that could not be deleted is tried again by the next run).
    bool DeleteTracks(QVector<int> indices);
    // Sets the editable fields of track Index from Song and writes the database.
    bool WriteTrack(int index, const TSong& song);
    // The track's artwork as the device keeps it (decoded from its own thumbnail store, at the largest
    // size the model has); false when it has none.
    bool ReadArtwork(int index, TCoverPicture& picture) const;
    bool SetArtwork(int index, const TCoverPicture& picture);
    bool DeleteArtwork(int index);

    // Asked while a file is copied onto the device; true stops the copy.
    std::function<bool()> Stopped;

    // Unmounts the iPod through udisksctl; false with a Russian message (what to do by hand) otherwise.
    static bool Eject(const QString& mount, QString* message);

private:
    _Itdb_Track* TrackAt(int index) const;
    // The track of Db, a newer reading, that is track Index of this object's reading; null when it is gone.
    _Itdb_Track* SameTrack(_Itdb_iTunesDB* db, int index) const;
    bool CheckWritable();
    // Under the lock: database files an interrupted write left are put back, then files in motion settled.
    bool Recover(const TIPodPaths& paths);
    // The one way the device changes: Change edits a fresh reading under the lock, which is then written.
    // DropsArtwork: the change takes artwork away (the thumbnail files are then kept whole meanwhile).
    bool Update(const std::function<bool(_Itdb_iTunesDB* db)>& change, bool dropsArtwork);
    bool Fail(const QString& text);
    // No track Index: one another program removed, or one the listing never had.
    bool FailMissing(int index);

    _Itdb_iTunesDB* FDb = nullptr;
    // The tracks of FDb the indices name; null for one another program removed.
    std::vector<_Itdb_Track*> FView;
    QString FMount;
    QString FError;
    // A failed write could not be taken back; the next opening finishes it.
    bool FUnsettled = false;
};

// The song fields a track carries, both ways.
void TrackToSong(const _Itdb_Track* track, TSong& song);
void SongToTrack(const TSong& song, _Itdb_Track* track);
// The index text of an iPod song: "#0001" for Index 0.
QString IPodSongName(int index);
