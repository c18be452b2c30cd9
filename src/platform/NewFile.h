// Every file the program creates: written under a private temporary in the target's folder, each write and the
// flush checked, then given its name without ever replacing a file (a taken name becomes "name (N).ext").
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

// "Name (N).ext" for N from 1; the name itself for 0.
QString NumberedFileName(const QString& path, int n);

// A hidden temporary name in Folder, ".lyrevane-PID-XXXXXXXX.part" followed by Extension: short whatever the
// target's name, unique, and telling a later run which process made it. Clears the folder of dead runs'
// leftovers first (RemoveDeadLeftovers).
QString NewFileTempName(const QString& folder, const QString& extension = QString());

// Gives the finished file Temp the name Target in its folder, or the first free "Target (N)" (when Numbered;
// else a taken Target fails): flushes Temp, moves it without replacing anything, flushes the folder. Placed
// gets the name given. On failure nothing has the name, Temp may stay for the caller to remove, and Error
// says why.
bool PlaceNewFile(const QString& temp, const QString& target, QString* placed, QString* error, bool numbered = true);

// Moves From to To, a new name (in another folder, perhaps on another file system: then a copy, every write
// checked and flushed). Nothing is left at To on failure; From is gone on success.
bool MoveToNewFile(const QString& from, const QString& to, QString* error);

// Removes what runs of this program that are gone left in Folder: their temporaries (".lyrevane-PID-….part…",
// and ".~NAME.PID-N.part.EXT" of older versions). Done once per folder and process; writers through this file
// call it themselves. Before removing, Finisher (when set) may place a leftover it knows how to complete: it
// answers true when it took care of the file.
void RemoveDeadLeftovers(const QString& folder);
void SetLeftoverFinisher(std::function<bool(const QString& temp)> finisher);
// True when Name is a temporary of this program whose process is gone.
bool IsDeadLeftover(const QString& name);

class TNewFile {
public:
    enum TTemporary {
        Unnamed,   // O_TMPFILE where the file system has it: a kill leaves nothing
        Named,     // always a hidden name beside the target, for files a later run may complete
    };
    explicit TNewFile(const QString& target, TTemporary kind = Unnamed, const QString& tempExtension = QString());
    ~TNewFile();   // an uncommitted file is removed
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    bool Open();
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& data) { return Write(data.constData(), data.size()); }
    // Writes Data at Offset, leaving the end of the file where it is.
    bool WriteAt(qint64 offset, const QByteArray& data);
    // Flushes the file and gives it its name (Target, or the first free "Target (N)").
    bool Commit();
    // Flushes and closes a Named file and leaves it to the caller under TempName (to place with PlaceNewFile
    // once what belongs with it is ready).
    bool Finish();
    void Discard();

    // The name the file got by Commit; the target until then.
    QString FileName() const { return FFileName; }
    // The named temporary, empty for an unnamed one.
    QString TempName() const { return FTempName; }
    QString ErrorString() const { return FError; }

    // Called after the flush and before the file gets its name (tests take the name there).
    static std::function<void(const QString& target)> BeforePlace;
    // Tests of the fallback: never O_TMPFILE, and renameat2 reported missing.
    static bool ForceNamedForTests;

private:
    bool Fail(const QString& what, int error);
    // All of Size bytes through Call (data, length, bytes done so far), whatever it writes in pieces.
    bool WriteWhole(const char* data, qint64 size, const std::function<ssize_t(const char*, size_t, qint64)>& call);

    QString FTarget;
    QString FFileName;
    QString FTempName;
    QString FTempExtension;
    QString FError;
    TTemporary FKind;
    int FHandle = -1;
    bool FCommitted = false;
};
