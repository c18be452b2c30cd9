#include "ui/window/MainWindow.h"

#include "platform/FileUtils.h"
#include "platform/IniDocument.h"
#include "shell/Settings.h"
#include "devices/DriveWatch.h"
#include "ui/audio/AudioCheckerPage.h"
#include "ui/audio/CdPage.h"
#include "ui/editor/CheckEdit.h"
#include "ui/audio/ConverterPage.h"
#include "ui/window/DataModule.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorState.h"
#include "ui/editor/GenreDialog.h"
#include "ui/devices/IPodPage.h"
#include "ui/window/Images.h"
#include "ui/browser/LocalFiles.h"
#include "ui/window/Messages.h"
#include "ui/browser/PathBar.h"
#include "ui/window/Progress.h"
#include "ui/patterns/RecodeDialog.h"
#include "ui/patterns/RenameDirDialog.h"
#include "ui/patterns/RenamePage.h"
#include "ui/patterns/ReplaceTextDialog.h"
#include "ui/patterns/ReportDialog.h"
#include "ui/browser/SongListView.h"
#include "ui/patterns/TagGeneratorPage.h"
#include "ui/editor/TrackNumberDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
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
int ShownStateNumber(Qt::WindowStates states)
{
    return states & (Qt::WindowMaximized | Qt::WindowFullScreen) ? 2 : 0;
}
}  // namespace

TForm1::TForm1(TIniDocument& settings, QWidget* parent) : QMainWindow(parent), FSettings(settings)
{
    setWindowTitle(QStringLiteral("Lyrevane Tagger v1.0.6"));
    setMinimumSize(960, 650);
    TProgress::SetMainForm(this);
    if (!dmMM())
        SetDataModule(new TdmMM(this));
    dmMM()->InstallShortcuts(this);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(4, 4, 4, 4);
    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setChildrenCollapsible(false);
    centralLayout->addWidget(splitter);

    PageControl2 = new QTabWidget(splitter);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setIconSize(QSize(16, 16));
    tbMenu = new QToolButton(PageControl2);
    tbMenu->setIcon(MenuImage(0));
    tbMenu->setToolTip(QStringLiteral("Меню"));
    tbMenu->setAutoRaise(true);
    PageControl2->setCornerWidget(tbMenu, Qt::TopRightCorner);
    connect(tbMenu, &QToolButton::clicked, this, &TForm1::tbMenuClick);
    // Checking by hand answers the announcement: the menu button looks as usual again.
    connect(dmMM()->MenuUpdate, &QAction::triggered, this, [this] { tbMenu->setIcon(MenuImage(0)); });

    frLocalFiles1 = new TfrLocalFiles(PageControl2);
    TSourcePageHooks localHooks;
    localHooks.ListView = [this] { return frLocalFiles1->ListView(); };
    localHooks.Songs = [this] { return &frLocalFiles1->Songs(); };
    AddSourcePage(1, frLocalFiles1, QStringLiteral("Локальные файлы"), TabImage(tiLocalFiles), localHooks);
    // An undo changes files and names under the list: it is listed anew.
    dmMM()->SetAfterUndoHandler([this] { frLocalFiles1->Reload(); });
    dmMM()->SetRecodeHandler([this] {
        TSongListView* list = CurrentListView();
        TSongs* songs = CurrentSongs();
        if (InterfaceMode == imFiles && list && songs && list->HasSelectedSong() &&
            ShowRecodeDialog(this, *songs, list->SelectedSongs()))
            frLocalFiles1->Reload();
    });

    auto* bottom = new QWidget(splitter);
    bottom->setMinimumHeight(235);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(bottom);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setIconSize(QSize(16, 16));
    Editor1 = new TEditor(PageControl1);
    connect(Editor1, &TEditor::ModifiedChanged, this, [this] { UpdateActionButton(); });
    Editor1->NumberDialog = [this](const QString& text, int count) {
        return ShowTrackNumberDialog(this, text, count, [this](const QString& t) { Editor1->Number->SetText(t); });
    };
    Editor1->OwnGenresDialog = [this] { ShowGenreDialog(this); };
    Editor1->SetSettings(&FSettings);
    PageControl1->addTab(Editor1, TabImage(tiEditor), QStringLiteral("Редактор тегов"));
    PageControl1->addTab(PendingPage(PageControl1), TabImage(tiTagGenerator), QStringLiteral("Имя файла в тег"));
    PageControl1->addTab(PendingPage(PageControl1), TabImage(tiFileName), QStringLiteral("Имя файла"));
    PageControl1->addTab(PendingPage(PageControl1), TabImage(tiChecker), QStringLiteral("Анализатор"));
    PageControl1->addTab(PendingPage(PageControl1), TabImage(tiConverter), QStringLiteral("Конвертер"));
    bottomLayout->addWidget(PageControl1, 1);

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

    splitter->addWidget(PageControl2);
    splitter->addWidget(bottom);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({kDesignHeight - 260, 260});
    setCentralWidget(central);

    connect(frLocalFiles1, &TfrLocalFiles::OnGoToDir, this, &TForm1::FolderChanged);
    connect(frLocalFiles1, &TfrLocalFiles::OnFilesClick, this, &TForm1::SelectionChanged);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    connect(PageControl2, &QTabWidget::currentChanged, this, &TForm1::PageControl2Change);
    connect(bSaveOrRename, &QPushButton::clicked, this, &TForm1::bSaveOrRenameClick);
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
    connect(AutoUpdate, &QTimer::timeout, this, &TForm1::AutoUpdateTimer);
    AutoUpdate->start();

    connect(this, &TForm1::RulesChanged, this, [] {
        if (dmMM())
            dmMM()->UpdateReplaceText();
    });

    // The pattern pages, the rule editor and the browser's folder and report buttons.
    frTagGenerator1 = new TfrTagGenerator(&FSettings, nullptr, PageControl1);
    TOperationPageHooks tagHooks;
    tagHooks.ReadFiles = [this](TSongListView* list, const TSongs& songs) { frTagGenerator1->ReadFiles(list, songs); };
    // The batch changes the songs themselves, so it takes them from the source page.
    tagHooks.Action = [this](TSongListView* list, const TSongs&) {
        TSongs* songs = CurrentSongs();
        return songs && frTagGenerator1->SaveFiles(list, *songs);
    };
    tagHooks.SetInterfaceMode = [this](TInterfaceMode mode) { frTagGenerator1->SetInterfaceMode(mode); };
    SetOperationPage(1, frTagGenerator1, tagHooks);
    frRenameGenerator1 = new TfrRenameGenerator(&FSettings, nullptr, PageControl1);
    TOperationPageHooks renameHooks;
    renameHooks.ReadFiles = [this](TSongListView* list, const TSongs& songs) {
        frRenameGenerator1->ReadFiles(list, songs);
    };
    renameHooks.Action = [this](TSongListView* list, const TSongs&) {
        TSongs* songs = CurrentSongs();
        return songs && frRenameGenerator1->RenameFiles(list, *songs);
    };
    renameHooks.SetInterfaceMode = [this](TInterfaceMode mode) { frRenameGenerator1->SetInterfaceMode(mode); };
    SetOperationPage(2, frRenameGenerator1, renameHooks);

    frAudioConvert1 = new TfrAudioConvert(&FSettings, PageControl1);
    TOperationPageHooks convertHooks;
    convertHooks.Action = [this](TSongListView* list, const TSongs& songs) {
        return WholeDiscWanted() ? RipWholeDisc() : frAudioConvert1->Convert(list, songs);
    };
    SetOperationPage(4, frAudioConvert1, convertHooks);

    frAudioChecker1 = new TfrAudioChecker(PageControl1);
    TOperationPageHooks checkerHooks;
    // The action button checks the selected songs; a selection change alone checks nothing.
    checkerHooks.Action = [this](TSongListView* list, const TSongs& songs) { return frAudioChecker1->ReadFiles(list, songs); };
    SetOperationPage(3, frAudioChecker1, checkerHooks);

    connect(RulesNotifier(), &TRulesNotifier::Changed, this, &TForm1::RulesChanged);
    dmMM()->SetRuleEditorHandler([this] { ShowReplaceTextEditor(this); });
    // A rule file edited outside the program shows in the text menu the next time it opens.
    connect(dmMM()->pmExpandedPopupEdit, &QMenu::aboutToShow, RulesNotifier(), &TRulesNotifier::CheckFile);

    frLocalFiles1->RenameFolderHandler = [this](const QString& folder, const TSong& song) {
        const QString renamed = RenameFolderDialog(this, folder, song, &FSettings);
        return renamed.isEmpty() ? renamed : NormalizePath(renamed);
    };
    frLocalFiles1->BeforeListing = [this] { return SettleUnsavedEdits(); };
    frLocalFiles1->ReportHandler = [this](TSongListView* list, TSongs& songs) { EditReport(this, list, songs); };
    frLocalFiles1->ReportMenuHandler = [](QMenu* menu, TSongListView* list, TSongs& songs) {
        FillReportMenu(menu, list, songs);
    };

    UpdateInterfaceMode();
    RestoreWindowState();
}

TForm1::~TForm1()
{
    TProgress::CloseCurrent();
}

void TForm1::RestoreWindowState()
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

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
        FRestoredState = ShownStateNumber(windowState());
}

void TForm1::SaveWindowState()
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

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    // Listing waits until the window is there to paint its progress over.
    QTimer::singleShot(0, this, [this] { frLocalFiles1->ConfigLoad(FSettings); });
}

void TForm1::closeEvent(QCloseEvent* event)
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
    if (!frLocalFiles1->Path().isEmpty())
        FSettings.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), frLocalFiles1->Path());
    SaveWindowState();
    event->accept();
}

// ---------------------------------------------------------------------------------------------------------
// Source pages

int TForm1::SourceIndex(int tag) const
{
    for (int i = 0; i < FSources.size(); ++i) {
        if (FSources[i].Tag == tag)
            return i;
    }
    return -1;
}

void TForm1::AddSourcePage(int tag, QWidget* page, const QString& caption, const QIcon& icon,
                           const TSourcePageHooks& hooks)
{
    if (SourceIndex(tag) >= 0)
        RemoveSourcePage(tag);
    // Pages stay in tag order: local files, VK, the CDs, the iPods.
    int at = 0;
    while (at < FSources.size() && FSources[at].Tag < tag)
        ++at;
    FSources.insert(at, TSource{tag, page, hooks});
    const QSignalBlocker block(PageControl2);
    PageControl2->insertTab(at, page, icon, caption);
}

void TForm1::RemoveSourcePage(int tag)
{
    const int index = SourceIndex(tag);
    if (index < 0)
        return;
    const bool wasCurrent = PageControl2->currentIndex() == index;
    {
        const QSignalBlocker block(PageControl2);
        PageControl2->removeTab(index);
        FSources.removeAt(index);
        if (wasCurrent)
            PageControl2->setCurrentIndex(0);
    }
    if (wasCurrent)
        PageControl2Change();
}

int TForm1::CurrentSourceTag() const
{
    const int index = PageControl2->currentIndex();
    return index >= 0 && index < FSources.size() ? FSources[index].Tag : 0;
}

void TForm1::SetCurrentSourceTag(int tag)
{
    const int index = SourceIndex(tag);
    if (index >= 0)
        PageControl2->setCurrentIndex(index);
}

TSongListView* TForm1::CurrentListView() const
{
    const int index = PageControl2->currentIndex();
    if (index < 0 || index >= FSources.size() || !FSources[index].Hooks.ListView)
        return nullptr;
    return FSources[index].Hooks.ListView();
}

TSongs* TForm1::CurrentSongs() const
{
    const int index = PageControl2->currentIndex();
    if (index < 0 || index >= FSources.size() || !FSources[index].Hooks.Songs)
        return nullptr;
    return FSources[index].Hooks.Songs();
}

void TForm1::SetOperationPage(int index, QWidget* page, const TOperationPageHooks& hooks)
{
    if (index < 1 || index > 4)
        return;
    const QSignalBlocker block(PageControl1);
    const int current = PageControl1->currentIndex();
    const QIcon icon = PageControl1->tabIcon(index);
    const QString caption = PageControl1->tabText(index);
    const bool visible = PageControl1->isTabVisible(index);
    QWidget* old = PageControl1->widget(index);
    PageControl1->removeTab(index);
    delete old;
    PageControl1->insertTab(index, page, icon, caption);
    PageControl1->setTabVisible(index, visible);
    PageControl1->setCurrentIndex(current);
    FOperations[index] = hooks;
    if (hooks.SetInterfaceMode)
        hooks.SetInterfaceMode(InterfaceMode);
}

void TForm1::PageControl2Change()
{
    UpdateInterfaceMode();
    const int index = PageControl2->currentIndex();
    if (index >= 0 && index < FSources.size() && FSources[index].Hooks.Activated)
        FSources[index].Hooks.Activated();
    PageControl1Change();
}

// ---------------------------------------------------------------------------------------------------------
// Modes and operation pages

void TForm1::UpdateInterfaceMode()
{
    const int tag = CurrentSourceTag();
    if (tag == 1)
        InterfaceMode = frLocalFiles1->InterfaceMode();
    else if (tag == 3)
        InterfaceMode = imVK;
    else if (tag >= 10 && tag <= 19)
        InterfaceMode = imAudioCD;
    else if (tag >= 100 && tag <= 199)
        InterfaceMode = imIPod;

    Editor1->SetInterfaceMode(InterfaceMode);
    for (int page : {1, 2}) {
        if (FOperations[page].SetInterfaceMode)
            FOperations[page].SetInterfaceMode(InterfaceMode);
    }
    PageControl1->setTabText(4, QStringLiteral("Конвертер"));
    PageControl1->setTabIcon(4, TabImage(tiConverter));

    static const bool kVisible[5][5] = {
        /* imFiles   */ {true, true, true, true, true},
        /* imCUE     */ {true, true, true, false, false},
        /* imIPod    */ {true, true, false, false, false},
        /* imAudioCD */ {false, false, false, true, true},
        /* imVK      */ {true, false, false, false, false},
    };
    int selected = ActionTab[InterfaceMode];
    if (InterfaceMode == imCUE)
        selected = ActionTab[imFiles] <= 2 ? ActionTab[imFiles] : ActionTab[imCUE];
    if (InterfaceMode == imAudioCD) {
        PageControl1->setTabText(4, QStringLiteral("Граббер"));
        PageControl1->setTabIcon(4, TabImage(tiGrabber));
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
    PageControl1->setTabVisible(selected, true);
    PageControl1->setCurrentIndex(selected);
    for (int page = 0; page < 5; ++page)
        PageControl1->setTabVisible(page, kVisible[InterfaceMode][page]);
    PageControl1->setCurrentIndex(selected);
    FUpdatingMode = false;
}

QString TForm1::ActionCaption(int page) const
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

void TForm1::FolderChanged()
{
    NotSelected();
    const TInterfaceMode before = InterfaceMode;
    UpdateInterfaceMode();
    if (InterfaceMode != before)
        bSaveOrRename->setText(ActionCaption(PageControl1->currentIndex()));
}

void TForm1::PageControl1Change()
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
    ActionTab[InterfaceMode] = PageControl1->currentIndex();
    bSaveOrRename->setText(ActionCaption(PageControl1->currentIndex()));
}

bool TForm1::SettleUnsavedEdits()
{
    TSongListView* list = CurrentListView();
    TSongs* songs = CurrentSongs();
    if (PageControl1->currentIndex() != 0 || !Editor1->Modified() || !Editor1->ContentVisible() || !list || !songs)
        return true;
    switch (AskSaveChanges(this)) {
    case QMessageBox::Cancel:
        return false;
    case QMessageBox::Yes:
        return Editor1->SaveFiles(list, *songs);
    default:
        return true;
    }
}

bool TForm1::ActionAvailable(int page) const { return page == 0 || bool(FOperations[page].Action); }

void TForm1::SelectionChanged()
{
    TSongListView* list = CurrentListView();
    TSongs* songs = CurrentSongs();
    if (!list || !songs) {
        NotSelected();
        return;
    }
    const int page = PageControl1->currentIndex();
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
    if (page == 0 && list == FEditedList && rows != FEditedRows && Editor1->Modified() && Editor1->ContentVisible() &&
        filesAt(FEditedRows) == FEditedFiles) {
        const auto selectQuietly = [list](const QVector<int>& which) {
            const QSignalBlocker block(list->selectionModel());
            list->SelectRows(which);
            list->viewport()->update();
        };
        switch (AskSaveChanges(this)) {
        case QMessageBox::Cancel:
            selectQuietly(FEditedRows);
            return;
        case QMessageBox::Yes:
            selectQuietly(FEditedRows);
            Editor1->SaveFiles(list, *songs);
            selectQuietly(rows);
            break;
        default:
            break;
        }
    }
    if (page == 0) {
        Editor1->ReadFiles(list, *songs);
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

void TForm1::InstallDevices()
{
    if (FDriveWatch)
        return;
    FDriveWatch = new TDriveWatch(this);
    FCdPages = InstallCdPages(this, FDriveWatch);
    connect(FCdPages, &TCdPages::AlbumInOneFileToggled, this, [this] { SelectionChanged(); });
    FIPodPages = TIPodPages::Install(*this);
    connect(FDriveWatch, &TDriveWatch::DrivesChanged, FIPodPages, &TIPodPages::Rescan);
}

void TForm1::UpdateActionButton()
{
    TSongListView* list = CurrentListView();
    const int page = PageControl1->currentIndex();
    if (!list || !CurrentSongs()) {
        bSaveOrRename->setEnabled(false);
        return;
    }
    // The editor saves only what was changed.
    const bool songs = list->HasSelectedSong() && (page != 0 || Editor1->Modified());
    bSaveOrRename->setEnabled(ActionAvailable(page) &&
                              (songs || (page == 4 && WholeDiscWanted() && list->Model()->Count() > 0)));
}

bool TForm1::WholeDiscWanted() const
{
    const int tag = CurrentSourceTag();
    TfrAudioCD* page = FCdPages && tag >= 10 && tag <= 19 ? FCdPages->CurrentPage() : nullptr;
    return page && page->AlbumInOneFile();
}

bool TForm1::RipWholeDisc()
{
    TfrAudioCD* page = FCdPages->CurrentPage();
    TProgress* progress = TProgress::Init(this);
    progress->setWindowTitle(QStringLiteral("Граббинг"));
    const TCDImageResult result = FCdPages->RipImage(page, frAudioConvert1->CurrentSettings(), *progress);
    progress->Finish();
    if (result.Stopped)
        return false;
    if (!result.Ok)
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Грабинг"), result.Error);
    else
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Грабинг"),
                       QStringLiteral("Грабинг успешно завершен"));
    return result.Ok;
}

void TForm1::NotSelected()
{
    Editor1->HideContent();
    bSaveOrRename->setEnabled(false);
    SongInfo->clear();
}

void TForm1::ShowSongInfo()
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

QString TForm1::SongInfoText() const { return SongInfo->toPlainText(); }

void TForm1::bSaveOrRenameClick()
{
    TSongListView* list = CurrentListView();
    TSongs* songs = CurrentSongs();
    if (!list || !songs)
        return;
    const int page = PageControl1->currentIndex();
    // A failed save keeps the editor as it was, typed text included, for another try.
    if (page == 0 && !Editor1->SaveFiles(list, *songs))
        return;
    if (page != 0 && FOperations[page].Action)
        FOperations[page].Action(list, *songs);
    SelectionChanged();
}

void TForm1::ReplaceRulesChanged() { Q_EMIT RulesNotifier()->Changed(); }

// ---------------------------------------------------------------------------------------------------------
// Menu and update check

void TForm1::tbMenuClick()
{
    QToolTip::hideText();
    TSongListView* list = CurrentListView();
    dmMM()->MenuRecode->setEnabled(InterfaceMode == imFiles && list && CurrentSongs() && list->HasSelectedSong());
    QMenu* menu = dmMM()->pmMenu;
    const QPoint corner = tbMenu->mapToGlobal(QPoint(tbMenu->width(), tbMenu->height()));
    menu->popup(corner - QPoint(menu->sizeHint().width(), 0));
}

bool TForm1::UpdateCheckDue(const TIniDocument& settings, const QDate& today)
{
    const QDate last = settings.ReadDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), today.addDays(-7));
    return !(today.addDays(-7) < last);
}

void TForm1::AnnounceNewVersion()
{
    tbMenu->setIcon(MenuImage(1));
    dmMM()->MenuUpdate->setText(QStringLiteral("Доступна новая версия"));
    dmMM()->MenuUpdate->setIcon(MenuImage(1));
}

void TForm1::AutoUpdateTimer()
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
