// The track search: each selected song is identified by its sound (fpcalc and AcoustID on a worker), and
// the recording chosen gives title, artist, track, album, year and the ids of recording, release, track and
// artist from MusicBrainz. With one song and several recordings the user picks one in a small window.
#pragma once

#include "metadata/Song.h"

#include <QDialog>

#include <functional>

class QTreeWidget;
class TSongListView;

class TTrackSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTrackSearchDialog(QWidget* parent = nullptr);
    QTreeWidget* lvTracks = nullptr;   // "Название", "Исполнитель"
    int Chosen = -1;                   // the row clicked

    // 1 at least one song received MusicBrainz data; 2 the choice window was cancelled (or nothing was
    // received and none was shown). SongsOut gets one entry per selected song.
    static int AcoustIDSearch(TSongListView* list, const TSongs& songs, TSongs& songsOut, QWidget* parent = nullptr);

    // While set, the hook stands in for the modal loop: it gets the window (it may set Chosen) and returns
    // its result.
    static void SetShowHook(std::function<int(TTrackSearchDialog&)> hook);
};
