// The folder view's listing without its widgets: subfolders, cue sheets and audio files of one folder (or
// the audio files of a whole tree), the folder the user came from, and the folders that could not be opened.
#pragma once

#include "metadata/Song.h"
#include "platform/OrderedWork.h"
#include "platform/Progress.h"
#include "ui/browser/SongListModel.h"

#include <QSet>
#include <QString>

// The first component of Preview relative to Path when Preview lies below Path (the folder or cue sheet
// the user came from); empty otherwise.
QString CameFromName(const QString& preview, const QString& path);

class TFolderListing {
public:
    TFolderListing(TSongListModel& model, TSongs& songs) : FModel(model), FSongs(songs) {}

    // The folder or cue sheet shown last, without trailing separator.
    QString PreviewPath;
    // "path (reason)" + CR per folder that could not be opened during the last listing.
    QString PachNoAccess;
    // With subfolders: only the audio files of the folder and of every folder below it.
    bool Recursive = false;
    // Files read at once; 1 reads them one after another. The readers start once reading waits (a share, a
    // cold disk), or with the first file when ReadersAtOnce.
    int Readers = kReadersInFlight;
    bool ReadersAtOnce = false;

    // Lists Path into the model and the songs from scratch. False when the user stopped it; what was
    // listed so far stays. CameFromRow is the row of the folder the user came from, or -1. A whole tree's
    // files are read while it is still searched; the progress bar counts them once the search is done.
    bool List(const QString& path, TProgressSink& progress);
    int CameFromRow() const { return FCameFromRow; }
    // The tracks of a cue sheet: one row per track, captioned with its title.
    void ShowCueTracks(const QString& path, TProgressSink& progress);

private:
    class TReader;
    // Lists the subfolders, sheets and audio files of Path (and of the folders below it when listing a tree),
    // handing the audio files to the reader as each folder is found; false when stopped. Real is Path's real
    // path for a folder below the one listed (the key against loops), read in Path's place.
    bool CollectFolder(const QString& path, const QString& real, const QString& relative, bool nested,
                       TProgressSink& progress);
    void AddFolderRow(const QString& name);

    TReader* FReader = nullptr;   // while List runs
    int FCollectedCount = 0;

    TSongListModel& FModel;
    TSongs& FSongs;
    QString FCameFrom;
    int FCameFromRow = -1;
    QSet<QString> FVisited;
};
