// Renaming a batch of files in place without ever overwriting or losing one: targets that exist, two
// files wanting one name, names that differ only in letter case, swaps and cycles, a failure part-way.
#pragma once

#include "platform/FileUtils.h"
#include "platform/Progress.h"

#include <QString>
#include <QVector>

struct TRenameJob {
    QString OldPath;
    QString NewPath;   // must stay in the same folder
};

enum class TRenameState { Renamed, Unchanged, Failed, Skipped };

struct TRenameOutcome {
    TRenameState State = TRenameState::Skipped;
    QString FinalPath;   // where the file is now: its old or new path (if even undoing failed, where it was left)
    QString Error;       // the reason, for Failed
};

// Renames every job where it can, in the order given; a job whose target is held by another job's file
// waits for that file to move, and a cycle is opened through a temporary name. Every file ends under its
// old or its new name; after a stop the jobs not yet done keep their old names (Skipped).
QVector<TRenameOutcome> RenameFilesSafely(const QVector<TRenameJob>& jobs, TProgressSink& progress);
