// What keeps an iPod whole when several programs, a failed write or a killed process meet it: the lock every
// change of the database holds, the journal of song files in motion, and the database files kept during a write.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Where the pieces live on one device (libgpod resolves the letter case FAT file systems show).
struct TIPodPaths {
    QString Mount;
    QString ITunes;    // iPod_Control/iTunes
    QString Artwork;   // iPod_Control/Artwork
    QString Music;     // iPod_Control/Music
    // The lock: iPod_Control/iTunes/iTunesDB.lock; never removed, so that every locker meets the same file.
    QString LockFile() const { return ITunes + QStringLiteral("/iTunesDB.lock"); }
    // iPod_Control/iTunes/Lyrevane: one entry per song file in motion, and "write" while a database write runs.
    QString Journal() const { return ITunes + QStringLiteral("/Lyrevane"); }
    QString WriteJournal() const { return Journal() + QStringLiteral("/write"); }
};

TIPodPaths IPodPathsOf(const QString& mount);

// flock on the lock file; released when the object goes.
class TIPodLock {
public:
    TIPodLock() = default;
    ~TIPodLock() { Unlock(); }
    TIPodLock(const TIPodLock&) = delete;
    TIPodLock& operator=(const TIPodLock&) = delete;
    // Waits up to TimeoutMs for the lock; false with Error in Russian otherwise.
    bool Lock(const TIPodPaths& paths, int timeoutMs, QString* error);
    void Unlock();

private:
    int FFd = -1;
};

// One journal entry: it names a file in the music folders (relative to the mount) before this process creates
// it there or after it took it out of the database and before it is deleted. The entry stays locked while the
// process lives, so an entry nobody holds is one whose process died (or gave the file up).
class TIPodFileEntry {
public:
    TIPodFileEntry() = default;
    ~TIPodFileEntry() { Release(); }
    TIPodFileEntry(const TIPodFileEntry&) = delete;
    TIPodFileEntry& operator=(const TIPodFileEntry&) = delete;
    bool Begin(const TIPodPaths& paths, const QString& relativeFile, QString* error);
    // The file is where it should be (in the database, or gone): the entry goes.
    void Finish();
    // Leaves the entry for the next run to settle.
    void Release();

private:
    int FFd = -1;
    QString FEntry;
};

// Settles the entries whose process is gone: a named file the database (Listed: absolute paths as libgpod
// gives them) does not hold is removed, then the entry. Call with the database lock held and Listed read
// under it. Returns the files removed.
QStringList SettleDeadEntries(const TIPodPaths& paths, const QStringList& listed);
// True when some entry may need settling (one exists that no process holds).
bool HasDeadEntries(const TIPodPaths& paths);

// Copies From into the new file To (none may be there), flushed to the disk; Stopped (may be empty) is asked
// between pieces. On failure or stop To is removed and Error says why ("остановлено" for a stop).
bool CopyNewFile(const QString& from, const QString& to, const std::function<bool()>& stopped, QString* error);

// Before a database write: keeps copies of the database files it replaces (iTunesDB, ArtworkDB, iTunesSD) and
// the sizes of the artwork thumbnail files (copies of them too when WholeThumbnails: a write that drops
// artwork moves thumbnails inside those files). False with Error when they could not be kept.
bool KeepDatabaseFiles(const TIPodPaths& paths, bool wholeThumbnails, QString* error);
// After a write that succeeded.
void ForgetDatabaseFiles(const TIPodPaths& paths);
// After a write that failed or was interrupted: the kept files come back, thumbnail files get their old size
// and ones the write made go. Nothing happens when nothing is kept. False with Error when a file could not be
// put back (the journal then stays for the next try).
bool RestoreDatabaseFiles(const TIPodPaths& paths, QString* error);
