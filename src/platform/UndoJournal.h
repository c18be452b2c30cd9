// The undo journal: for every batch of changes (a save, a rename, covers...), what it replaced in which file,
// so that the batch can be taken back byte for byte. One file per batch in the "Undo" folder of the settings.
#pragma once

#include "platform/Progress.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <ctime>
#include <vector>

struct TUndoSettings {
    QString Folder;   // empty: no journal
    bool Enabled = true;
    int Batches = 50;                        // the newest kept
    qint64 MaxBytes = 500LL * 1024 * 1024;   // and at most this much of them
};
void SetUndoSettings(const TUndoSettings& settings);
TUndoSettings UndoSettings();

// A batch being recorded: every file edit (TFileEdit) and rename (RenameNoReplace) of this process made while it
// lives goes into it, from any thread. A batch started while another records joins that one. Nothing is
// written to the journal until the first change; a batch that changed nothing leaves no trace.
class TUndoBatch {
public:
    // Undoes names the batch this one takes back (an undo, which can itself be undone: a redo).
    explicit TUndoBatch(const QString& operation, const QString& undoes = QString());
    ~TUndoBatch();   // ends the batch: its summary is written and the journal flushed with the batch's files
    TUndoBatch(const TUndoBatch&) = delete;
    TUndoBatch& operator=(const TUndoBatch&) = delete;
    // The batch's name in the journal once something was recorded (the joined batch's for a joiner).
    QString Id() const;
    // The batch (or the one joined) must not stay half done, like a rename of files together with the cue
    // sheets naming them: when its program ends before it does, the next start takes back what it did.
    void RollBackIfInterrupted();

private:
    bool FOwner = false;
};

// What a file edit replaces, as TFileEdit tells it before changing the file. The old content is rebuilt from
// the new one: Pieces, in order, are ranges of the new content (NewPos >= 0) or bytes kept here (NewPos < 0,
// the next Length bytes of Data). Written lists the ranges of the new content the edit wrote itself.
struct TUndoPiece {
    qint64 NewPos = -1;
    qint64 Length = 0;
};
struct TUndoEdit {
    QString Path;
    qint64 OldSize = 0;
    timespec OldTime{};
    qint64 NewSize = 0;
    std::vector<TUndoPiece> Written;   // NewPos and Length of each range
    quint32 WrittenCrc = 0;            // of those bytes, one after another
    std::vector<TUndoPiece> Pieces;
    QByteArray Data;
};

// A stretch of a file's old content: where the new content holds it (NewPos >= 0), or its bytes.
struct TUndoOldStretch {
    qint64 NewPos = -1;
    qint64 Length = 0;
    QByteArray Bytes;
};
// Bytes an edit wrote at NewPos of the new content.
struct TUndoWritten {
    qint64 NewPos = 0;
    QByteArray Bytes;
};
// Fills Edit's Pieces and Data from the old content. A tag written anew holds most of its old bytes again,
// moved by a changed field before them (the cover, the other fields): blocks of the old bytes found among Written
// become ranges of the new content, and only the rest is stored.
void DescribeOldContent(TUndoEdit& edit, const std::vector<TUndoOldStretch>& old,
                        const std::vector<TUndoWritten>& written);

// True when a batch is recording.
bool UndoBatchActive();
// Records Edit before the file is changed. True when it is in the journal, or no batch records; Token then
// names it for JournalEditDone. False, with Error, when it could not be recorded: the edit must not go on.
bool JournalEdit(const TUndoEdit& edit, quint64& token, QString* error);
// The file as the edit left it: its modification time, which later changes of the file would move.
void JournalEditDone(quint64 token, const timespec& newTime);
// The edit failed and the file is as it was.
void JournalEditFailed(quint64 token);
// A file or folder is about to move from From to To: recorded before the move, so that a process killed during
// it leaves the record behind. True when recorded, or no batch records; Token then names it for
// JournalRenameEnd. False, with Error, when it could not be recorded: the move must not go on.
bool JournalRenameBegin(const QString& from, const QString& to, quint64& token, QString* error);
// The move was made, or it failed and nothing moved.
void JournalRenameEnd(quint64 token, bool moved);

// CRC-32C (Castagnoli), continuing from Crc.
quint32 Crc32c(const char* data, qint64 size, quint32 crc = 0);

struct TUndoBatchInfo {
    QString Id;
    QDateTime Time;
    QString Operation;
    int Files = 0;             // files and folders it changed (a file renamed twice counts once)
    qint64 Bytes = 0;          // the journal file's size
    QString Undoes;            // the batch this one took back
    bool Undone = false;       // taken back by a later finished batch that is itself not undone, or rolled back
    bool Complete = true;      // false when the program ended before the batch did
    bool RolledBack = false;   // interrupted, and taken back by the next start
    bool Partial = false;      // an undo that could not put everything back (files changed since aside)
};
// Newest first.
QVector<TUndoBatchInfo> ListUndoBatches();
// The newest batch that is not undone and is no undo itself; empty when there is none.
QString LastUndoableBatch();

struct TUndoResult {
    bool Found = false;
    int Restored = 0;           // files and folders put back (or found as they were already), each counted once
    QStringList Refused;        // "path: reason" for each file left alone: changed since, or it could not be put back
    QStringList ChangedSince;   // the paths of those changed since
    QString Batch;              // the batch the undo was recorded as
};
// Takes batch Id back: newest change first, every file whose state is still what the batch left restored as it
// was before, byte for byte, with its modification time; renames moved back. Recorded as a batch of its own.
// A batch counts as undone once an undo of it has ended having put back everything but the files changed since;
// an undo cut short is finished by the next start, one that failed part-way is tried again by the next undo.
TUndoResult UndoBatch(const QString& id, TProgressSink* progress = nullptr);
// Takes back, inside the batch being recorded, everything it did so far: a step that failed half-way and must
// not stay half done. Found is false when no batch records (nothing can be taken back then).
TUndoResult RollBackActiveBatch();

struct TRecoveredBatch {
    QString Id;       // the batch taken back, or the undo finished
    QString Undoes;   // for a finished undo: the batch it takes back
    TUndoResult Result;
};
// At start-up, after FinishInterruptedEdits: finishes the undos a killed program left half done, then takes
// back the batches marked RollBackIfInterrupted whose program ended before them. Batches still being recorded
// by a running program are left alone. Returns what it did, also kept for RecoveredAtStart.
QVector<TRecoveredBatch> FinishInterruptedBatches();
// What the last FinishInterruptedBatches did.
QVector<TRecoveredBatch> RecoveredAtStart();
