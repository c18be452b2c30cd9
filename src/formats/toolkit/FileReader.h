// Reading a file at offsets, and holding it exclusively while a writer changes it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>

class TFileEdit;

// Up to Size bytes from Offset; fewer at the end of the file, empty on error.
QByteArray ReadAt(QIODevice& file, qint64 offset, qint64 size);
// Reads exactly Size bytes from Offset into Buffer; false when the file is shorter or unreadable.
bool ReadExactly(QIODevice& file, qint64 offset, char* buffer, qint64 size);

// A file opened for reading only, for the readers that jump between a file's start, its tags and its end:
// reads are preads at the position, and the size is asked once. QFile pays a system call for each seek and
// each size, which was a fifth of the time of listing a folder. A small read fetches a whole block at once
// and the next small reads inside it cost nothing: readers ask a header's first bytes, then the header, then
// its parts, each a system call (on a network share a round trip). A file this thread shares an edit of
// (TFileEditShare) is read through that edit.
// Read-ahead hints (AdviseWillRead) are held back until a read finds its bytes not yet in memory: on a warm
// cache they would cost a system call each and fetch nothing.
class TFileSource : public QIODevice {
public:
    explicit TFileSource(const QString& fileName) : FFileName(fileName) {}
    ~TFileSource() override { close(); }
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    // False when the file cannot be opened or is not a regular file; errorString() says why.
    bool OpenForReading();
    void close() override;
    int Handle() const { return FHandle; }
    // See AdviseWillRead.
    void WillRead(qint64 offset, qint64 length);
    qint64 size() const override { return FSize; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Reads under kSmallRead fill a block of kBlock bytes; the last two blocks are kept.
    static constexpr qint64 kSmallRead = 4096;
    static constexpr qint64 kBlock = 16384;
    struct TBlock {
        qint64 Offset = -1;
        QByteArray Bytes;
    };
    qint64 ReadAtPosition(char* data, qint64 size, qint64 at);
    // Reads what memory already holds of a range without waiting for the disk; false when the rest may have to
    // wait (the held-back hints are sent then), with Done bytes read so far.
    bool ReadHeld(char* data, qint64 size, qint64 at, qint64& done);
    void SendHints();

    QString FFileName;
    TFileEdit* FEdit = nullptr;
    int FHandle = -1;
    qint64 FSize = 0;
    TBlock FBlocks[2];
    int FNextBlock = 0;   // the block a miss fills
    struct TRange {
        qint64 Offset = 0, Length = 0;
    };
    static constexpr int kHeldHints = 4;
    TRange FHints[kHeldHints];
    int FHintCount = 0;
    bool FWaits = false;   // a read has found its bytes not in memory, or the file system cannot tell: hint at once
    unsigned long FDevice = 0;
};

// Asks the system to start fetching a range that will be read soon. On a cold cache the reads of one file
// then overlap instead of waiting for each other; on a warm one it costs one call, which a TFileSource saves
// (it holds the hint back until a read would wait). Devices that are not files are left alone.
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

// A tag's save to a file by name: opens one TFileEdit, lets Save write into it (a TTagStatus back) and commits.
// A failure to open or commit gives tsFileError or tsWriteError with its reason in Error, or in FileErrorText
// when Error is null.
int SaveThroughEdit(const QString& fileName, const std::function<int(TFileEdit&)>& save, QString* error = nullptr);

// The text of the last failed file operation of this thread, kept for LastWriteError.
void SetFileErrorText(const QString& text);
const QString& FileErrorText();
