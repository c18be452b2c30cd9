// Replacing a file without ever losing it: the new content goes to a temporary file beside the target,
// is flushed to disk and then takes the target's place with one rename.
#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <memory>

class TAtomicFile {
public:
    explicit TAtomicFile(const QString& targetPath);
    ~TAtomicFile();  // discards the temporary file unless Commit succeeded
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates the temporary file in the target's folder. Fails when the target exists and is not writable,
    // so a read-only file is refused exactly as an in-place write would be.
    bool Open();
    QFile& File() { return *FFile; }
    bool Write(const QByteArray& bytes);
    bool Write(const char* data, qint64 size);
    // Copies Length bytes from Source at Offset into the temporary file, in bounded chunks.
    bool CopyFrom(QFile& source, qint64 offset, qint64 length);
    // Flushes, syncs, gives the temporary file the target's permissions and renames it over the target; the
    // folder is flushed with the batch (SyncChangedFiles).
    bool Commit();
    void Abort();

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
};

// True when the file may be changed: the system allows it and the file is not marked read-only
// (no write bit at all), which even the superuser respects here.
bool IsWritableFile(const QString& path);

// One-call form: Writer fills the file; any false from it, or any failure, leaves Target untouched.
bool ReplaceFileAtomically(const QString& target, const std::function<bool(TAtomicFile&)>& writer,
                           QString* error = nullptr);

// Writes Bytes as the whole new content of Target through TAtomicFile.
bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error = nullptr);
