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

// Reads files many at once (a share answers each open and read after a round trip) while the tree is still
// being searched; songs and rows are added on this thread in the files' order. After a stop nothing more is
// added.
class TFolderListing::TReader {
public:
    TReader(TFolderListing& listing, TProgressSink& progress)
        : FListing(listing),
          FProgress(progress),
          FWork(
              listing.Readers, [](TRead& read) { read.Song = ReadFileSong(read.Path); },
              [this](TRead& read) { AddRow(read); })
    {
        if (listing.ReadersAtOnce)
            FWork.StartReaders();
        FSinceBatch.start();
    }

    // False once stopped.
    bool Read(const QString& path, const QString& folder)
    {
        if (StopNow())
            return false;
        FWork.Add({path, folder, TSong()});
        return !FStopped;
    }

    // Adds what is still in flight, or drops it after a stop; false when stopped.
    bool Finish()
    {
        if (StopNow())
            FWork.Abandon();
        else
            FWork.Finish();
        FListing.FModel.AddRows(FPending);
        FPending.clear();
        return !StopNow();
    }

private:
    struct TRead {
        QString Path;
        QString Folder;
        TSong Song;
    };

    bool StopNow()
    {
        FStopped = FStopped || FProgress.Stopped();
        return FStopped;
    }

    void AddRow(TRead& read)
    {
        // Rows reach the view in batches a few times a second: one notice per row would cost the view more
        // than reading the file.
        constexpr qint64 kBatchMs = 40;
        if (StopNow())
            return;
        TSongs& songs = FListing.FSongs;
        songs.Append(std::move(read.Song));
        const int index = songs.Count() - 1;
        TSongListRow row = SongRow(songs[index], index);
        row.Folder = read.Folder;
        FPending.append(std::move(row));
        if (FSinceBatch.elapsed() >= kBatchMs) {
            FListing.FModel.AddRows(FPending);
            FPending.clear();
            FSinceBatch.restart();
            FProgress.SetItem(FileNameOnly(read.Path));
        }
        FProgress.SetPosition(++FDone);
    }

    TFolderListing& FListing;
    TProgressSink& FProgress;
    QVector<TSongListRow> FPending;
    QElapsedTimer FSinceBatch;
    int FDone = 0;
    bool FStopped = false;
    TOrderedWork<TRead> FWork;   // last: its readers stop before the rest goes
};

bool TFolderListing::List(const QString& path, TProgressSink& progress)
{
    FModel.Clear();
    ClearSongs(FSongs);
    PachNoAccess.clear();
    FCameFromRow = -1;
    FVisited.clear();
    FCollectedCount = 0;
    // Songs are named absolutely: the process's current folder moves on, their files do not.
    QString folder = NormalizePath(path);
    if (!folder.isEmpty())
        folder = NormalizePath(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    FCameFrom = CameFromName(PreviewPath, folder);
    PreviewPath = folder;
    progress.SetMaximum(0);
    TReader reader(*this, progress);
    FReader = &reader;
    const bool collected = CollectFolder(folder, QString(), QString(), false, progress);
    progress.SetMaximum(FCollectedCount);
    const bool read = reader.Finish();
    FReader = nullptr;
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

bool TFolderListing::CollectFolder(const QString& path, const QString& real, const QString& relative, bool nested,
                                   TProgressSink& progress)
{
    if (nested) {
        // A link back up the tree would otherwise be followed for ever.
        if (FVisited.contains(real))
            return true;
        FVisited.insert(real);
        if (progress.Stopped())
            return false;
    }
    // One reading gives the subfolders, the sheets and the audio files: on a share each reading is a round trip.
    static const QString audioMask = AudioFileMask();
    static const QString withSheets = audioMask + QStringLiteral(";*.cue");
    const TFolderContents contents =
        ReadFolderContents(nested ? real : path, Recursive ? audioMask : withSheets, QStringLiteral("*"), nested);
    if (!nested)
        FVisited.insert(contents.Directory);
    if (!contents.Readable || contents.Directory.isEmpty()) {
        const QString reason = contents.Error.isEmpty() ? QStringLiteral("нет доступа") : contents.Error;
        PachNoAccess += path + QStringLiteral(" (") + reason + QStringLiteral(")\r");
        return true;
    }
    const QString prefix = path.endsWith(PathSeparator()) ? path : path + PathSeparator();
    const QString realPrefix = contents.Directory.endsWith(PathSeparator()) ? contents.Directory
                                                                            : contents.Directory + PathSeparator();
    for (qsizetype i = 0; i < contents.Folders.size(); ++i) {
        const QString& name = contents.Folders[i];
        if (Recursive) {
            const QString below = relative.isEmpty() ? name : relative + PathSeparator() + name;
            // Only a link needs resolving; any other subfolder's real path is its parent's plus its name.
            const QString realBelow = contents.FolderIsLink[i] ? QFileInfo(realPrefix + name).canonicalFilePath()
                                                               : realPrefix + name;
            if (!CollectFolder(prefix + name, realBelow, below, true, progress))
                return false;
        } else {
            AddFolderRow(name);
        }
    }
    QStringList files;
    for (const QString& name : contents.Files) {
        if (!Recursive && name.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive))
            AddFolderRow(name);
        else
            files << name;
    }
    // A folder's own files come after those of the folders below it.
    if (!files.isEmpty()) {
        FCollectedCount += int(files.size());
        progress.SetItem(QStringLiteral("найдено файлов: %1").arg(FCollectedCount));
    }
    for (const QString& name : files)
        if (!FReader->Read(prefix + name, relative))
            return false;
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
        FModel.AddRow(CueTrackRow(FSongs[i], i));
        progress.SetPosition(i + 1);
    }
}
