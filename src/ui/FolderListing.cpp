#include "ui/FolderListing.h"

#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/StringFileList.h"

#include <QDir>
#include <QFileInfo>

QString CameFromName(const QString& preview, const QString& path)
{
    if (preview.isEmpty() || path.isEmpty() || preview.size() < path.size())
        return QString();
    const QString relative = QDir(path).relativeFilePath(preview);
    const QString first = relative.section(QLatin1Char('/'), 0, 0);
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
    // Songs are named absolutely: the process's current folder moves on, their files do not.
    QString folder = NormalizePath(path);
    if (!folder.isEmpty())
        folder = NormalizePath(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    FCameFrom = CameFromName(PreviewPath, folder);
    PreviewPath = folder;
    FVisited.insert(QFileInfo(folder).canonicalFilePath());
    return ListFolder(folder, false, progress);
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

bool TFolderListing::ListFolder(const QString& path, bool nested, TProgressSink& progress)
{
    if (nested) {
        progress.SetMaximum(0);
        // A link back up the tree would otherwise be followed for ever.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (FVisited.contains(canonical))
            return true;
        FVisited.insert(canonical);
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
            if (!ListFolder(prefix + name, true, progress))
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
    TStringFileList files;
    files.SetMask(AudioFileMask());
    files.SetDirectory(path);
    progress.SetMaximum(files.Count());
    for (int i = 0; i < files.Count(); ++i) {
        progress.SetItem(files[i]);
        if (progress.Stopped())
            return false;
        AddFileToList(FModel, prefix + files[i], FSongs);
        progress.SetPosition(i + 1);
    }
    return !progress.Stopped();
}

void TFolderListing::ShowCueTracks(const QString& path, TProgressSink& progress)
{
    PreviewPath = NormalizePath(path);
    FModel.Clear();
    FCameFromRow = -1;
    ReadCueSongs(PreviewPath, FSongs);
    progress.SetMaximum(FSongs.Count());
    for (int i = 0; i < FSongs.Count(); ++i) {
        TSongListRow row = SongRow(FSongs[i], i);
        row.Image = 6;
        FModel.AddRow(row);
        progress.SetPosition(i + 1);
    }
}
