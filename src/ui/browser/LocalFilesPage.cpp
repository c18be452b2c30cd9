#include "ui/browser/LocalFilesPage.h"

#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/IniDocument.h"
#include "platform/Paths.h"
#include "platform/StringFileList.h"
#include "ui/window/SharedMenus.h"
#include "ui/browser/FileDrop.h"
#include "ui/window/Images.h"
#include "ui/window/Messages.h"
#include "ui/browser/PathBar.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The music folder, or the home folder where there is none.
QString MusicFolder()
{
    const QString music = GetSpecialFolderPath(TSpecialFolder::Music);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return NormalizePath(music);
    return NormalizePath(QDir::homePath());
}

// The folder a path shows: itself, or the folder of a cue sheet.
QString FolderOf(const QString& path) { return IsCueFile(path) ? NormalizePath(QFileInfo(path).absolutePath()) : path; }

QStringList AudioFilesIn(const QString& folder)
{
    TStringFileList files;
    files.SetMask(AudioFileMask());
    files.SetDirectory(folder);
    QStringList paths;
    const QString prefix = folder.endsWith(PathSeparator()) ? folder : folder + PathSeparator();
    for (const QString& name : files.Items())
        paths << prefix + name;
    return paths;
}

}   // namespace

TLocalFilesPage::TLocalFilesPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocalFilesPage"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto* top = new QHBoxLayout();
    top->setSpacing(2);
    tbUp = new QToolButton(this);
    tbUp->setText(QStringLiteral("Вверх"));
    tbUp->setIcon(ToolImage(QStringLiteral("up")));
    tbUp->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbUp->setAutoRaise(true);
    PathBar = new TPathBar(this);
    top->addWidget(tbUp);
    top->addWidget(PathBar, 1);
    layout->addLayout(top);

    // The tool bar of each view and, centred over both, the segmented switch between the views.
    auto* barRow = new QHBoxLayout();
    FBars = new QStackedWidget(this);
    auto* folderBar = new QToolBar(FBars);
    folderBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    folderBar->setIconSize(QSize(16, 16));
    tbSubfolders = AddTool(folderBar, QStringLiteral("Искать в подпапках"), QStringLiteral("subfolders"));
    tbSubfolders->setCheckable(true);
    tbRenameFolder = AddTool(folderBar, QStringLiteral("Переименовать текущую папку"), QStringLiteral("rename-folder"));
    tbReport = AddTool(folderBar, QStringLiteral("Конструктор отчетов"), QStringLiteral("report"));
    auto* listBar = new QToolBar(FBars);
    listBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    listBar->setIconSize(QSize(16, 16));
    tbAddFiles = AddTool(listBar, QStringLiteral("Добавить файлы"), QStringLiteral("add-files"));
    tbAddFolder = AddTool(listBar, QStringLiteral("Добавить папку"), QStringLiteral("add-folder"));
    tbClear = AddTool(listBar, QStringLiteral("Очистить"), QStringLiteral("clear"));
    tbListReport = AddTool(listBar, QStringLiteral("Конструктор отчетов"), QStringLiteral("report"));
    FBars->addWidget(folderBar);
    FBars->addWidget(listBar);
    FBars->setFixedHeight(folderBar->sizeHint().height());
    FBars->setMinimumWidth(qMax(folderBar->sizeHint().width(), listBar->sizeHint().width()));
    for (QToolButton* report : {tbReport, tbListReport}) {
        report->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(report);
        report->setMenu(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            if (ReportMenuHandler)
                ReportMenuHandler(menu, ListView(), Songs());
        });
        connect(report, &QToolButton::clicked, this, &TLocalFilesPage::ReportClick);
    }
    tbRenameFolder->setEnabled(false);
    tbReport->setEnabled(false);
    tbListReport->setEnabled(false);

    FSegments = new QWidget(this);
    auto* segLayout = new QHBoxLayout(FSegments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    tbFolders = new QToolButton(FSegments);
    tbFolders->setText(QStringLiteral("Папки"));
    tbArbitrary = new QToolButton(FSegments);
    tbArbitrary->setText(QStringLiteral("Произвольные файлы"));
    // No button group: a group takes its other buttons out of the Tab order. SetSegmentIndex keeps one checked.
    QToolButton* const segments[] = {tbFolders, tbArbitrary};
    for (int i = 0; i < 2; ++i) {
        QToolButton* b = segments[i];
        b->setCheckable(true);
        b->setMinimumWidth(110);
        segLayout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, i] { SetSegmentIndex(i); });
    }
    tbFolders->setChecked(true);

    // The switch stays centred in the room the tool bar leaves: equal stretch on both sides.
    barRow->addWidget(FBars);
    barRow->addStretch(1);
    barRow->addWidget(FSegments);
    barRow->addStretch(1);
    layout->addLayout(barRow);

    lbIncomplete = new QLabel(this);
    lbIncomplete->setObjectName(QStringLiteral("lbIncomplete"));
    lbIncomplete->setText(QStringLiteral("Список неполный: просмотр папки был остановлен. Нажмите F5, чтобы "
                                         "прочитать её заново."));
    lbIncomplete->setWordWrap(true);
    lbIncomplete->setStyleSheet(QStringLiteral("QLabel { color: #8a4b00; }"));
    lbIncomplete->hide();
    layout->addWidget(lbIncomplete);

    FLists = new QStackedWidget(this);
    lvSongs = new TSongListView(FLists);
    lvSongs->setObjectName(QStringLiteral("lvSongs"));
    FListing = std::make_unique<TFolderListing>(*lvSongs->Model(), SongsFromDir);
    lvArbitraryFiles = new TSongListView(FLists);
    lvArbitraryFiles->setObjectName(QStringLiteral("lvArbitraryFiles"));
    FLists->addWidget(lvSongs);
    FLists->addWidget(lvArbitraryFiles);
    lvSongs->EnableFieldColumns(&SongsFromDir);
    lvArbitraryFiles->EnableFieldColumns(&SongsFromList);
    for (TSongListView* view : {lvSongs, lvArbitraryFiles}) {
        connect(view, &TSongListView::FieldColumnsChosen, this, [this, view] { FieldColumnsChosen(view); });
        connect(view, &TSongListView::ColumnsArranged, this, [this, view] { ColumnsArranged(view); });
    }
    layout->addWidget(FLists, 1);

    connect(PathBar, &TPathBar::PathChanged, this, &TLocalFilesPage::PathAccepted);
    connect(PathBar, &TPathBar::ReloadClicked, this, &TLocalFilesPage::Reload);
    connect(tbUp, &QToolButton::clicked, this, &TLocalFilesPage::GoUp);
    connect(tbSubfolders, &QToolButton::toggled, this, [this](bool down) {
        if (!Path().isEmpty() && !MayList()) {
            const QSignalBlocker block(tbSubfolders);
            tbSubfolders->setChecked(!down);
            return;
        }
        FListing->Recursive = down;
        if (!Path().isEmpty()) {
            FListingSettled = true;
            PathAccepted(Path());
            FListingSettled = false;
        }
    });
    connect(tbRenameFolder, &QToolButton::clicked, this, &TLocalFilesPage::RenameFolderClick);
    connect(tbAddFiles, &QToolButton::clicked, this, &TLocalFilesPage::AddFilesDialog);
    connect(tbAddFolder, &QToolButton::clicked, this, &TLocalFilesPage::AddFolderDialog);
    connect(tbClear, &QToolButton::clicked, this, &TLocalFilesPage::ClearArbitraryFiles);
    for (TSongListView* view : {lvSongs, lvArbitraryFiles}) {
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            if (!FBusy)
                UpdateFileButtons();
        });
    }
    // Keys a file manager user reaches for: reload, type a path, go up.
    auto addKey = [this](const QKeySequence& key, auto slot) {
        auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    addKey(QKeySequence(Qt::Key_F5), [this] { Reload(); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_L), [this] { PathBar->BeginEdit(); });
    addKey(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { GoUp(); });
    connect(lvSongs, &TSongListView::DoubleClicked, this, &TLocalFilesPage::OpenSelected);
    connect(lvSongs, &TSongListView::EnterPressed, this, &TLocalFilesPage::OpenSelected);
    connect(lvSongs, &TSongListView::BackspacePressed, this, &TLocalFilesPage::GoUp);
}

TLocalFilesPage::~TLocalFilesPage() = default;

QToolButton* TLocalFilesPage::AddTool(QToolBar* bar, const QString& caption, const QString& image)
{
    auto* button = new QToolButton(bar);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(ToolImage(image));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

namespace {
const QString kColumnsSection = QStringLiteral("MainForm");
const QString kColumnsKey = QStringLiteral("Columns");
const QString kColumnOrderKey = QStringLiteral("ColumnOrder");
const QString kColumnWidthsKey = QStringLiteral("ColumnWidths");
const QString kSortKey = QStringLiteral("Sort");

QStringList ReadList(const TIniDocument& settings, const QString& key)
{
    QStringList items;
    for (const QString& item : settings.ReadString(kColumnsSection, key).split(QLatin1Char(','), Qt::SkipEmptyParts))
        items << item.trimmed();
    return items;
}
}   // namespace

void TLocalFilesPage::ColumnsArranged(TSongListView* arrangedIn)
{
    if (FArranging)
        return;
    // Both lists keep one arrangement, as they keep one choice of columns.
    FArranging = true;
    for (TSongListView* view : {lvSongs, lvArbitraryFiles})
        if (view != arrangedIn) {
            view->SetColumnOrder(arrangedIn->ColumnOrder());
            view->SetColumnWidths(arrangedIn->ColumnWidths());
            if (view->SortKey() != arrangedIn->SortKey()) {
                view->SetSortKey(arrangedIn->SortKey());
                view->ApplySort();
            }
        }
    FArranging = false;
    if (!FSettings)
        return;
    FSettings->WriteString(kColumnsSection, kColumnOrderKey, arrangedIn->ColumnOrder().join(QLatin1Char(',')));
    FSettings->WriteString(kColumnsSection, kColumnWidthsKey, arrangedIn->ColumnWidths().join(QLatin1Char(',')));
    FSettings->WriteString(kColumnsSection, kSortKey, arrangedIn->SortKey());
}

void TLocalFilesPage::FieldColumnsChosen(TSongListView* chosenIn)
{
    const QStringList shown = chosenIn->ShownFields();
    for (TSongListView* view : {lvSongs, lvArbitraryFiles})
        if (view != chosenIn)
            view->SetShownFields(shown);
    if (FSettings)
        FSettings->WriteString(kColumnsSection, kColumnsKey, shown.join(QLatin1Char(',')));
}

void TLocalFilesPage::ConfigLoad(TIniDocument& settings)
{
    FSettings = &settings;
    // Without a choice the six tag columns show.
    if (settings.ValueExists(kColumnsSection, kColumnsKey)) {
        const QStringList shown =
            settings.ReadString(kColumnsSection, kColumnsKey).split(QLatin1Char(','), Qt::SkipEmptyParts);
        QStringList names;
        for (const QString& name : shown)
            names << name.trimmed();
        for (TSongListView* view : {lvSongs, lvArbitraryFiles})
            view->SetShownFields(names);
    }
    FArranging = true;
    for (TSongListView* view : {lvSongs, lvArbitraryFiles}) {
        view->SetColumnOrder(ReadList(settings, kColumnOrderKey));
        view->SetColumnWidths(ReadList(settings, kColumnWidthsKey));
        view->SetSortKey(settings.ReadString(kColumnsSection, kSortKey));
    }
    FArranging = false;
    QString path = NormalizePath(settings.ReadString(QStringLiteral("Main"), QStringLiteral("Path")));
    if (path.isEmpty() || !(QFileInfo(path).isDir() || IsCueFile(path)))
        path = MusicFolder();
    PathBar->SetPath(path);
}

TSongListView* TLocalFilesPage::ListView() const { return FSegment == 0 ? lvSongs : lvArbitraryFiles; }

TSongs& TLocalFilesPage::Songs() { return FSegment == 0 ? SongsFromDir : SongsFromList; }

TInterfaceMode TLocalFilesPage::InterfaceMode() const
{
    if (FSegment == 1)
        return imFiles;
    return IsCueFile(Path()) ? imCUE : imFiles;
}

QString TLocalFilesPage::Path() const { return PathBar->Path(); }

void TLocalFilesPage::SetPath(const QString& path) { PathBar->SetPath(path); }

void TLocalFilesPage::PathAccepted(const QString& typed)
{
    // A relative path is one below the folder shown, as in a file manager; the process's current folder
    // follows other things (the arbitrary list sets the music folder). Songs get absolute names from here.
    const QString shown = PathDisplayText.isEmpty() ? QDir::currentPath() : FolderOf(PathDisplayText);
    const QString path = NormalizePath(ResolveTypedPath(typed, shown));
    const bool exists = !path.isEmpty() && (IsCueFile(path) || QFileInfo(path).isDir());
    if (exists && !FListingSettled && !MayList()) {
        PathBar->SetPath(PathDisplayText, false);
        PathBar->EndEdit();
        return;
    }
    if (exists) {
        PathBar->SetPath(path, false);
        PathDisplayText = path;
        Q_EMIT OnGoToDir();
        ListCurrent();
        UpdateFileButtons();
        return;
    }
    ShowMessageBox(window(), QMessageBox::Critical, QStringLiteral("Ошибка"),
                   QStringLiteral("Не удается найти \"%1\"").arg(path.isEmpty() ? typed : path));
    PathBar->SetPath(PathDisplayText, false);
    PathBar->EndEdit();
    lvSongs->setFocus();
}

void TLocalFilesPage::ListCurrent()
{
    const QString path = Path();
    const bool cue = IsCueFile(path);
    ShowListing(cue, path);
    // Cue sheets name their audio files relative to their own folder.
    QDir::setCurrent(FolderOf(path));
}

void TLocalFilesPage::ShowListing(bool cue, const QString& path, const QStringList& keepSelected)
{
    FBusy = true;
    TProgress* progress = TProgress::Init(window());
    // A stopped listing keeps what it has listed so far, and says so.
    bool complete = true;
    if (cue)
        FListing->ShowCueTracks(path, *progress);
    else
        complete = FListing->List(path, *progress);
    progress->Finish();
    FBusy = false;
    lbIncomplete->setVisible(!complete);
    lvSongs->ShowColumn(TSongListModel::kFolderColumn, FListing->Recursive && !cue);
    // Folders stay first as listed, so the row we came from keeps its place.
    lvSongs->ApplySort();
    // The keyboard stays in the list, on the folder we came from, the rows selected before a reload, or the first.
    QVector<int> rows;
    for (int row = 0; !keepSelected.isEmpty() && row < lvSongs->Model()->Count(); ++row)
        if (keepSelected.contains(lvSongs->Model()->Row(row).Caption))
            rows << row;
    const int cameFrom = FListing->CameFromRow();
    if (rows.isEmpty() && cameFrom >= 0)
        rows << cameFrom;
    if (rows.isEmpty() && lvSongs->Model()->Count() > 0)
        rows << 0;
    if (!rows.isEmpty()) {
        lvSongs->SelectRows(rows);
        lvSongs->scrollTo(lvSongs->Model()->index(rows.first(), 0));
    }
    if (!FListing->PachNoAccess.isEmpty()) {
        QString lines = FListing->PachNoAccess;
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось открыть:\n") + lines.trimmed());
    }
    lvSongs->setFocus();
}

void TLocalFilesPage::Reload()
{
    if (Path().isEmpty() || !MayList())
        return;
    QStringList selected;
    for (int row : SelectedRows(lvSongs->selectionModel()))
        selected << lvSongs->Model()->Row(row).Caption;
    ShowListing(IsCueFile(Path()), Path(), selected);
    UpdateFileButtons();
}

void TLocalFilesPage::GoUp()
{
    if (FSegment != 0 || Path().isEmpty())
        return;
    const QString parent = NormalizePath(QFileInfo(Path()).absolutePath());
    if (parent.isEmpty() || parent == Path())
        return;
    PathBar->SetPath(parent);
}

void TLocalFilesPage::OpenSelected()
{
    if (FSegment != 0)
        return;
    const int row = lvSongs->FirstSelectedRow();
    if (row < 0 || lvSongs->Model()->Row(row).Data != 0)
        return;
    const QString folder = Path().endsWith(PathSeparator()) ? Path() : Path() + PathSeparator();
    PathBar->SetPath(folder + lvSongs->Model()->Row(row).Caption);
}

void TLocalFilesPage::SetSegmentIndex(int index)
{
    if (index != 0 && index != 1)
        return;
    const TInterfaceMode before = InterfaceMode();
    FSegment = index;
    tbFolders->setChecked(index == 0);
    tbArbitrary->setChecked(index == 1);
    FLists->setCurrentIndex(index);
    FBars->setCurrentIndex(index);
    tbUp->setEnabled(index == 0);
    // Leaving a cue sheet for the file list changes what the pages may do.
    if (InterfaceMode() != before)
        Q_EMIT OnGoToDir();
    UpdateFileButtons();
    QDir::setCurrent(index == 0 ? FolderOf(Path()) : MusicFolder());
}

void TLocalFilesPage::UpdateFileButtons()
{
    const bool has = ListView()->HasSelectedSong();
    tbRenameFolder->setEnabled(has && !IsDriveRoot(Path()) && InterfaceMode() == imFiles && bool(RenameFolderHandler));
    tbReport->setEnabled(has && bool(ReportHandler));
    tbListReport->setEnabled(has && bool(ReportHandler));
    Q_EMIT OnFilesClick();
}

bool TLocalFilesPage::AddArbitraryFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile() || !IsAudioFileName(fileName))
        return false;
    // The same file reached through another spelling (a link, "..", a doubled separator) is still the same.
    const QString canonical = info.canonicalFilePath();
    const QString key = QDir::separator() == QLatin1Char('\\') ? canonical.toCaseFolded() : canonical;
    if (FArbitraryKeys.contains(key))
        return false;
    FArbitraryKeys.insert(key);
    const QString full = NormalizePath(QDir::toNativeSeparators(info.absoluteFilePath()));
    ArbitraryFiles << full;
    AddFileToList(*lvArbitraryFiles->Model(), full, SongsFromList);
    return true;
}

void TLocalFilesPage::AddArbitraryFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    FBusy = true;
    TProgress* progress = TProgress::Init(window());
    progress->SetMaximum(int(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        progress->SetItem(FileNameOnly(files[i]));
        if (progress->Stopped())
            break;
        AddArbitraryFile(files[i]);
        progress->SetPosition(i + 1);
    }
    progress->Finish();
    lvArbitraryFiles->ApplySort();
    FBusy = false;
    UpdateFileButtons();
}

void TLocalFilesPage::ClearArbitraryFiles()
{
    lvArbitraryFiles->Model()->Clear();
    ArbitraryFiles.clear();
    FArbitraryKeys.clear();
    ClearSongs(SongsFromList);
    UpdateFileButtons();
}

QString TLocalFilesPage::AddDialogFolder() const
{
    TSongListView* view = ListView();
    const TSongs& songs = FSegment == 0 ? SongsFromDir : SongsFromList;
    const int index = view->FirstSelectedSong();
    if (index >= 0 && index < songs.Count()) {
        const QFileInfo info(songs[index].FileName);
        if (info.absoluteDir().exists())
            return info.absolutePath();
    }
    if (!FLastAddedFolder.isEmpty() && QFileInfo(FLastAddedFolder).isDir())
        return FLastAddedFolder;
    return FolderOf(Path());
}

void TLocalFilesPage::AddFilesDialog()
{
    const QStringList files = OpenSongsDialog ? OpenSongsDialog(AddDialogFolder())
                                              : TSharedMenus::OpenSongs(window(), AddDialogFolder());
    if (!files.isEmpty())
        FLastAddedFolder = QFileInfo(files.first()).absolutePath();
    AddArbitraryFiles(files);
}

void TLocalFilesPage::AddFolderDialog()
{
    const QString title = QStringLiteral("Выберите каталог");
    const QString folder = ChooseFolderDialog ? ChooseFolderDialog(title, AddDialogFolder())
                                              : TSharedMenus::ChooseFolder(window(), title, AddDialogFolder());
    if (folder.isEmpty())
        return;
    FLastAddedFolder = folder;
    AddArbitraryFiles(AudioFilesIn(NormalizePath(folder)));
}

void TLocalFilesPage::Drop(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (FSegment == 0) {
        const QString first = NormalizePath(paths.first());
        const QFileInfo info(first);
        if (info.isDir() || IsCueFile(first))
            PathBar->SetPath(first);
        else if (info.isFile())
            PathBar->SetPath(NormalizePath(info.absolutePath()));
        return;
    }
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            files << AudioFilesIn(NormalizePath(path));
        else if (info.isFile())
            files << path;
    }
    AddArbitraryFiles(files);
}

void TLocalFilesPage::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        AcceptCopyDrop(event);
}

void TLocalFilesPage::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls() || !AcceptCopyDrop(event))
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    Drop(paths);
}

void TLocalFilesPage::RenameFolderClick()
{
    const int row = ListView()->FirstSelectedSong();
    if (!RenameFolderHandler || row < 0)
        return;
    const TSong song = Songs()[ListView()->Model()->Row(row).Data - 1];
    const QString renamed = RenameFolderHandler(Path(), song);
    if (!renamed.isEmpty())
        PathBar->SetPath(renamed);
}

void TLocalFilesPage::ReportClick()
{
    if (ReportHandler)
        ReportHandler(ListView(), Songs());
}
