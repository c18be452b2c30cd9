// The iPod pages and their controller.
#include "ui/devices/IPodPage.h"

#include "shell/Settings.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorState.h"
#include "ui/browser/FileDrop.h"
#include "ui/window/Images.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"

#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString& UnknownArtist()
{
    static const QString text = QStringLiteral("<неизвестный исполнитель>");
    return text;
}

// Artist names 5 pixels from the left, centred in rows 25 pixels high, the selection in light blue.
class TArtistDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 25};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, QColor(0xBA, 0xDC, 0xFE));
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        painter->restore();
    }
};

QString SongArtist(const TSong& song) { return song.Artist.isEmpty() ? UnknownArtist() : song.Artist; }

}   // namespace

// ---------------------------------------------------------------------------------------------------------
// One page

TIPodPage::TIPodPage(const QString& mount, QWidget* parent) : QWidget(parent), FMount(mount)
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbEject = ToolBar->addAction(QStringLiteral("Извлечь"), this, &TIPodPage::EjectClick);
    tbReload =
        ToolBar->addAction(ToolImage(QStringLiteral("reload")), QStringLiteral("Обновить"), this, &TIPodPage::LoadPage);
    ToolBar->addSeparator();
    tbSongs = ToolBar->addAction(QStringLiteral("Песни"), this, &TIPodPage::ShowSongs);
    tbArtists = ToolBar->addAction(QStringLiteral("Артисты"), this, &TIPodPage::ShowArtists);
    auto* views = new QActionGroup(this);
    for (QAction* a : {tbSongs, tbArtists}) {
        a->setCheckable(true);
        views->addAction(a);
    }
    tbSongs->setChecked(true);
    ToolBar->addSeparator();
    tbAddSongs = ToolBar->addAction(ToolImage(QStringLiteral("add-files")), QStringLiteral("Добавить песни"), this,
                                    &TIPodPage::AddSongsClick);
    layout->addWidget(ToolBar);

    Notice = new QLabel(this);
    Notice->setWordWrap(true);
    Notice->setContentsMargins(6, 4, 6, 4);
    Notice->hide();
    layout->addWidget(Notice);

    Splitter = new QSplitter(Qt::Horizontal, this);
    lbIPodArtist = new QListWidget(Splitter);
    lbIPodArtist->setObjectName(QStringLiteral("lbIPodArtist"));
    lbIPodArtist->setSortingEnabled(true);
    lbIPodArtist->setItemDelegate(new TArtistDelegate(lbIPodArtist));
    lbIPodArtist->hide();
    lvIPod = new TSongListView(Splitter);
    lvIPod->setObjectName(QStringLiteral("lvIPod"));
    lvIPod->Model()->SetFirstColumnTitle(QStringLiteral("Имя"));
    Splitter->setStretchFactor(1, 1);
    layout->addWidget(Splitter, 1);

    connect(lbIPodArtist, &QListWidget::itemSelectionChanged, this, &TIPodPage::ArtistClick);
    connect(lvIPod->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TIPodPage::SelectionChanged);

    QString why;
    if (!FDevice.Open(mount)) {
        why = FDevice.Error();
    } else if (!FDevice.Writable(&why)) {
        why = QStringLiteral("Только чтение: ") + why;
    }
    tbEject->setToolTip(QStringLiteral("Извлечь ") + (FDevice.IsOpen() ? FDevice.Name() : mount));
    tbAddSongs->setEnabled(FDevice.IsOpen() && FDevice.Writable());
    if (!why.isEmpty()) {
        Notice->setText(why);
        Notice->show();
    }
}

QString TIPodPage::SelectedArtist() const
{
    const QList<QListWidgetItem*> items = lbIPodArtist->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

void TIPodPage::AddArtist(const QString& artist)
{
    if (lbIPodArtist->findItems(artist, Qt::MatchExactly).isEmpty())
        lbIPodArtist->addItem(artist);
}

void TIPodPage::AddRowIfShown(int index)
{
    const TSong& song = SongsFromIPod[index];
    if (song.FileName.isEmpty())
        return;
    if (!lbIPodArtist->isHidden()) {
        const QString selected = SelectedArtist();
        if (selected.isEmpty() || selected != SongArtist(song))
            return;
    }
    TSongListRow row = SongRow(song, index);
    row.Caption = song.FileName;
    row.Image = -1;
    lvIPod->Model()->AddRow(row);
}

void TIPodPage::LoadPage()
{
    lvIPod->Model()->Clear();
    {
        const QSignalBlocker block(lbIPodArtist);
        lbIPodArtist->clear();
    }
    ClearSongs(SongsFromIPod);
    // A fresh reading: what other programs changed on the device shows, and the indices follow it.
    if (!FDevice.Open(FMount)) {
        Notice->setText(FDevice.Error());
        Notice->show();
        return;
    }
    const int count = FDevice.Count();
    TProgress* progress = TProgress::Init(window());
    progress->SetMaximum(count);
    for (int k = 0; k < count; ++k) {
        if (progress->Stop)
            break;
        const TSong song = FDevice.SongAt(k);
        progress->SetHandle(song.Title);
        progress->SetPosition(k + 1);
        SongsFromIPod.Append(song);
        if (!song.FileName.isEmpty())
            AddArtist(SongArtist(song));
        AddRowIfShown(k);
    }
    progress->Finish();
    Q_EMIT SelectionChanged();
}

void TIPodPage::Activated()
{
    if (SongsFromIPod.IsEmpty() && FDevice.IsOpen() && FDevice.Count() > 0)
        LoadPage();
}

void TIPodPage::RebuildList()
{
    lvIPod->Model()->Clear();
    for (int k = 0; k < SongsFromIPod.Count(); ++k)
        AddRowIfShown(k);
    Q_EMIT SelectionChanged();
}

void TIPodPage::ShowSongs()
{
    tbSongs->setChecked(true);
    if (lbIPodArtist->isHidden())
        return;
    lbIPodArtist->hide();
    RebuildList();
}

void TIPodPage::ShowArtists()
{
    tbArtists->setChecked(true);
    lbIPodArtist->show();
    RebuildList();
}

void TIPodPage::ArtistClick()
{
    if (!lbIPodArtist->isHidden())
        RebuildList();
}

int TIPodPage::RowOfSong(int index) const
{
    for (int row = 0; row < lvIPod->Model()->Count(); ++row) {
        if (lvIPod->Model()->Row(row).Data == index + 1)
            return row;
    }
    return -1;
}

void TIPodPage::AddSongsClick()
{
    QStringList files;
    if (ChooseFiles) {
        files = ChooseFiles();
    } else {
        QString mask = IPodExportMask();
        mask.replace(QLatin1Char(';'), QLatin1Char(' '));
        files = QFileDialog::getOpenFileNames(this, QStringLiteral("Добавить песни"), QString(),
                                              QStringLiteral("Аудиофайлы (%1)").arg(mask));
    }
    if (!files.isEmpty())
        AddFiles(files);
}

void TIPodPage::AddFiles(const QStringList& files)
{
    if (!FDevice.IsOpen())
        return;
    if (QString reason; !FDevice.Writable(&reason)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), reason);
        return;
    }
    const int before = FDevice.Count();
    TProgress* progress = TProgress::Init(window());
    TIPodExport exporter(FDevice, *progress);
    exporter.AskCut = [this, progress](const QString& file) {
        if (AskCut)
            return AskCut(file);
        progress->SetUnvisable(true);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Резать?"),
                        QStringLiteral("Разрезать %1 на треки?").arg(QFileInfo(file).fileName()),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        const int answer = box.exec();
        progress->SetUnvisable(false);
        return answer == QMessageBox::Yes  ? TCutAnswer::Yes
               : answer == QMessageBox::No ? TCutAnswer::No
                                           : TCutAnswer::Cancel;
    };
    const QString symbol =
        SettingsIni().ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("_"));
    exporter.ReplaceSymbol = symbol.isEmpty() ? QLatin1Char('_') : symbol[0];
    exporter.Run(files);
    progress->Finish();

    if (SongsFromIPod.Count() != before) {
        LoadPage();
    } else {
        for (int k = before; k < FDevice.Count(); ++k) {
            SongsFromIPod.Append(FDevice.SongAt(k));
            if (!SongsFromIPod[k].FileName.isEmpty())
                AddArtist(SongArtist(SongsFromIPod[k]));
            AddRowIfShown(k);
        }
    }
    QStringList lines;
    for (const QString& file : exporter.Refused())
        lines << QFileInfo(file).fileName() + QStringLiteral(" не добавлен");
    lines << exporter.Errors();
    if (!lines.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), lines.join(QLatin1Char('\n')));
}

void TIPodPage::EjectClick()
{
    QString message;
    if (!TiPod::Eject(FMount, &message)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), message);
        return;
    }
    FDevice.Close();
    if (Ejected)
        Ejected();
}

void TIPodPage::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && tbAddSongs->isEnabled())
        AcceptCopyDrop(event);
}

void TIPodPage::dropEvent(QDropEvent* event)
{
    if (!AcceptCopyDrop(event))
        return;
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    }
    if (!files.isEmpty())
        AddFiles(files);
}

// ---------------------------------------------------------------------------------------------------------
// The controller

TIPodPages::TIPodPages(TMainWindow& form, const QString& table) : QObject(&form), FForm(form), FFinder(table)
{
    FFinder.Changed = [this](const QStringList& folders) { Rebuild(folders); };
}

TIPodPages* TIPodPages::Install(TMainWindow& form, const QString& table, const QStringList& folders)
{
    auto* pages = new TIPodPages(form, table);
    for (const QString& folder : folders)
        pages->FFinder.AddFolder(folder);
    pages->ConnectEditor();
    pages->Rescan();
    return pages;
}

void TIPodPages::Rescan() { FFinder.Rescan(); }

TIPodPage* TIPodPages::Page(int tag) const
{
    const int i = tag - 100;
    return i >= 0 && i < FPages.size() ? FPages[i].data() : nullptr;
}

TIPodPage* TIPodPages::CurrentPage() const { return Page(FForm.CurrentSourceTag()); }

void TIPodPages::Rebuild(const QStringList& folders)
{
    const int shown = FForm.CurrentSourceTag();
    for (int i = 0; i < FPages.size(); ++i) {
        FForm.RemoveSourcePage(100 + i);
        if (FPages[i])
            FPages[i]->deleteLater();
    }
    FPages.clear();
    for (int i = 0; i < folders.size() && i < 100; ++i) {
        auto* page = new TIPodPage(folders[i]);
        const int tag = 100 + i;
        FPages.append(page);
        TSourcePageHooks hooks;
        hooks.ListView = [page] { return page->ListView(); };
        hooks.Songs = [page] { return &page->Songs(); };
        hooks.Activated = [page] { page->Activated(); };
        const QString name = page->Device().IsOpen() ? page->Device().Name() : QFileInfo(folders[i]).fileName();
        FForm.AddSourcePage(tag, page, name, TabImage(tiIPod), hooks);
        connect(page, &TIPodPage::SelectionChanged, &FForm, [this, page] {
            if (CurrentPage() == page)
                FForm.SelectionChanged();
        });
        page->Ejected = [this, folder = folders[i]] {
            FFinder.RemoveFolder(folder);
            Rescan();
        };
    }
    // The page that showed comes back when it still exists.
    if (shown >= 100 && shown < 200 && Page(shown))
        FForm.SetCurrentSourceTag(shown);
}

void TIPodPages::ConnectEditor()
{
    TEditor* editor = FForm.Editor;
    if (!editor)
        return;
    editor->WriteIPodTrack = [this](int index, const TSong& song, QString* reason) {
        TIPodPage* page = CurrentPage();
        if (!page || !page->Device().IsOpen()) {
            if (reason)
                *reason = QStringLiteral("iPod не подключён");
            return false;
        }
        if (!page->Device().WriteTrack(index, song)) {
            if (reason)
                *reason = page->Device().Error();
            return false;
        }
        return true;
    };
    // The editor names the cover's song by its row in the list.
    editor->ReadIPodCover = [this](int row, TCoverPicture& picture) {
        TIPodPage* page = CurrentPage();
        if (!page || row < 0 || row >= page->ListView()->Model()->Count())
            return false;
        return page->Device().ReadArtwork(page->ListView()->Model()->Row(row).Data - 1, picture);
    };
    editor->WriteIPodCover = [this](int index, const TSong&, TCoverChange change, const TCoverPicture& picture,
                                    QString* reason) {
        TIPodPage* page = CurrentPage();
        if (!page) {
            if (reason)
                *reason = QStringLiteral("iPod не подключён");
            return false;
        }
        bool ok = true;
        if (change == ccWrite)
            ok = page->Device().SetArtwork(index, picture);
        else if (change == ccDelete)
            ok = page->Device().DeleteArtwork(index);
        if (!ok && reason)
            *reason = page->Device().Error();
        return ok;
    };
}
