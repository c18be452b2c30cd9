// The page "Локальные файлы": a folder (or the tracks of a cue sheet) or an arbitrary list of files, with
// the path bar, "Вверх", the subfolder switch and the tool bars; it tells the window about every change.
#pragma once

#include "metadata/Song.h"
#include "ui/browser/FolderListing.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TPathBar;
class TIniDocument;
class QMenu;
class TSongListView;

class TLocalFilesPage : public QWidget {
    Q_OBJECT
public:
    explicit TLocalFilesPage(QWidget* parent = nullptr);
    ~TLocalFilesPage() override;

    // Chooses the start folder from "Main"/"Path" (or the music folder) and lists it, and shows the song
    // list's columns as "MainForm" keeps them ("Columns", "ColumnOrder", "ColumnWidths", "Sort"); a later
    // choice or arrangement of columns is written back there.
    void ConfigLoad(TIniDocument& settings);
    // The list of the shown view and the songs behind it.
    TSongListView* ListView() const;
    TSongs& Songs();
    TInterfaceMode InterfaceMode() const;
    // The path in the bar (a folder or a cue sheet).
    QString Path() const;
    // Goes to Path as if the user had typed it.
    void SetPath(const QString& path);
    int SegmentIndex() const { return FSegment; }
    void SetSegmentIndex(int index);
    // Files dropped from a file manager.
    void Drop(const QStringList& paths);
    // Adds one file to the arbitrary list; false when it is not a supported audio file or already there.
    bool AddArbitraryFile(const QString& fileName);
    void AddArbitraryFiles(const QStringList& files);
    void ClearArbitraryFiles();
    void UpdateFileButtons();
    // Navigation of the folder view.
    void GoUp();
    void OpenSelected();
    void Reload();

    // Asked before a new listing replaces the songs (another folder, a reload, the subfolder switch);
    // false keeps the list as it is, for example for unsaved edits of its songs.
    std::function<bool()> BeforeListing;

    // Later work plugs in here; the buttons stay disabled without them.
    // Renames Folder for Song; returns the folder's new path (empty: unchanged).
    std::function<QString(const QString& folder, const TSong& song)> RenameFolderHandler;
    // Opens the report editor, or fills the drop-down menu of saved reports.
    std::function<void(TSongListView* list, TSongs& songs)> ReportHandler;
    std::function<void(QMenu* menu, TSongListView* list, TSongs& songs)> ReportMenuHandler;
    // The dialogs of "Добавить файлы" and "Добавить папку", starting in Start; tests put their own answers in.
    std::function<QStringList(const QString& start)> OpenSongsDialog;
    std::function<QString(const QString& title, const QString& start)> ChooseFolderDialog;

    TSongListView* lvSongs = nullptr;
    TSongListView* lvArbitraryFiles = nullptr;
    TPathBar* PathBar = nullptr;
    QToolButton* tbUp = nullptr;
    QToolButton* tbFolders = nullptr;     // segment "Папки"
    QToolButton* tbArbitrary = nullptr;   // segment "Произвольные файлы"
    QToolButton* tbSubfolders = nullptr;
    QToolButton* tbRenameFolder = nullptr;
    QToolButton* tbReport = nullptr;
    QToolButton* tbAddFiles = nullptr;
    QToolButton* tbAddFolder = nullptr;
    QToolButton* tbClear = nullptr;
    QToolButton* tbListReport = nullptr;
    // Shown under the path while the folder list is known to miss files ("Отмена" during the listing).
    QLabel* lbIncomplete = nullptr;

    TSongs SongsFromDir;
    TSongs SongsFromList;
    // Full paths of the arbitrary list; changed only by AddArbitraryFile and ClearArbitraryFiles.
    QStringList ArbitraryFiles;
    QString PathDisplayText;
    const QString& PreviewPath() const { return FListing->PreviewPath; }
    const QString& PachNoAccess() const { return FListing->PachNoAccess; }

Q_SIGNALS:
    // A new path was accepted; raised before its list is built.
    void OnGoToDir();
    // The selection or the contents changed.
    void OnFilesClick();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PathAccepted(const QString& typed);
    bool MayList() const { return !BeforeListing || BeforeListing(); }
    void ListCurrent();
    // Lists Path; KeepSelected names the rows (by caption) to select again, as a reload does.
    void ShowListing(bool cue, const QString& path, const QStringList& keepSelected = {});
    void AddFolderDialog();
    void AddFilesDialog();
    // Where those dialogs start: the selected song's folder, else the folder last added from.
    QString AddDialogFolder() const;
    void RenameFolderClick();
    void ReportClick();
    QToolButton* AddTool(QToolBar* bar, const QString& caption, const QString& image);
    // The field columns chosen in one list: both lists show them, and the settings keep them.
    void FieldColumnsChosen(TSongListView* chosenIn);
    // The same for the order, widths and sort of the columns.
    void ColumnsArranged(TSongListView* arrangedIn);

    // The files of ArbitraryFiles as the duplicate guard compares them (resolved, case folded where
    // names ignore case); a set, so that adding thousands stays linear.
    QSet<QString> FArbitraryKeys;
    std::unique_ptr<TFolderListing> FListing;
    QStackedWidget* FLists = nullptr;
    QStackedWidget* FBars = nullptr;
    QWidget* FSegments = nullptr;
    int FSegment = 0;
    bool FBusy = false;
    bool FListingSettled = false;   // BeforeListing has been asked for the listing under way
    bool FArranging = false;
    QString FLastAddedFolder;
    TIniDocument* FSettings = nullptr;
};
