// Getting changed files onto the disk once per batch instead of once per file.
#pragma once

#include <QString>

#include <sys/stat.h>

// Writers call this for every file they changed in place, and for the folder of a file a rename replaced.
// Nothing is flushed yet: one flush per file costs a journal commit each, which made a batch of small tag
// edits several times slower.
void NoteChangedFile(int fd);
// The same for a file whose status the caller has: its device, inode and type are all that is needed, and they
// never change while the file is open (on a share, asking again is a round trip). With Own the descriptor is
// the batch's from then on, closed after the flush (or at once when the file was noted before): no copy, and
// no close of the caller's, which on a share waits for a round trip (on NFS for the file's data too).
void NoteChangedFile(int fd, const struct stat& status, bool own = false);

// Flushes what NoteChangedFile saw since the last call, and only that. A batch (a command, a save of the
// selection) calls it when it ends, so that what it reports as saved is on the disk; false when the system
// reports a write error.
bool SyncChangedFiles(QString* error = nullptr);

// Closes Fd a little later on a background thread. Dropping the last reference to a file that a rename has
// replaced frees its blocks, which costs about as much as writing the new file did.
void CloseLater(int fd);
