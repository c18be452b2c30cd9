#include "ui/window/MainWindow.h"

#include "platform/FileUtils.h"
#include "platform/IniDocument.h"
#include "shell/Settings.h"
#include "devices/DriveWatch.h"
#include "metadata/CueSongs.h"
#include "ui/audio/AudioCheckerPage.h"
#include "ui/audio/CdPage.h"
#include "ui/editor/CheckEdit.h"
#include "ui/audio/ConverterPage.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorState.h"
#include "ui/editor/GenreDialog.h"
#include "ui/devices/IPodPage.h"
#include "ui/window/Images.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/Messages.h"
#include "ui/browser/PathBar.h"
#include "ui/window/Progress.h"
#include "ui/patterns/RecodeDialog.h"
#include "ui/patterns/RenameDirDialog.h"
#include "ui/patterns/RenameGeneratorPage.h"
#include "ui/patterns/ReplaceTextDialog.h"
#include "ui/patterns/ReportDialog.h"
#include "ui/browser/SongListView.h"
#include "ui/patterns/TagGeneratorPage.h"
#include "ui/editor/TrackNumberDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("MainForm");

QWidget* PendingPage(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("Эта страница появится в следующей версии"), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: grey;"));
    return label;
}

// The stored number of a state that is not minimised: 2 maximised (full screen counts), else 0.
int ShownStateNumber(Qt::WindowStates states) { return states & (Qt::WindowMaximized | Qt::WindowFullScreen) ? 2 : 0; }
}   // namespace

TMainWindow::TMainWindow(TIniDocument& settings, QWidget* parent) : QMainWindow(parent), FSettings(settings)
{
    setWindowTitle(QStringLiteral("Lyrevane Tagger v1.0.6"));
    setMinimumSize(960, 650);
    TProgress::SetMainForm(this);
    if (!SharedMenus())
        SetSharedMenus(new TSharedMenus(this));
    SharedMenus()->InstallShortcuts(this);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(4, 4, 4, 4);
    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setChildrenCollapsible(false);
    centralLayout->addWidget(splitter);

    SourcePages = new QTabWidget(splitter);
    SourcePages->setObjectName(QStringLiteral("SourcePages"));
    SourcePages->setIconSize(QSize(16, 16));
    tbMenu = new QToolButton(SourcePages);
    tbMenu->setIcon(MenuImage(0));
    tbMenu->setToolTip(QStringLiteral("Меню"));
    tbMenu->setAutoRaise(true);
    SourcePages->setCornerWidget(tbMenu, Qt::TopRightCorner);
    connect(tbMenu, &QToolButton::clicked, this, &TMainWindow::tbMenuClick);
    // Checking by hand answers the announcement: the menu button looks as usual again.
    connect(SharedMenus()->MenuUpdate, &QAction::triggered, this, [this] { tbMenu->setIcon(MenuImage(0)); });

    LocalFilesPage = new TLocalFilesPage(SourcePages);
    TSourcePageHooks localHooks;
    localHooks.ListView = [this] { return LocalFilesPage->ListView(); };
    localHooks.Songs = [this] { return &LocalFilesPage->Songs(); };
    AddSourcePage(1, LocalFilesPage, QStringLiteral("Локальные файлы"), TabImage(tiLocalFiles), localHooks);
    // An undo changes files and names under the list: it is listed anew.
    SharedMenus()->SetAfterUndoHandler([this] { LocalFilesPage->Reload(); });
    SharedMenus()->SetRecodeHandler([this] {
        TSongListView* list = CurrentListView();
        TSongs* songs = CurrentSongs();
        if (InterfaceMode == imFiles && list && songs && list->HasSelectedSong() &&
            ShowRecodeDialog(this, *songs, list->SelectedSongs()))
            LocalFilesPage->Reload();
    });

    auto* bottom = new QWidget(splitter);
    bottom->setMinimumHeight(235);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    OperationPages = new QTabWidget(bottom);
    OperationPages->setObjectName(QStringLiteral("OperationPages"));
    OperationPages->setIconSize(QSize(16, 16));
    Editor = new TEditor(OperationPages);
    connect(Editor, &TEditor::ModifiedChanged, this, [this] { UpdateActionButton(); });
    Editor->NumberDialog = [this](const QString& text, int count) {
        return ShowTrackNumberDialog(this, text, count, [this](const QString& t) { Editor->Number->SetText(t); });
    };
    Editor->OwnGenresDialog = [this] { ShowGenreDialog(this); };
    Editor->SetSettings(&FSettings);
    OperationPages->addTab(Editor, TabImage(tiEditor), QStringLiteral("Редактор тегов"));
    OperationPages->addTab(PendingPage(OperationPages), TabImage(tiTagGenerator), QStringLiteral("Имя файла в тег"));
    OperationPages->addTab(PendingPage(OperationPages), TabImage(tiFileName), QStringLiteral("Имя файла"));
    OperationPages->addTab(PendingPage(OperationPages), TabImage(tiChecker), QStringLiteral("Анализатор"));
    OperationPages->addTab(PendingPage(OperationPages), TabImage(tiConverter), QStringLiteral("Конвертер"));
    bottomLayout->addWidget(OperationPages, 1);

    auto* info = new QWidget(bottom);
    info->setFixedWidth(163);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    auto* infoTabs = new QTabWidget(info);
    SongInfo = new QTextEdit(infoTabs);
    SongInfo->setReadOnly(true);
    // Texts shown whole, wrapped at the panel's edge; a scroll bar only when they do not fit.
    SongInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SongInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SongInfo->setLineWrapMode(QTextEdit::WidgetWidth);
    // The column is narrow: a point smaller keeps the usual lines whole.
    QFont infoFont = SongInfo->font();
    infoFont.setPointSizeF(infoFont.pointSizeF() - 1.5);
    SongInfo->setFont(infoFont);
    infoTabs->addTab(SongInfo, TabImage(tiInfo), QStringLiteral("Информация"));
    bSaveOrRename = new QPushButton(QStringLiteral("Сохранить"), info);
    bSaveOrRename->setFixedSize(157, 37);
    bSaveOrRename->setEnabled(false);
    infoLayout->addWidget(infoTabs, 1);
    infoLayout->addWidget(bSaveOrRename, 0, Qt::AlignHCenter);
    bottomLayout->addWidget(info);

    splitter->addWidget(SourcePages);
    splitter->addWidget(bottom);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({kDesignHeight - 260, 260});
    setCentralWidget(central);
    StatusLine = new QLabel(statusBar());
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    // A long list of failures must not widen the window; the whole text is in the tool tip.
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(StatusLine, 1);

    connect(LocalFilesPage, &TLocalFilesPage::OnGoToDir, this, &TMainWindow::FolderChanged);
    connect(LocalFilesPage, &TLocalFilesPage::OnFilesClick, this, &TMainWindow::SelectionChanged);
    connect(OperationPages, &QTabWidget::currentChanged, this, &TMainWindow::OperationPageChanged);
    connect(SourcePages, &QTabWidget::currentChanged, this, &TMainWindow::SourcePageChanged);
    connect(bSaveOrRename, &QPushButton::clicked, this, &TMainWindow::bSaveOrRenameClick);
    // Ctrl+S, and Ctrl+Enter in a field, press the action button of the page shown.
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                    QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (bSaveOrRename->isEnabled() && bSaveOrRename->isVisible())
                bSaveOrRenameClick();
        });
    }

    // Announced at an earlier run and not yet installed.
    if (FSettings.ReadInteger(QStringLiteral("Update"), QStringLiteral("CurrentVersion"), kVersion) < kVersion)
        FSettings.WriteBool(QStringLiteral("Update"), QStringLiteral("New"), false);
    else if (FSettings.ReadBool(QStringLiteral("Update"), QStringLiteral("New"), false))
        AnnounceNewVersion();

    AutoUpdate = new QTimer(this);
    AutoUpdate->setInterval(10000);
    connect(AutoUpdate, &QTimer::timeout, this, &TMainWindow::AutoUpdateTimer);
    AutoUpdate->start();

    connect(this, &TMainWindow::RulesChanged, this, [] {
        if (SharedMenus())
            SharedMenus()->UpdateReplaceText();
    });

    // The pattern pages, the rule editor and the browser's folder and report buttons.
    TagGeneratorPage = new TTagGeneratorPage(&FSettings, nullptr, OperationPages);
    SetOperationPage(1, TagGeneratorPage, PatternPageHooks(TagGeneratorPage));
    RenameGeneratorPage = new TRenameGeneratorPage(&FSettings, nullptr, OperationPages);
    SetOperationPage(2, RenameGeneratorPage, PatternPageHooks(RenameGeneratorPage));

    ConverterPage = new TConverterPage(&FSettings, OperationPages);
    TOperationPageHooks convertHooks;
    convertHooks.Action = [this](TSongListView* list, const TSongs& songs) {
        if (WholeDiscWanted())
            return RipWholeDisc();
        // The tracks of a cue sheet are cut out of their images.
        return ConverterPage->Convert(list, songs, InterfaceMode == imCUE ? LocalFilesPage->Path() : QString());
    };
    SetOperationPage(4, ConverterPage, convertHooks);

    AudioCheckerPage = new TAudioCheckerPage(OperationPages);
    TOperationPageHooks checkerHooks;
    // The action button checks the selected songs; a selection change alone checks nothing.
    checkerHooks.Action = [this](TSongListView* list, const TSongs& songs) {
        // In a cue sheet's listing each song is a track of its image.
        return AudioCheckerPage->ReadFiles(list, songs, InterfaceMode == imCUE ? &SharedCueSheet() : nullptr);
    };
    SetOperationPage(3, AudioCheckerPage, checkerHooks);

    connect(RulesNotifier(), &TRulesNotifier::Changed, this, &TMainWindow::RulesChanged);
    SharedMenus()->SetRuleEditorHandler([this] { ShowReplaceTextEditor(this); });
    // A rule file edited outside the program shows in the text menu the next time it opens.
    connect(SharedMenus()->TextMenu, &QMenu::aboutToShow, RulesNotifier(), &TRulesNotifier::CheckFile);

    LocalFilesPage->RenameFolderHandler = [this](const QString& folder, const TSong& song) {
        const QString renamed = RenameFolderDialog(this, folder, song, &FSettings);
        return renamed.isEmpty() ? renamed : NormalizePath(renamed);
    };
    LocalFilesPage->BeforeListing = [this] { return SettleUnsavedEdits(); };
    LocalFilesPage->ReportHandler = [this](TSongListView* list, TSongs& songs) { EditReport(this, list, songs); };
    LocalFilesPage->ReportMenuHandler = [](QMenu* menu, TSongListView* list, TSongs& songs) {
        FillReportMenu(menu, list, songs);
    };

    UpdateInterfaceMode();
    RestoreWindowState();
}

TMainWindow::~TMainWindow() { TProgress::CloseCurrent(); }

void TMainWindow::RestoreWindowState()
{
    const bool stored = FSettings.ValueExists(kSection, QStringLiteral("Width"));
    resize(FSettings.ReadInteger(kSection, QStringLiteral("Width"), kDesignWidth),
           FSettings.ReadInteger(kSection, QStringLiteral("Height"), kDesignHeight));
    if (!stored) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // A 1 (minimised) written by earlier versions starts normal: a window that opens as an icon looks
    // like a program that did not start.
    FRestoredState = FSettings.ReadInteger(kSection, QStringLiteral("State"), 0) == 2 ? 2 : 0;
    setWindowState(FRestoredState == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
        FRestoredState = ShownStateNumber(windowState());
}

void TMainWindow::SaveWindowState()
{
    const Qt::WindowStates states = windowState();
    // Minimised from maximised, some systems keep the maximised flag beside the minimised one.
    int state = ShownStateNumber(states);
    if ((states & Qt::WindowMinimized) && state == 0)
        state = FRestoredState;
    FSettings.WriteInteger(kSection, QStringLiteral("State"), state);
    if (state == 0) {
        FSettings.WriteInteger(kSection, QStringLiteral("Height"), height());
        FSettings.WriteInteger(kSection, QStringLiteral("Width"), width());
    }
}

void TMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    // Listing waits until the window is there to paint its progress over.
    QTimer::singleShot(0, this, [this] { LocalFilesPage->ConfigLoad(FSettings); });
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    // A batch is running: the close becomes "Отмена" and the user may close again once it has ended.
    if (TProgress* progress = TProgress::Current()) {
        progress->CancelClick();
        event->ignore();
        return;
    }
    if (!SettleUnsavedEdits()) {
        event->ignore();
        return;
    }
    if (!LocalFilesPage->Path().isEmpty())
        FSettings.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), LocalFilesPage->Path());
    SaveWindowState();
    event->accept();
}

// ---------------------------------------------------------------------------------------------------------
// Source pages

int TMainWindow::SourceIndex(int tag) const
{
    for (int i = 0; i < FSources.size(); ++i) {
        if (FSources[i].Tag == tag)
            return i;
    }
    return -1;
}

void TMainWindow::AddSourcePage(int tag, QWidget* page, const QString& caption, const QIcon& icon,
                                const TSourcePageHooks& hooks)
{
    if (SourceIndex(tag) >= 0)
        RemoveSourcePage(tag);
    // Pages stay in tag order: local files, VK, the CDs, the iPods.
    int at = 0;
    while (at < FSources.size() && FSources[at].Tag < tag)
        ++at;
    FSources.insert(at, TSource{tag, page, hooks});
    const QSignalBlocker block(SourcePages);
    SourcePages->insertTab(at, page, icon, caption);
}

void TMainWindow::RemoveSourcePage(int tag)
{
    const int index = SourceIndex(tag);
    if (index < 0)
        return;
    const bool wasCurrent = SourcePages->currentIndex() == index;
    {
        const QSignalBlocker block(SourcePages);
        SourcePages->removeTab(index);
        FSources.removeAt(index);
        if (wasCurrent)
            SourcePages->setCurrentIndex(0);
    }
    if (wasCurrent)
        SourcePageChanged();
}

int TMainWindow::CurrentSourceTag() const
{
    const int index = SourcePages->currentIndex();
    return index >= 0 && index < FSources.size() ? FSources[index].Tag : 0;
}

void TMainWindow::SetCurrentSourceTag(int tag)
{
    const int index = SourceIndex(tag);
    if (index >= 0)
        SourcePages->setCurrentIndex(index);
}

TSongListView* TMainWindow::CurrentListView() const
{
    const int index = SourcePages->currentIndex();
    if (index < 0 || index >= FSources.size() || !FSources[index].Hooks.ListView)
        return nullptr;
    return FSources[index].Hooks.ListView();
}

TSongs* TMainWindow::CurrentSongs() const
{
    const int index = SourcePages->currentIndex();
    if (index < 0 || index >= FSources.size() || !FSources[index].Hooks.Songs)
        return nullptr;
    return FSources[index].Hooks.Songs();
}

TOperationPageHooks TMainWindow::PatternPageHooks(TPatternPage* page)
{
    TOperationPageHooks hooks;
    hooks.ReadFiles = [page](TSongListView* list, const TSongs& songs) { page->ReadFiles(list, songs); };
    // The batch changes the songs themselves, so it takes them from the source page, not the hook's copy.
    hooks.Action = [this, page](TSongListView* list, const TSongs&) {
        TSongs* songs = CurrentSongs();
        return songs && page->RunAction(list, *songs);
    };
    hooks.SetInterfaceMode = [page](TInterfaceMode mode) { page->SetInterfaceMode(mode); };
    page->ShownSongs = [this, page](TSongListView*& list, const TSongs*& songs) {
        if (OperationPages->currentWidget() != page)
            return false;
        list = CurrentListView();
        songs = CurrentSongs();
        return list && songs;
    };
    return hooks;
}

void TMainWindow::SetOperationPage(int index, QWidget* page, const TOperationPageHooks& hooks)
{
    if (index < 1 || index > 4)
        return;
    const QSignalBlocker block(OperationPages);
    const int current = OperationPages->currentIndex();
    const QIcon icon = OperationPages->tabIcon(index);
    const QString caption = OperationPages->tabText(index);
    const bool visible = OperationPages->isTabVisible(index);
    QWidget* old = OperationPages->widget(index);
    OperationPages->removeTab(index);
    delete old;
    OperationPages->insertTab(index, page, icon, caption);
    OperationPages->setTabVisible(index, visible);
    OperationPages->setCurrentIndex(current);
    FOperations[index] = hooks;
    if (hooks.SetInterfaceMode)
        hooks.SetInterfaceMode(InterfaceMode);
}

void TMainWindow::SourcePageChanged()
{
    UpdateInterfaceMode();
    const int index = SourcePages->currentIndex();
    if (index >= 0 && index < FSources.size() && FSources[index].Hooks.Activated)
        FSources[index].Hooks.Activated();
    OperationPageChanged();
}

// ---------------------------------------------------------------------------------------------------------
// Modes and operation pages

void TMainWindow::UpdateInterfaceMode()
{
    const int tag = CurrentSourceTag();
    if (tag == 1)
        InterfaceMode = LocalFilesPage->InterfaceMode();
    else if (tag == 3)
        InterfaceMode = imVK;
    else if (tag >= 10 && tag <= 19)
        InterfaceMode = imAudioCD;
    else if (tag >= 100 && tag <= 199)
        InterfaceMode = imIPod;

    Editor->SetInterfaceMode(InterfaceMode);
    for (int page : {1, 2}) {
        if (FOperations[page].SetInterfaceMode)
            FOperations[page].SetInterfaceMode(InterfaceMode);
    }
    OperationPages->setTabText(4, QStringLiteral("Конвертер"));
    OperationPages->setTabIcon(4, TabImage(tiConverter));

    static const bool kVisible[5][5] = {
        /* imFiles   */ {true, true, true, true, true},
        /* imCUE     */ {true, true, true, true, false},
        /* imIPod    */ {true, true, false, false, false},
        /* imAudioCD */ {false, false, false, true, true},
        /* imVK      */ {true, false, false, false, false},
    };
    int selected = ActionTab[InterfaceMode];
    if (InterfaceMode == imCUE)
        selected = ActionTab[imFiles] <= 2 ? ActionTab[imFiles] : ActionTab[imCUE];
    if (InterfaceMode == imAudioCD) {
        OperationPages->setTabText(4, QStringLiteral("Граббер"));
        OperationPages->setTabIcon(4, TabImage(tiGrabber));
    }
    if (!kVisible[InterfaceMode][selected]) {
        for (int page = 0; page < 5; ++page) {
            if (kVisible[InterfaceMode][page]) {
                selected = page;
                break;
            }
        }
    }
    // Hiding the current page makes the control pick another; none of that counts as the user's choice.
    FUpdatingMode = true;
    OperationPages->setTabVisible(selected, true);
    OperationPages->setCurrentIndex(selected);
    for (int page = 0; page < 5; ++page)
        OperationPages->setTabVisible(page, kVisible[InterfaceMode][page]);
    OperationPages->setCurrentIndex(selected);
    FUpdatingMode = false;
}

QString TMainWindow::ActionCaption(int page) const
{
    switch (page) {
    case 2: return QStringLiteral("Переименовать");
    case 3: return QStringLiteral("Проверить");
    case 4: {
        const int tag = CurrentSourceTag();
        return tag >= 10 && tag <= 19 ? QStringLiteral("Rip") : QStringLiteral("Конвертировать");
    }
    default: return QStringLiteral("Сохранить");
    }
}

void TMainWindow::FolderChanged()
{
    NotSelected();
    const TInterfaceMode before = InterfaceMode;
    UpdateInterfaceMode();
    if (InterfaceMode != before)
        bSaveOrRename->setText(ActionCaption(OperationPages->currentIndex()));
}

void TMainWindow::OperationPageChanged()
{
    if (FUpdatingMode)
        return;
    if (InterfaceMode != imVK) {
        if (TSongListView* list = CurrentListView()) {
            if (TSongs* songs = CurrentSongs())
                RefreshFileList(list->Model(), *songs);
        }
        SelectionChanged();
    } else {
        // The VK page refreshes its own list when it arrives; until then nothing is selected.
        SelectionChanged();
    }
    ActionTab[InterfaceMode] = OperationPages->currentIndex();
    bSaveOrRename->setText(ActionCaption(OperationPages->currentIndex()));
}

bool TMainWindow::SettleUnsavedEdits()
{
    TSongListView* list = CurrentListView();
    TSongs* songs = CurrentSongs();
    if (OperationPages->currentIndex() != 0 || !Editor->Modified() || !Editor->ContentVisible() || !list || !songs)
        return true;
    switch (AskSaveChanges(this)) {
    case QMessageBox::Cancel: return false;
    case QMessageBox::Yes: return Editor->SaveFiles(list, *songs);
    default: return true;
    }
}

bool TMainWindow::ActionAvailable(int page) const { return page == 0 || bool(FOperations[page].Action); }

void TMainWindow::SelectionChanged()
{
    TSongListView* list = CurrentListView();
    TSongs* songs = CurrentSongs();
    if (!list || !songs) {
        NotSelected();
        return;
    }
    const int page = OperationPages->currentIndex();
    // The selection moved away from songs with unsaved edits: they are saved first, dropped, or the move undone.
    const QVector<int> rows = SelectedRows(list->selectionModel());
    // Only while the list still shows those songs there: a new listing has other songs under the same rows.
    const auto filesAt = [list, songs](const QVector<int>& which) {
        QStringList files;
        for (int row : which) {
            const int song = row < list->Model()->Count() ? list->Model()->Row(row).Data - 1 : -1;
            files << (song >= 0 && song < songs->Count() ? (*songs)[song].FileName : QString());
        }
        return files;
    };
    if (page == 0 && list == FEditedList && rows != FEditedRows && Editor->Modified() && Editor->ContentVisible() &&
        filesAt(FEditedRows) == FEditedFiles) {
        const auto selectQuietly = [list](const QVector<int>& which) {
            const QSignalBlocker block(list->selectionModel());
            list->SelectRows(which);
            list->viewport()->update();
        };
        switch (AskSaveChanges(this)) {
        case QMessageBox::Cancel: selectQuietly(FEditedRows); return;
        case QMessageBox::Yes:
            selectQuietly(FEditedRows);
            Editor->SaveFiles(list, *songs);
            selectQuietly(rows);
            break;
        default: break;
        }
    }
    if (page == 0) {
        Editor->ReadFiles(list, *songs);
        FEditedList = list;
        FEditedRows = rows;
        FEditedFiles = filesAt(rows);
    } else if ((page == 1 || page == 2) && FOperations[page].ReadFiles)
        FOperations[page].ReadFiles(list, *songs);
    UpdateActionButton();
    SongInfo->clear();
    if (list->HasSelectedSong())
        ShowSongInfo();
}

void TMainWindow::InstallDevices()
{
    if (FDriveWatch)
        return;
    FDriveWatch = new TDriveWatch(this);
    FCdPages = InstallCdPages(this, FDriveWatch);
    FIPodPages = TIPodPages::Install(*this);
    connect(FDriveWatch, &TDriveWatch::DrivesChanged, FIPodPages, &TIPodPages::Rescan);
}

void TMainWindow::UpdateActionButton()
{
    TSongListView* list = CurrentListView();
    const int page = OperationPages->currentIndex();
    if (!list || !CurrentSongs()) {
        bSaveOrRename->setEnabled(false);
        return;
    }
    // The editor saves only what was changed.
    const bool songs = list->HasSelectedSong() && (page != 0 || Editor->Modified());
    bSaveOrRename->setEnabled(ActionAvailable(page) &&
                              (songs || (page == 4 && WholeDiscWanted() && list->Model()->Count() > 0)));
}

bool TMainWindow::WholeDiscWanted() const
{
    const int tag = CurrentSourceTag();
    TAudioCDPage* page = FCdPages && tag >= 10 && tag <= 19 ? FCdPages->CurrentPage() : nullptr;
    return page && page->AlbumInOneFile();
}

bool TMainWindow::RipWholeDisc()
{
    TAudioCDPage* page = FCdPages->CurrentPage();
    TProgress* progress = TProgress::Init(this);
    progress->setWindowTitle(QStringLiteral("Граббинг"));
    const TCDImageResult result = FCdPages->RipImage(page, ConverterPage->CurrentSettings(), *progress);
    progress->Finish();
    if (result.Stopped)
        SetStatusLine(QStringLiteral("Отменено: образ диска не записан"));
    else if (result.Ok)
        SetStatusLine(QStringLiteral("Записан образ диска: %1, лист CUE: %2")
                          .arg(QFileInfo(result.Output).fileName(), QFileInfo(result.CueSheet).fileName()) +
                      (result.Warning.isEmpty() ? QString() : QStringLiteral("; ") + result.Warning));
    else
        SetStatusLine(QStringLiteral("Образ диска не записан: ") + result.Error);
    if (result.Stopped)
        return false;
    if (!result.Ok)
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Грабинг"), result.Error);
    else if (!result.Warning.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Грабинг"),
                       QStringLiteral("Образ диска записан, но ") + result.Warning);
    else
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Грабинг"),
                       QStringLiteral("Грабинг успешно завершен"));
    return result.Ok;
}

void TMainWindow::NotSelected()
{
    Editor->HideContent();
    bSaveOrRename->setEnabled(false);
    SongInfo->clear();
}

void TMainWindow::ShowSongInfo()
{
    TSongListView* list = CurrentListView();
    TSongs* songs = CurrentSongs();
    if (!list || !songs)
        return;
    QString html;
    for (const TInfoLine& line : SongInfoLines(*songs, list->SelectedSongs()))
        html += QStringLiteral("<b>%1: </b>%2<br>").arg(line.Label.toHtmlEscaped(), line.Value.toHtmlEscaped());
    SongInfo->setHtml(html);
}

QString TMainWindow::SongInfoText() const { return SongInfo->toPlainText(); }

void TMainWindow::bSaveOrRenameClick()
{
    TSongListView* list = CurrentListView();
    TSongs* songs = CurrentSongs();
    if (!list || !songs)
        return;
    const int page = OperationPages->currentIndex();
    // A failed save keeps the editor as it was, typed text included, for another try.
    if (page == 0 && !Editor->SaveFiles(list, *songs))
        return;
    if (page != 0 && FOperations[page].Action)
        FOperations[page].Action(list, *songs);
    SelectionChanged();
}

QString OutcomeText(const TOutcome& outcome)
{
    QString text;
    if (outcome.Stopped)
        text = QStringLiteral("Отменено: %1 %2 из %3").arg(outcome.Verb).arg(outcome.Count).arg(outcome.Total);
    else if (outcome.Failures.isEmpty() || outcome.Count == outcome.Total)
        text = QStringLiteral("%1: %2").arg(outcome.Done).arg(outcome.Count);
    else
        text = QStringLiteral("%1: %2 из %3").arg(outcome.Done).arg(outcome.Count).arg(outcome.Total);
    if (!outcome.Failures.isEmpty())
        text += QStringLiteral("; ошибки (%1): %2")
                    .arg(outcome.Failures.size())
                    .arg(outcome.Failures.join(QStringLiteral("; ")));
    return text;
}

void ShowOutcome(const QWidget* from, const QString& text)
{
    TMainWindow* form = nullptr;
    for (const QWidget* w = from; w && !form; w = w->parentWidget())
        form = qobject_cast<TMainWindow*>(const_cast<QWidget*>(w));
    if (!form) {
        // A dialog without a parent (the undo journal from the menu, say) speaks for the one window there is.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<TMainWindow*>(top)) {
                if (form)
                    return;
                form = candidate;
            }
        }
    }
    if (form)
        form->SetStatusLine(text);
}

void TMainWindow::SetStatusLine(const QString& text)
{
    StatusLine->setText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QString tip = text;
    tip.replace(QStringLiteral("; "), QStringLiteral("\n"));
    StatusLine->setToolTip(tip);
}

QString TMainWindow::StatusLineText() const { return StatusLine->text(); }

void TMainWindow::ReplaceRulesChanged() { Q_EMIT RulesNotifier()->Changed(); }

// ---------------------------------------------------------------------------------------------------------
// Menu and update check

void TMainWindow::tbMenuClick()
{
    QToolTip::hideText();
    TSongListView* list = CurrentListView();
    SharedMenus()->MenuRecode->setEnabled(InterfaceMode == imFiles && list && CurrentSongs() &&
                                          list->HasSelectedSong());
    QMenu* menu = SharedMenus()->MainMenu;
    const QPoint corner = tbMenu->mapToGlobal(QPoint(tbMenu->width(), tbMenu->height()));
    menu->popup(corner - QPoint(menu->sizeHint().width(), 0));
}

bool TMainWindow::UpdateCheckDue(const TIniDocument& settings, const QDate& today)
{
    const QDate last = settings.ReadDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), today.addDays(-7));
    return !(today.addDays(-7) < last);
}

void TMainWindow::AnnounceNewVersion()
{
    tbMenu->setIcon(MenuImage(1));
    SharedMenus()->MenuUpdate->setText(QStringLiteral("Доступна новая версия"));
    SharedMenus()->MenuUpdate->setIcon(MenuImage(1));
}

void TMainWindow::AutoUpdateTimer()
{
    AutoUpdate->setInterval(3600000);
    const QDate today = QDate::currentDate();
    if (!SilentUpdateCheck || !UpdateCheckDue(FSettings, today))
        return;
    if (!FSettings.ReadBool(QStringLiteral("Update"), QStringLiteral("New"), false) && SilentUpdateCheck()) {
        AnnounceNewVersion();
        FSettings.WriteBool(QStringLiteral("Update"), QStringLiteral("New"), true);
        FSettings.WriteInteger(QStringLiteral("Update"), QStringLiteral("CurrentVersion"), kVersion);
        QToolTip::showText(tbMenu->mapToGlobal(QPoint(tbMenu->width() / 2, tbMenu->height())),
                           QStringLiteral("<b>Обновление</b><br>Доступна новая версия"), tbMenu, QRect(), 10000);
    }
    FSettings.WriteDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), today);
    if (&FSettings == &SettingsIni())
        FlushSettings();
}
