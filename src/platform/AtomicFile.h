// Replacing a file without ever losing it: the new content goes to a temporary file beside the target,
// is flushed to disk and then takes the target's place with one rename.
#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <memory>

#include <sys/stat.h>

class TAtomicFile {
public:
    // A symbolic link as target is followed: the file it points to is replaced, the link stays.
    explicit TAtomicFile(const QString& targetPath);
    ~TAtomicFile();   // discards the temporary file unless Commit succeeded or Keep was called
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates the temporary file in the target's folder. Fails when the target exists and is not writable,
    // so a read-only file is refused exactly as an in-place write would be.
    bool Open();
    QFile& File() { return *FFile; }
    int Handle() const { return FFile ? FFile->handle() : -1; }
    bool Write(const QByteArray& bytes);
    bool Write(const char* data, qint64 size);
    // Copies Length bytes from Source at Offset into the temporary file, in bounded chunks.
    bool CopyFrom(QFile& source, qint64 offset, qint64 length);
    bool CopyFrom(int sourceHandle, qint64 offset, qint64 length);
    // Flushes the temporary file to the disk.
    bool Sync();
    // Gives the temporary file the permissions of Original, and its owner when that differs and the system lets
    // us; false, with ErrorString, when the permissions could not be set. OwnerKept says whether the owner is
    // Original's now.
    bool TakeAttributes(const struct stat& original, bool& ownerKept);
    // Renames the synced temporary file over the target; the folder is flushed with the batch (SyncChangedFiles).
    bool Rename();
    // Gives the temporary file the target's permissions and owner, flushes it to the disk and renames it over the
    // target.
    bool Commit();
    void Abort();
    // The temporary file outlives this object (someone else finishes or removes it).
    void Keep() { FKept = true; }

    const QString& TargetPath() const { return FTarget; }
    const QString& TempPath() const { return FTempPath; }
    const QString& ErrorString() const { return FError; }

private:
    bool Fail(const QString& what);

    QString FTarget;
    QString FTempPath;
    QString FError;
    std::unique_ptr<QFile> FFile;
    bool FCommitted = false;
    bool FKept = false;
};

// True when the file may be changed: the system allows it and the file is not marked read-only
// (no write bit at all), which even the superuser respects here.
bool IsWritableFile(const QString& path);

// The name of a temporary file of ours beside Target: ".NAME.XXXXXXXX.tmp", or, for a name too long for that to
// fit in 255 bytes, ".FIRST-CHARACTERS~CHECKSUM.XXXXXXXX.tmp".
bool IsTemporaryNameOf(const QString& fileName, const QString& targetName);

// One-call form for a new content built from scratch: Writer fills the file; any false from it, or any failure,
// leaves Target untouched. Success also removes the temporary files of Target a crash left.
bool ReplaceFileAtomically(const QString& target, const std::function<bool(TAtomicFile&)>& writer,
                           QString* error = nullptr);

// Writes Bytes as the whole new content of Target; an existing target is changed as one TFileEdit (locked,
// links and hard links kept).
bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error = nullptr);
