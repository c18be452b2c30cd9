// Changing an existing file so that it ends up either as it was or as the change made it, whatever fails and
// whoever else writes it at the same time.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

class TAtomicFile;

// One change of one file. The file is opened once: the lock, every read of its layout and every byte copied
// from it go through that one descriptor, so that no other writer can move the audio between our reading where
// it is and our copying it.
//
// A change is either in place (WriteAt, Resize) or a new content (BeginRewrite ... EndRewrite), or both; reads
// through Content() always see the change so far. Nothing reaches the file before Commit:
// - in place: each write is kept with the bytes it replaces; a failed write puts them back, and a change of
//   more than one write, or of one write over more than one page (the kernel can stop a write between pages
//   when the process is killed), is recorded in the edit journal first, so that the next start undoes it;
// - new content: written to a temporary file beside the real file, flushed, given the file's permissions
//   and renamed over it; a file with several names (hard links), or whose owner we cannot give the new file,
//   instead gets the flushed new content copied into itself, journalled so that a crash is finished at the
//   next start.
// Other programs do not take our lock: before copying from the file and again right before the commit, the edit
// checks that the file is still the one whose layout it read (its status, and the bytes read through Content),
// and that its name still leads to it; if not, it fails and leaves the file as the other program left it.
class TFileEdit {
public:
    explicit TFileEdit(const QString& path);
    ~TFileEdit();   // undoes whatever was not committed
    TFileEdit(const TFileEdit&) = delete;
    TFileEdit& operator=(const TFileEdit&) = delete;

    // Opens the file behind Path (links followed) for a change: refuses what is not a regular file before it is
    // opened, a file marked read-only, and a file another writer holds longer than the lock wait. Finishes an
    // edit of this file a crash interrupted and removes its stale temporary files.
    bool Open();
    // Asked by Open once it has looked at the file (its real path and status), before it opens and locks it:
    // false leaves the file alone and Open fails with Refused. A batch writing several names at once keeps two names
    // of one file apart so, without looking every name up beforehand.
    void SetAdmission(std::function<bool(const QString& realPath, const struct stat& status)> admit)
    {
        FAdmit = std::move(admit);
    }
    bool Refused() const { return FRefused; }
    bool IsOpen() const { return FFd >= 0; }
    const QString& Path() const { return FPath; }
    const QString& RealPath() const { return FRealPath; }
    // The system's reason for the last failure, with what was being done.
    const QString& ErrorString() const { return FError; }

    // The content as this edit has changed it so far; positioned reads only.
    QIODevice& Content();
    qint64 Size() const { return FSize; }

    // In place: Bytes at Offset (at or beyond the end grows the file), and the file's length.
    bool WriteAt(qint64 offset, const QByteArray& bytes);
    bool Resize(qint64 size);

    // A new content: Append bytes and ranges of the content as it stood when the rewrite began; EndRewrite makes
    // it the content that later reads, writes and rewrites start from.
    bool BeginRewrite();
    bool Append(const QByteArray& bytes);
    bool AppendCopy(qint64 offset, qint64 length);
    bool EndRewrite();
    bool Rewritten() const { return FNew != nullptr; }
    // Nothing written or rewritten yet.
    bool Unchanged() const { return FOps.empty() && !FBuilding && !FNew; }

    // The file's modification time is kept as it was when the file was opened, or set to Time.
    void KeepModificationTime(bool keep = true) { FKeepTime = keep; }
    void SetModificationTime(const timespec& time);
    // The file as it was opened.
    const struct stat& Status() const { return FStat; }

    // Puts the change into the file. False with ErrorString when it could not; the file is then as it was
    // (or, when even putting it back failed, recorded to be put back at the next start).
    bool Commit();
    // Drops the change; the file is as it was.
    void Rollback();

    // Sets ErrorString for a failure found by the caller (a layout it refuses, say) and drops the change.
    bool Fail(const QString& text);

    // Where the bytes of a content come from: a range of the file as it was opened (From), or written by this
    // edit (From < 0). The undo journal rebuilds the old file from the new one with it.
    struct TRun {
        qint64 Pos;
        qint64 Length;
        qint64 From;
    };

private:
    struct TOp {
        qint64 Offset;   // a write; -1 for a resize
        QByteArray Bytes;
        qint64 Size = 0;   // the length a resize sets
    };

    class TContent;

    // A stretch of the file as opened that the layout was read from, with the CRC-32C of its bytes.
    struct TRead {
        qint64 Pos;
        qint64 Length;
        quint32 Crc;
    };

    // A stretch of the file as opened whose bytes are kept: later reads of it cost no system call, and the
    // checks compare it whole.
    struct TKept {
        qint64 Pos;
        QByteArray Bytes;
    };

    bool FailSystem(const QString& what, int code);
    void NoteRead(const char* data, qint64 pos, qint64 length);
    bool ReadKept(char* data, qint64 pos, qint64 length) const;
    bool ReadBase(char* data, qint64 pos, qint64 length);
    bool CheckUnchanged(bool bytes, bool name = true);
    bool CheckName(struct stat* status = nullptr);
    bool Lock(bool& waited);
    qint64 ReadContent(char* data, qint64 pos, qint64 length);
    std::vector<TRun> FinalRuns() const;
    bool Journal(quint64& token);
    void JournalDone(quint64 token);
    void TakeOver(TFileEdit& from);
    void ApplyTimes(int fd);
    bool CommitInPlace();
    bool CommitNewContent();
    bool CopyNewContentIntoFile();
    void Close();

    QString FPath;
    QString FRealPath;
    QString FError;
    int FFd = -1;
    struct stat FStat {};
    QByteArray FBirth;                        // the file's birth time as the journal writes it; empty: not asked yet
    qint64 FSize = 0;                         // of the content as changed so far
    qint64 FBaseSize = 0;                     // of the file, or of the new content once a rewrite ended
    std::vector<TOp> FOps;                    // in-place changes not yet in the file, in order
    std::unique_ptr<TAtomicFile> FBuilding;   // the new content being written
    std::unique_ptr<TAtomicFile> FNew;        // the new content, complete
    std::unique_ptr<TContent> FContent;
    bool FKeepTime = false;
    bool FSetTime = false;
    timespec FTime{};
    std::vector<TRun> FRuns;        // of the content before FOps
    std::vector<TRun> FBuildRuns;   // of the new content being written
    qint64 FBuildSize = 0;
    std::vector<TRead> FReads;   // what the layout was read from beyond FKept, merged where consecutive
    std::vector<TKept> FKept;    // in order, apart
    qint64 FKeptBytes = 0;
    bool FCopyChecked = false;   // the file was checked before the first copy from it
    std::function<bool(const QString&, const struct stat&)> FAdmit;
    bool FRefused = false;
    bool FFlushAtClose = false;   // written in place: Close hands the descriptor to the batch's flush
};

// While it lives, this thread's reads of Edit's file by the edit's path (TFileSource) go through Edit, and the next
// TFileEdit of that path opened on this thread takes over Edit's descriptor, lock and the bytes it read instead of
// opening the file again: a song read and then written back opens, locks and reads its tags once. Only an open
// edit with no change yet is shared.
class TFileEditShare {
public:
    explicit TFileEditShare(TFileEdit& edit);
    ~TFileEditShare();
    TFileEditShare(const TFileEditShare&) = delete;
    TFileEditShare& operator=(const TFileEditShare&) = delete;

private:
    TFileEdit* FPrevious;
};
// The edit of Path shared on this thread, open and unchanged, or null.
TFileEdit* SharedFileEdit(const QString& path);

// The failure of an edit whose file another program changed between our reading it and our commit; a caller
// may start over from the new content.
extern const QString kFileChangedMeanwhile;
// How many edits on this thread failed so; a caller compares the count before and after a write.
quint64 FileChangedMeanwhileCount();

// Opens Path for reading when it is a regular file; pipes, devices and folders are refused before they are
// opened (a pipe named like a song would block the reader). False, with the system's reason in Error.
bool OpenRegularFile(QFile& file, QString* error = nullptr, QIODevice::OpenMode mode = QIODevice::ReadOnly);

// How long Open waits for another writer of the same file; 10 s unless set.
void SetFileLockWait(int milliseconds);

// The folder of the edit journal: records of edits in progress, for the next start to finish what a crash
// interrupted. The program sets it at start-up; until then a folder in the system's temporary folder serves.
void SetEditJournalFolder(const QString& folder);
QString EditJournalFolder();
// Finishes or discards every interrupted edit the journal names whose file no other writer holds; returns how
// many it handled. Called at start-up.
int FinishInterruptedEdits();
// Forgets which stale temporary files were seen in which folders; the end of a batch calls it, so that the next
// batch looks again.
void ForgetStaleTemporaries();
