// The source page of one iPod: its songs by title or grouped by artist, the tool bar (eject, reload, the two
// views, adding songs), files dropped on the page sent to the device, and the controller that keeps one
// page per mounted iPod in the main window and connects the editor's iPod mode.
#pragma once

#include "devices/IPodDevice.h"
#include "devices/IPodExport.h"
#include "devices/IPodFinder.h"
#include "metadata/Song.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QListWidget;
class QSplitter;
class QToolBar;
class TMainWindow;
class TSongListView;

class TIPodPage : public QWidget {
    Q_OBJECT
public:
    // Opens the iPod mounted at Mount; a page whose device cannot be read shows why.
    explicit TIPodPage(const QString& mount, QWidget* parent = nullptr);

    TiPod& Device() { return FDevice; }
    TSongs& Songs() { return SongsFromIPod; }
    TSongListView* ListView() const { return lvIPod; }

    // Reads the device again and every track into the page under the progress window (when the page shows
    // with an empty list, and after "Обновить").
    void LoadPage();
    // Shown as the current source: loads the songs the first time.
    void Activated();
    // "Песни": every song; "Артисты": the songs of the selected artist.
    void ShowSongs();
    void ShowArtists();
    void ArtistClick();
    // Sends the files to the iPod (converted where needed) and lists the new songs.
    void AddFiles(const QStringList& files);
    void AddSongsClick();
    void EjectClick();
    // The list's row of song Index, or -1 when the view does not show it.
    int RowOfSong(int index) const;

    // Answers instead of the user (tests): the files of "Добавить песни", and whether to cut an image.
    std::function<QStringList()> ChooseFiles;
    std::function<TCutAnswer(const QString& file)> AskCut;
    // Called after the device was unmounted, so that the page can go.
    std::function<void()> Ejected;

    TSongs SongsFromIPod;
    TSongListView* lvIPod = nullptr;
    QListWidget* lbIPodArtist = nullptr;
    QSplitter* Splitter = nullptr;
    QToolBar* ToolBar = nullptr;
    QLabel* Notice = nullptr;
    QAction* tbEject = nullptr;
    QAction* tbReload = nullptr;
    QAction* tbSongs = nullptr;
    QAction* tbArtists = nullptr;
    QAction* tbAddSongs = nullptr;

Q_SIGNALS:
    // The selection of the list changed, or the list was rebuilt.
    void SelectionChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Appends song Index's row when the view shows it (the artist view shows one artist's songs).
    void AddRowIfShown(int index);
    void AddArtist(const QString& artist);
    void RebuildList();
    QString SelectedArtist() const;

    TiPod FDevice;
    QString FMount;
};

// Keeps the iPod pages of the main window: tags 100 and on, one per mounted iPod, rebuilt when the set of
// iPods changes; the editor's iPod hooks write through the page that shows.
class TIPodPages : public QObject {
    Q_OBJECT
public:
    // The one entry point: creates the controller (owned by Form) and looks for iPods once. Table is the
    // mount table to read; Folders are watched besides it (tests give theirs).
    static TIPodPages* Install(TMainWindow& form, const QString& table = QStringLiteral("/proc/self/mounts"),
                               const QStringList& folders = {});

    // Reads the mounted file systems again (the drive watch calls this when drives come or go).
    void Rescan();
    TIPodFinder& Finder() { return FFinder; }
    // The page with Tag, or null.
    TIPodPage* Page(int tag) const;
    int PageCount() const { return int(FPages.size()); }

private:
    TIPodPages(TMainWindow& form, const QString& table);
    void Rebuild(const QStringList& folders);
    // The page of the source that shows, when it is an iPod page.
    TIPodPage* CurrentPage() const;
    void ConnectEditor();

    TMainWindow& FForm;
    TIPodFinder FFinder;
    QVector<QPointer<TIPodPage>> FPages;
};
