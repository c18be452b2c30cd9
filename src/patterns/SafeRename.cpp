#include "patterns/SafeRename.h"

#include "patterns/SongList.h"
#include "platform/FileEdit.h"
#include "platform/FileUtils.h"
#include "platform/UndoJournal.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemErrorText(int code) { return RussianSystemError(QString::fromLocal8Bit(std::strerror(code))); }

bool ExistsOnDisk(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString FolderOf(const QString& path) { return path.left(path.size() - FileNameOnly(path).size()); }

// Why a new name cannot be used, or empty when it can.
QString NameProblem(const TRenameJob& job)
{
    const QString name = FileNameOnly(job.NewPath);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("новое имя пусто");
    if (FolderOf(job.NewPath) != FolderOf(job.OldPath))
        return QStringLiteral("новое имя ведёт в другую папку");
    for (QChar c : name)
        if (IsNotAdmissibleChar(c) || c.unicode() < 32)
            return QStringLiteral("в новом имени есть символ, недопустимый в имени файла");
    if (name.lastIndexOf(QLatin1Char('.')) == 0 && !FileNameOnly(job.OldPath).startsWith(QLatin1Char('.')))
        return QStringLiteral("в новом имени нет ничего, кроме расширения");
    return QString();
}

struct TItem {
    TRenameJob Job;
    QString Current;
    TRenameState State = TRenameState::Skipped;
    bool Pending = false;
    QString Error;
};

class TBatch {
public:
    TBatch(const QVector<TRenameJob>& jobs, TProgressSink& progress) : FProgress(progress)
    {
        for (const TRenameJob& job : jobs) {
            TItem item;
            item.Job = job;
            item.Current = job.OldPath;
            FItems.append(item);
            FReserved.insert(job.NewPath.toCaseFolded());
            FReserved.insert(job.OldPath.toCaseFolded());
        }
    }

    QVector<TRenameOutcome> Run()
    {
        Validate();
        Resolve();
        for (int i = 0; i < FItems.size(); ++i)
            if (FItems[i].State != TRenameState::Renamed && FItems[i].Current != FItems[i].Job.OldPath)
                ReturnHome(i, 0);
        QVector<TRenameOutcome> outcomes;
        for (const TItem& item : FItems)
            outcomes.append({item.State, item.Current, item.Error});
        return outcomes;
    }

private:
    QString TemporaryNameBeside(const QString& path)
    {
        const QString folder = FolderOf(path);
        for (;;) {
            QString candidate = folder + QStringLiteral(".lyrevane-rename-%1.tmp")
                                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
            if (!ExistsOnDisk(candidate) && !FReserved.contains(candidate.toCaseFolded()))
                return candidate;
        }
    }

    void Finish(int i, TRenameState state, const QString& error = QString())
    {
        TItem& item = FItems[i];
        item.State = state;
        item.Pending = false;
        item.Error = error;
        FProgress.SetItem(FileNameOnly(item.Job.OldPath));
        FProgress.SetPosition(++FFinished);
    }

    void Validate()
    {
        FProgress.SetMaximum(int(FItems.size()));
        QSet<QString> taken;
        for (int i = 0; i < FItems.size(); ++i) {
            TItem& item = FItems[i];
            if (item.Job.NewPath == item.Job.OldPath) {
                Finish(i, TRenameState::Unchanged);
                continue;
            }
            const QString problem = NameProblem(item.Job);
            if (!problem.isEmpty()) {
                Finish(i, TRenameState::Failed, problem);
                continue;
            }
            // Letter case does not count: the folder may live on a file system that ignores it.
            const QString key = item.Job.NewPath.toCaseFolded();
            if (taken.contains(key)) {
                Finish(i, TRenameState::Failed, QStringLiteral("другой файл получает то же имя"));
                continue;
            }
            taken.insert(key);
            item.Pending = true;
        }
    }

    // The pending job other than Except whose file sits at Path, or -1.
    int PendingAt(const QString& path, int except) const
    {
        for (int j = 0; j < FItems.size(); ++j)
            if (j != except && FItems[j].Pending && IsSameFile(FItems[j].Current, path))
                return j;
        return -1;
    }

    bool Move(int i, const QString& to, QString* error)
    {
        // Held across the move, the lock an edit takes: an edit of this file in progress ends first (and the
        // file it wrote is the one that moves), and one that waits for it finds the name gone.
        std::optional<TFileEdit> lock;
        const QByteArray current = QFile::encodeName(FItems[i].Current);
        struct stat st;
        // A file an edit could not open (read-only, say) needs no lock to be moved.
        if (::lstat(current.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(current.constData(), W_OK) == 0) {
            lock.emplace(FItems[i].Current);
            if (!lock->Open()) {
                if (error)
                    *error = RussianSystemError(lock->ErrorString());
                return false;
            }
        }
        if (!RenameNoReplace(FItems[i].Current, to, error)) {
            if (error)
                *error = RussianSystemError(*error);
            return false;
        }
        FItems[i].Current = to;
        return true;
    }

    // One attempt at job I; true when it came to an end (done or failed), false while it must wait.
    bool Step(int i)
    {
        TItem& item = FItems[i];
        QString error;
        if (ExistsOnDisk(item.Job.NewPath)) {
            if (IsSameFile(item.Job.NewPath, item.Current)) {
                // The same file under another letter case: pass through a free name.
                if (Move(i, TemporaryNameBeside(item.Current), &error) && Move(i, item.Job.NewPath, &error))
                    Finish(i, TRenameState::Renamed);
                else
                    Finish(i, TRenameState::Failed, error);
                return true;
            }
            if (PendingAt(item.Job.NewPath, i) >= 0)
                return false;
            Finish(i, TRenameState::Failed, SystemErrorText(EEXIST));
            return true;
        }
        if (Move(i, item.Job.NewPath, &error))
            Finish(i, TRenameState::Renamed);
        else
            Finish(i, TRenameState::Failed, error);
        return true;
    }

    void Resolve()
    {
        QSet<int> parked;
        bool stopped = false;
        for (int round = 0; round <= 2 * FItems.size() + 2; ++round) {
            bool progressed = false;
            bool waiting = false;
            for (int i = 0; i < FItems.size(); ++i) {
                if (!FItems[i].Pending)
                    continue;
                stopped = stopped || FProgress.Stopped();
                if (stopped && !parked.contains(i)) {
                    Finish(i, TRenameState::Skipped);
                    progressed = true;
                } else if (Step(i)) {
                    progressed = true;
                } else {
                    waiting = true;
                }
            }
            if (!waiting)
                return;
            if (progressed)
                continue;
            // Everyone left waits for another one's file: a cycle. Move one file aside to open it.
            for (int i = 0; i < FItems.size() && !progressed; ++i) {
                if (!FItems[i].Pending || parked.contains(i))
                    continue;
                QString error;
                parked.insert(i);
                if (!Move(i, TemporaryNameBeside(FItems[i].Current), &error))
                    Finish(i, TRenameState::Failed, error);
                progressed = true;
            }
            if (!progressed)
                break;
        }
        for (int i = 0; i < FItems.size(); ++i)
            if (FItems[i].Pending)
                Finish(i, TRenameState::Failed, SystemErrorText(EEXIST));
    }

    // Brings job I's file back to its old name, first undoing a finished job that took that name.
    bool ReturnHome(int i, int depth)
    {
        TItem& item = FItems[i];
        if (item.Current == item.Job.OldPath)
            return true;
        if (ExistsOnDisk(item.Job.OldPath) && depth < FItems.size()) {
            for (int j = 0; j < FItems.size(); ++j) {
                if (j == i || FItems[j].State != TRenameState::Renamed ||
                    !IsSameFile(FItems[j].Current, item.Job.OldPath))
                    continue;
                if (ReturnHome(j, depth + 1)) {
                    FItems[j].State = TRenameState::Failed;
                    FItems[j].Error = QStringLiteral("отменено, так как не удалось переименовать %1")
                                          .arg(FileNameOnly(item.Job.OldPath));
                }
                break;
            }
        }
        QString error;
        if (Move(i, item.Job.OldPath, &error))
            return true;
        item.Error += QStringLiteral("; файл остался под именем %1 (%2)").arg(FileNameOnly(item.Current), error);
        item.State = TRenameState::Failed;
        return false;
    }

    TProgressSink& FProgress;
    QVector<TItem> FItems;
    QSet<QString> FReserved;
    int FFinished = 0;
};

}   // namespace

QVector<TRenameOutcome> RenameFilesSafely(const QVector<TRenameJob>& jobs, TProgressSink& progress)
{
    TUndoBatch undo(QStringLiteral("Переименование файлов"));
    // A file left under a temporary name would be lost to its user: a kill part-way is taken back.
    undo.RollBackIfInterrupted();
    return TBatch(jobs, progress).Run();
}
