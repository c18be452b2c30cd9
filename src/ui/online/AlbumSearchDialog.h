// The album search window: the albums a service found for the selected songs, the found tracks beside the
// songs (which the user may move between rows), album, genre and year; OK hands the songs with the found
// fields back to the tag editor, whose save writes them.
#pragma once

#include "metadata/Song.h"
#include "online/AlbumMatch.h"
#include "online/OnlineSettings.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TDiscogs;
class TFreeDB;
class TMusicBrainz;
class TSongListView;

class TAlbumSearchDialog : public QDialog {
    Q_OBJECT
public:
    enum TSource { sFreeDB, sMusicBrainz, sDiscogs };
    TAlbumSearchDialog(TSource source, const TOnlineSettings& settings, QWidget* parent = nullptr);
    ~TAlbumSearchDialog() override;

    QLabel* lbReleasePage = nullptr;   // the release's page
    QComboBox* cbAlbums = nullptr;     // the albums found
    QComboBox* cbDisc = nullptr;       // the disc of a release of several
    QTreeWidget* lvTracks = nullptr;
    QLineEdit* eAlbum = nullptr;
    QComboBox* eGenre = nullptr;
    QLineEdit* eYear = nullptr;
    QPushButton* bOK = nullptr;

    TSource Source() const { return FSource; }
    const TAlbumRows& Rows() const { return FRows; }
    const QVector<TAlbumRelease>& Releases() const { return FReleases; }
    bool ListItemMove = false;
    // Moves the song of row From to row To, step by step through the rows between, as a drag does.
    void MoveSong(int from, int to);
    // The songs with the found fields, for each Data of the rows in the given order.
    TSongs SongsOut(const TSongs& songs, const QVector<int>& data) const;

    // The search functions: 1 confirmed (SongsOut filled), 2 the question was cancelled or left empty,
    // 3 failed or found nothing (FreeDB: 0).
    static int FreeDBSearch(TSongListView* list, const TSongs& songs, TSongs& songsOut, QWidget* parent = nullptr);
    static int MusicBrainzSearch(TSongListView* list, const TSongs& songs, TSongs& songsOut, QWidget* parent = nullptr);
    static int DiscogsSearch(TSongListView* list, const TSongs& songs, const QString& query, TSongs& songsOut,
                             QWidget* parent = nullptr);

    // The same for an audio CD, by what the disc's table of contents gives: the CDDB query argument, or the
    // MusicBrainz disc id (a disc the service does not know falls back to the search by name).
    static int FreeDBDiscSearch(TSongListView* list, const TSongs& songs, const QString& cddbQuery, TSongs& songsOut,
                                QWidget* parent = nullptr);
    static int MusicBrainzDiscSearch(TSongListView* list, const TSongs& songs, const QString& discId, TSongs& songsOut,
                                     QWidget* parent = nullptr);

    // While set, the hook stands in for the modal loop: it gets the shown window and returns its result.
    using TShowHook = std::function<int(TAlbumSearchDialog& window)>;
    static void SetShowHook(TShowHook hook);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Search(const QString& query, QString* error);
    void AlbumChanged();
    void DiscChanged();
    void ShowRows();
    void AddSongRows(TSongListView* list, const TSongs& songs);
    int RunModal();
    int ChooseRelease(TSongListView* list, const TSongs& songs, TSongs& songsOut);

    TSource FSource;
    TOnlineSettings FSettings;
    std::unique_ptr<TFreeDB> FFreeDB;
    std::unique_ptr<TMusicBrainz> FMusicBrainz;
    std::unique_ptr<TDiscogs> FDiscogs;
    QVector<TAlbumRelease> FReleases;
    TAlbumRelease FCurrent;
    TAlbumRows FRows;
    int FDragRow = -1;
};
