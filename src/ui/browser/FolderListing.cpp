#include "ui/browser/FolderListing.h"

#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/OrderedWork.h"
#include "platform/StringFileList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

QString CameFromName(const QString& preview, const QString& path)
{
    if (preview.isEmpty() || path.isEmpty() || preview.size() < path.size())
        return QString();
    const QString relative = QDir(path).relativeFilePath(preview);
    QString first = relative.section(QLatin1Char('/'), 0, 0);
    if (first.isEmpty() || first == QLatin1String("..") || first == QLatin1String("."))
        return QString();
    return first;
}

bool TFolderListing::List(const QString& path, TProgressSink& progress)
{
    FModel.Clear();
    ClearSongs(FSongs);
    PachNoAccess.clear();
    FCameFromRow = -1;
    FVisited.clear();
    FCollected.clear();
    FCollectedCount = 0;
    // Songs are named absolutely: the process's current folder moves on, their files do not.
    QString folder = NormalizePath(path);
    if (!folder.isEmpty())
        folder = NormalizePath(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    FCameFrom = CameFromName(PreviewPath, folder);
    PreviewPath = folder;
    FVisited.insert(QFileInfo(folder).canonicalFilePath());
    progress.SetMaximum(0);
    const bool collected = CollectFolder(folder, QString(), false, progress);
    const bool read = ReadCollected(progress);
    FCollected.clear();
    return collected && read;
}

void TFolderListing::AddFolderRow(const QString& name)
{
    TSongListRow row;
    row.Caption = name;
    row.Image = 0;
    const int at = FModel.AddRow(row);
    if (!FCameFrom.isEmpty() && name == FCameFrom) {
        FCameFromRow = at;
        FCameFrom.clear();
    }
}

bool TFolderListing::CollectFolder(const QString& path, const QString& relative, bool nested, TProgressSink& progress)
{
    if (nested) {
        // A link back up the tree would otherwise be followed for ever.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (FVisited.contains(canonical))
            return true;
        FVisited.insert(canonical);
        if (progress.Stopped())
            return false;
    }
    TStringFileList folders;
    folders.SetFileType(TFileKind::Directory);
    folders.SetMask(QStringLiteral("*"));
    folders.SetDirectory(path);
    if (!folders.Readable() || !QFileInfo(path).isDir()) {
        const QString reason = folders.ErrorString().isEmpty() ? QStringLiteral("нет доступа") : folders.ErrorString();
        PachNoAccess += path + QStringLiteral(" (") + reason + QStringLiteral(")\r");
        return true;
    }
    const QString prefix = path.endsWith(PathSeparator()) ? path : path + PathSeparator();
    for (const QString& name : folders.Items()) {
        if (Recursive) {
            const QString below = relative.isEmpty() ? name : relative + PathSeparator() + name;
            if (!CollectFolder(prefix + name, below, true, progress))
                return false;
        } else {
            AddFolderRow(name);
        }
    }
    if (!Recursive) {
        TStringFileList sheets;
        sheets.SetMask(QStringLiteral("*.cue"));
        sheets.SetDirectory(path);
        for (const QString& name : sheets.Items())
            AddFolderRow(name);
    }
    // A folder's own files come after those of the folders below it.
    TStringFileList files;
    files.SetMask(AudioFileMask());
    files.SetDirectory(path);
    if (files.Count() > 0) {
        FCollected.append({path, relative, files.Items()});
        FCollectedCount += files.Count();
        progress.SetItem(QStringLiteral("найдено файлов: %1").arg(FCollectedCount));
    }
    return !progress.Stopped();
}

bool TFolderListing::ReadCollected(TProgressSink& progress)
{
    // Rows reach the view in batches a few times a second: one notice per row would cost the view more
    // than reading the file.
    constexpr qint64 kBatchMs = 40;
    progress.SetMaximum(FCollectedCount);
    QVector<TSongListRow> pending;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    int done = 0;
    bool stopped = false;
    const auto stopNow = [&] {
        stopped = stopped || progress.Stopped();
        return stopped;
    };
    struct TRead {
        QString Path;
        const TFolderFiles* Folder = nullptr;
        TSongs Songs;
    };
    // Files are read many at once (a share answers each open and read after a round trip); songs and rows
    // are added here, in the files' order. After a stop nothing more is added.
    const auto add = [&](TRead& read) {
        if (stopNow())
            return;
        FSongs.Append(read.Songs[0]);
        const int index = FSongs.Count() - 1;
        TSongListRow row = SongRow(FSongs[index], index);
        row.Folder = read.Folder->Relative;
        pending.append(std::move(row));
        if (sinceBatch.elapsed() >= kBatchMs) {
            FModel.AddRows(pending);
            pending.clear();
            sinceBatch.restart();
            progress.SetItem(FileNameOnly(read.Path));
        }
        progress.SetPosition(++done);
    };
    {
        TOrderedWork<TRead> reader(
            Readers, [](TRead& read) { AddFileToSongs(read.Path, read.Songs); }, add);
        for (const TFolderFiles& folder : std::as_const(FCollected)) {
            const QString prefix = folder.Path.endsWith(PathSeparator()) ? folder.Path : folder.Path + PathSeparator();
            for (const QString& name : folder.Names) {
                if (stopNow())
                    break;
                reader.Add({prefix + name, &folder, TSongs()});
            }
            if (stopped)
                break;
        }
        if (stopped)
            reader.Abandon();
        else
            reader.Finish();
    }
    FModel.AddRows(pending);
    return !stopped && !progress.Stopped();
}

void TFolderListing::ShowCueTracks(const QString& path, TProgressSink& progress)
{
    PreviewPath = NormalizePath(path);
    FModel.Clear();
    FCameFromRow = -1;
    ReadCueSongs(PreviewPath, FSongs);
    progress.SetMaximum(FSongs.Count());
    for (int i = 0; i < FSongs.Count(); ++i) {
        FModel.AddRow(CueTrackRow(FSongs[i], i));
        progress.SetPosition(i + 1);
    }
}
