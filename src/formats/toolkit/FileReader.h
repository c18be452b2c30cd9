// Reading a file at offsets, and holding it exclusively while a writer changes it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Up to Size bytes from Offset; fewer at the end of the file, empty on error.
QByteArray ReadAt(QFile& file, qint64 offset, qint64 size);
// Reads exactly Size bytes from Offset into Buffer; false when the file is shorter or unreadable.
bool ReadExactly(QFile& file, qint64 offset, char* buffer, qint64 size);

// Asks the system to start fetching a range that will be read soon. On a cold cache the reads of one file
// then overlap instead of waiting for each other; on a warm one it costs one call. Devices that are not
// files are left alone.
void AdviseWillRead(QIODevice& device, qint64 offset, qint64 length);

// An advisory exclusive lock (flock) on an open file for the time of a write; other writers that ask the
// same lock, ourselves included, wait or fail instead of interleaving.
class TFileLock {
public:
    explicit TFileLock(QFile& file);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Locked() const { return FLocked; }

private:
    int FHandle;
    bool FLocked = false;
};

// The text of the last failed file operation of this thread, kept for LastWriteError.
void SetFileErrorText(const QString& text);
const QString& FileErrorText();
