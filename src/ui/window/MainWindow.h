// The main window: the song sources above (local files and the pages later work adds), the operations
// below with the information panel and the one action button; it keeps its size, state and last folder.
#pragma once

#include "metadata/Song.h"

#include <QDate>
#include <QIcon>
#include <QMainWindow>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class TCdPages;
class TDriveWatch;
class TEditor;
class TIPodPages;
class TIniDocument;
class TSongListView;
class TAudioCheckerPage;
class TConverterPage;
class TLocalFilesPage;
class TPatternPage;
class TRenameGeneratorPage;
class TTagGeneratorPage;

// What a source page tells the window: its list and songs, and what to do when it becomes active.
struct TSourcePageHooks {
    std::function<TSongListView*()> ListView;
    std::function<TSongs*()> Songs;
    std::function<void()> Activated;
};

// What an operation page other than the editor offers.
struct TOperationPageHooks {
    std::function<void(TSongListView*, const TSongs&)> ReadFiles;   // on selection change (pages 1, 2)
    std::function<bool(TSongListView*, const TSongs&)> Action;      // the action button
    std::function<void(TInterfaceMode)> SetInterfaceMode;
};

// How a batch on files ended, as the status line tells it.
struct TOutcome {
    TOutcome(QString done, QString verb) : Done(std::move(done)), Verb(std::move(verb)) {}
    QString Done;    // "Сохранено файлов": "Сохранено файлов: 3"
    QString Verb;    // "записано": "Отменено: записано 2 из 5"
    int Count = 0;   // files the batch finished
    int Total = 0;   // files it was given
    bool Stopped = false;
    QStringList Failures;   // "file (reason)", in order
};
QString OutcomeText(const TOutcome& outcome);
// Tells Text in the status line of the main window From belongs to (else of the only main window there
// is); the line stays until the next action ends.
void ShowOutcome(const QWidget* from, const QString& text);
inline void ShowOutcome(const QWidget* from, const TOutcome& outcome) { ShowOutcome(from, OutcomeText(outcome)); }

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Settings is the document the window reads its geometry and folder from and writes them to on close.
    explicit TMainWindow(TIniDocument& settings, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // The outer size of the window as laid out, used when no size was stored.
    static constexpr int kDesignWidth = 982;
    static constexpr int kDesignHeight = 662;
    static constexpr int kVersion = 106;

    // The pages of drives and devices (audio CDs, iPods) kept current by the drive watch; the program's
    // start-up calls it, tests build only the pages they look at.
    void InstallDevices();
    TCdPages* CdPages() const { return FCdPages; }
    // The CD pages' controller the converter rips whole discs through (InstallCdPages sets it).
    void SetCdPages(TCdPages* pages) { FCdPages = pages; }

    // Applies the stored state and size; called before the window is first shown.
    void RestoreWindowState();
    // Writes "MainForm"/"State" and, in normal state only, "Height" and "Width". A minimised window is
    // stored in the state it was minimised from, so that the next run never starts as an icon.
    void SaveWindowState();

    // Source pages by tag: 1 local files, 3 VK, 10..19 audio CDs, 100..199 iPods.
    void AddSourcePage(int tag, QWidget* page, const QString& caption, const QIcon& icon,
                       const TSourcePageHooks& hooks);
    void RemoveSourcePage(int tag);
    int CurrentSourceTag() const;
    void SetCurrentSourceTag(int tag);
    // Operation pages 1..4 arrive with their own work; until then they show a note and have no action.
    void SetOperationPage(int index, QWidget* page, const TOperationPageHooks& hooks);

    TSongListView* CurrentListView() const;
    TSongs* CurrentSongs() const;
    TInterfaceMode InterfaceMode = imFiles;
    std::array<int, 5> ActionTab = {0, 0, 0, 4, 0};

    void UpdateInterfaceMode();
    void SelectionChanged();
    // Edits typed into the editor and not saved: asks "Сохранить изменения?" and saves them on "Да". False on
    // "Отмена": whatever was about to replace them must not happen.
    bool SettleUnsavedEdits();
    void NotSelected();
    void ShowSongInfo();
    // The information panel as plain text (for tests and the clipboard).
    QString SongInfoText() const;
    // The action button's caption for an operation page.
    QString ActionCaption(int page) const;
    // The status line: how the last action on files ended (the failures in its tool tip too).
    void SetStatusLine(const QString& text);
    QString StatusLineText() const;
    // The replacement rules changed: rebuild every menu that lists them.
    void ReplaceRulesChanged();

    // The hourly update check: true when a week has passed since "Update"/"LastCheck".
    static bool UpdateCheckDue(const TIniDocument& settings, const QDate& today);
    // The online work sets the silent check: true when a newer version is out.
    std::function<bool()> SilentUpdateCheck;
    void AutoUpdateTimer();
    void AnnounceNewVersion();

    // Controls.
    QTabWidget* SourcePages = nullptr;      // sources
    QTabWidget* OperationPages = nullptr;   // operations
    TLocalFilesPage* LocalFilesPage = nullptr;
    TConverterPage* ConverterPage = nullptr;
    TAudioCheckerPage* AudioCheckerPage = nullptr;
    TEditor* Editor = nullptr;
    TTagGeneratorPage* TagGeneratorPage = nullptr;
    TRenameGeneratorPage* RenameGeneratorPage = nullptr;
    QTextEdit* SongInfo = nullptr;
    QPushButton* bSaveOrRename = nullptr;
    QToolButton* tbMenu = nullptr;
    QTimer* AutoUpdate = nullptr;
    QLabel* StatusLine = nullptr;

Q_SIGNALS:
    void RulesChanged();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FolderChanged();
    void OperationPageChanged();
    void SourcePageChanged();
    void bSaveOrRenameClick();
    void tbMenuClick();
    bool ActionAvailable(int page) const;
    int SourceIndex(int tag) const;
    // A pattern page previews on every selection and runs its batch on the current source's songs.
    TOperationPageHooks PatternPageHooks(TPatternPage* page);

    TIniDocument& FSettings;
    struct TSource {
        int Tag;
        QWidget* Page;
        TSourcePageHooks Hooks;
    };
    QVector<TSource> FSources;
    std::array<TOperationPageHooks, 5> FOperations;
    TDriveWatch* FDriveWatch = nullptr;
    TCdPages* FCdPages = nullptr;
    TIPodPages* FIPodPages = nullptr;
    // The converter's action while a CD page wants the whole disc in one file.
    bool WholeDiscWanted() const;
    void UpdateActionButton();
    bool RipWholeDisc();
    bool FUpdatingMode = false;
    bool FShown = false;
    // The list and rows the editor's fields were read from, for the question when the selection moves away.
    TSongListView* FEditedList = nullptr;
    QVector<int> FEditedRows;
    QStringList FEditedFiles;
    // The stored state (0 normal, 2 maximised) the window returns to when it is no longer minimised.
    int FRestoredState = 0;
};
