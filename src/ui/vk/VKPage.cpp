#include "ui/vk/VKPage.h"

#include "online/Keyring.h"
#include "platform/FileUtils.h"
#include "platform/IniDocument.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/Editor.h"
#include "ui/window/Images.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"
#include "ui/vk/VKLogin.h"
#include "ui/vk/VKSearchDialog.h"
#include "ui/window/UpdateDialog.h"
#include "vk/VKAudio.h"
#include "vk/VKAuthorize.h"
#include "vk/VKSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kTracksMime = QStringLiteral("application/x-lyrevane-vk-tracks");

QToolButton* ToolButton(QWidget* parent, const QString& image, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setIcon(ToolImage(image));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// Starts a drag of the selected rows of the track list: the rows carry nothing, the page knows them.
class TDragStarter : public QObject {
public:
    TDragStarter(QAbstractItemView* view, std::function<void()> ended)
        : QObject(view), FView(view), FEnded(std::move(ended))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* e = static_cast<QMouseEvent*>(event);
            FStart = e->button() == Qt::LeftButton ? e->position().toPoint() : QPoint(-1, -1);
        } else if (event->type() == QEvent::MouseMove && FStart.x() >= 0) {
            const auto* e = static_cast<QMouseEvent*>(event);
            if ((e->buttons() & Qt::LeftButton) &&
                (e->position().toPoint() - FStart).manhattanLength() >= QApplication::startDragDistance() &&
                FView->selectionModel()->hasSelection()) {
                FStart = QPoint(-1, -1);
                auto* drag = new QDrag(FView);
                auto* mime = new QMimeData;
                mime->setData(kTracksMime, QByteArray("1"));
                drag->setMimeData(mime);
                drag->exec(Qt::MoveAction);
                if (FEnded)
                    FEnded();
                return true;
            }
        }
        return false;
    }

private:
    QAbstractItemView* FView;
    std::function<void()> FEnded;
    QPoint FStart{-1, -1};
};

}   // namespace

// ---------------------------------------------------------------------------------------------------------
// TVKAlbumList

TVKAlbumList::TVKAlbumList(QWidget* parent) : QListWidget(parent)
{
    setAcceptDrops(true);
    setDropIndicatorShown(false);
}

void TVKAlbumList::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(kTracksMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TVKAlbumList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(kTracksMime)) {
        event->ignore();
        return;
    }
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0) {
        const QSignalBlocker block(this);
        setCurrentRow(row);
    }
    event->acceptProposedAction();
}

void TVKAlbumList::dragLeaveEvent(QDragLeaveEvent* event) { QListWidget::dragLeaveEvent(event); }

void TVKAlbumList::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(kTracksMime)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (OnDropTracks)
        OnDropTracks();
}

// ---------------------------------------------------------------------------------------------------------
// TVKPage

TVKPage::TVKPage(TMainWindow& form, TIniDocument& settings, QWidget* parent)
    : QWidget(parent), FForm(form), FSettings(settings)
{
    setObjectName(QStringLiteral("tsVK"));
    // A token an older version kept in the settings file leaves it now, whether or not the page is opened.
    MoveVKTokenToKeyring(settings);
    const TVKSettings s = ReadVKSettings(settings);
    FAudio = std::make_unique<TVKAudio>(s.APIURL, s.APIVersion);
    FAuthorize = std::make_unique<TVKAuthorize>(s.OAuthURL, s.AppID, VKScope(vkaAudio), vkadPopup, s.RedirectURI);
    FAuthorize->OnAuthorize = [this](TVKAuthorize&) { VKAuthorization(); };

    auto* stack = FStack = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack);

    VKPanel = new QWidget(stack);
    auto* panelLayout = new QVBoxLayout(VKPanel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    auto* toolBar = new QHBoxLayout;
    tbVKUpdate = ToolButton(VKPanel, QStringLiteral("reload"), QStringLiteral("Обновить"));
    tbVKDownload = ToolButton(VKPanel, QStringLiteral("save"), QStringLiteral("Скачать"));
    tbVKAddTracks = ToolButton(VKPanel, QStringLiteral("lookup"), QStringLiteral("Добавить"));
    tbVKUpload = ToolButton(VKPanel, QStringLiteral("add-files"), QStringLiteral("Загрузить файл в ВКонтакте"));
    toolBar->addWidget(tbVKUpdate);
    toolBar->addSpacing(8);
    toolBar->addWidget(tbVKDownload);
    toolBar->addWidget(tbVKAddTracks);
    toolBar->addWidget(tbVKUpload);
    toolBar->addStretch(1);
    panelLayout->addLayout(toolBar);
    auto* body = new QHBoxLayout;
    lbVK = new TVKAlbumList(VKPanel);
    lbVK->setObjectName(QStringLiteral("lbVK"));
    lbVK->setFixedWidth(200);
    body->addWidget(lbVK);
    FListArea = new QStackedWidget(VKPanel);
    lvVK = new TSongListView(FListArea);
    lvVK->setObjectName(QStringLiteral("lvVK"));
    lvVK->Model()->SetFirstColumnTitle(QStringLiteral("Название"));
    lvVK->Model()->SetColumnTitles({QStringLiteral("Исполнитель"), QStringLiteral("Альбом")});
    FListArea->addWidget(lvVK);
    FClosed = new QLabel(FListArea);
    FClosed->setWordWrap(true);
    FClosed->setAlignment(Qt::AlignCenter);
    FListArea->addWidget(FClosed);
    body->addWidget(FListArea, 1);
    panelLayout->addLayout(body, 1);
    stack->addWidget(VKPanel);

    pVKIn = new QWidget(stack);
    auto* inLayout = new QVBoxLayout(pVKIn);
    auto* strip = new QHBoxLayout;
    spVKInUpdate = ToolButton(pVKIn, QStringLiteral("reload"), QStringLiteral("Обновить"));
    pVKIEIn = new QLabel(QStringLiteral("<a href=\"vk\">Открыть сайт ВКонтакте в браузере</a>"), pVKIn);
    pVKIEIn->setToolTip(QStringLiteral("Открыть сайт ВКонтакте в браузере"));
    pVKIEIn->setCursor(Qt::PointingHandCursor);
    strip->addWidget(spVKInUpdate);
    strip->addWidget(pVKIEIn);
    strip->addStretch(1);
    inLayout->addLayout(strip);
    FNoApp = new QLabel(QStringLiteral("Для входа нужен номер приложения ВКонтакте: укажите его в файле настроек "
                                       "(раздел [VK], ключ AppID)."),
                        pVKIn);
    FNoApp->setWordWrap(true);
    FNoApp->setVisible(s.AppID.isEmpty());
    inLayout->addWidget(FNoApp);
    FLogin = CreateVKLoginView(pVKIn);
    inLayout->addWidget(FLogin->Widget(), 1);
    stack->addWidget(pVKIn);
    stack->setCurrentWidget(VKPanel);

    connect(tbVKUpdate, &QToolButton::clicked, this, &TVKPage::tbVKUpdateClick);
    connect(tbVKDownload, &QToolButton::clicked, this, &TVKPage::tbVKDownloadClick);
    connect(tbVKAddTracks, &QToolButton::clicked, this, &TVKPage::tbVKAddTracksClick);
    connect(tbVKUpload, &QToolButton::clicked, this, &TVKPage::tbVKUploadClick);
    connect(spVKInUpdate, &QToolButton::clicked, this, &TVKPage::spVKInUpdateClick);
    connect(pVKIEIn, &QLabel::linkActivated, this, &TVKPage::pVKIEInClick);
    connect(lbVK, &QListWidget::currentRowChanged, this, [this] { lbVKClick(); });
    lbVK->OnDropTracks = [this] { DropOnAlbum(); };
    lvVK->viewport()->installEventFilter(new TDragStarter(lvVK, [this] {
        const QSignalBlocker block(lbVK);
        lbVK->setCurrentRow(VKItemIndexPrev);
    }));
    connect(lvVK, &TSongListView::MousePressed, &FForm, &TMainWindow::SelectionChanged);
    connect(lvVK, &TSongListView::KeyReleased, this, [this](int key) {
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End ||
            key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            FForm.SelectionChanged();
    });
}

TVKPage::~TVKPage() = default;

TVKSearchDialog& TVKPage::SearchWindow()
{
    if (!FSearch) {
        const TVKSettings s = ReadVKSettings(FSettings);
        FSearch = std::make_unique<TVKSearchDialog>(s.APIURL, s.APIVersion, window());
    }
    return *FSearch;
}

bool TVKPage::LoginShown() const { return FStack->currentWidget() == pVKIn; }

QString TVKPage::ClosedMessage() const { return FListArea->currentWidget() == FClosed ? FClosed->text() : QString(); }

void TVKPage::ShowLogin()
{
    FStack->setCurrentWidget(pVKIn);
    FAuthorize->Clear();
    FLogin->Start(*FAuthorize);
}

void TVKPage::ShowList() { FStack->setCurrentWidget(VKPanel); }

void TVKPage::ShowClosed(const QString& message)
{
    lvVK->Model()->Clear();
    ClearSongs(SongsFromVK);
    lbVK->clear();
    FClosed->setText(message);
    FListArea->setCurrentWidget(FClosed);
}

void TVKPage::LoadVKPage(bool force)
{
    if (!(lbVK->count() == 0 || force) || LoginShown())
        return;
    FForm.NotSelected();
    FToken = ReadVKToken(FSettings);
    if (FToken.isEmpty()) {
        ShowLogin();
        return;
    }
    // A new listing numbers the tracks anew.
    FAuthLost = false;
    FPendingWrites.clear();
    TProgress* progress = TProgress::Init(window());
    progress->SetMaximum(0);
    FAudio->SetAccessToken(FToken);
    FAudio->Connection().Stopped = [progress] { return progress->Stop; };
    const auto done = [this, progress] {
        FAudio->Connection().Stopped = nullptr;
        progress->Finish();
    };
    bool closed = false;
    try {
        FAudio->Tracks().Get();
        closed = FAudio->Tracks().OnlyPlaceholders();
        if (!closed)
            FAudio->Albums().Get(1);
    } catch (const EVKException& e) {
        done();
        if (e.ErrorCode() == kVKErrorAuthorization)
            ShowLogin();
        else if (VKAudioClosed(e))
            ShowClosed(VKAudioClosedMessage());
        else
            ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                           e.Message() + QStringLiteral(" | ") + QString::number(e.ErrorCode()));
        return;
    } catch (const EVKError& e) {
        done();
        // Stopped by the user: nothing to tell.
        const auto* transfer = dynamic_cast<const EVKTransferError*>(&e);
        if (!transfer || transfer->ErrorCode() != leCancelled)
            ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"), e.Message());
        return;
    }
    if (closed) {
        done();
        ShowClosed(VKAudioClosedMessage());
        return;
    }
    FListArea->setCurrentWidget(lvVK);
    ClearSongs(SongsFromVK);
    TVKTracks& tracks = FAudio->Tracks();
    for (int i = 0; i < tracks.Count(); ++i) {
        TVKTrack& t = tracks.GetTrack(i);
        t.Load();
        TSong song;
        song.FileName = t.URL();
        song.Title = t.Title();
        song.Artist = t.Artist();
        song.Album = FAudio->Albums().GetTitleByID(t.AlbumID());
        song.Performance.Duration = t.Duration();
        SongsFromVK.Append(song);
    }
    RebuildAlbumList();
    {
        const QSignalBlocker block(lbVK);
        lbVK->setCurrentRow(0);
    }
    lbVKClick();
    VKItemIndexPrev = 0;
    done();
}

void TVKPage::RebuildAlbumList()
{
    const QSignalBlocker block(lbVK);
    lbVK->clear();
    lbVK->addItem(QStringLiteral("<Все песни>"));
    lbVK->addItem(QStringLiteral("<Без альбома>"));
    for (int i = 0; i < FAudio->Albums().Count(); ++i)
        lbVK->addItem(FAudio->Albums().GetAlbum(i).Title());
    for (int i = 0; i < lbVK->count(); ++i)
        lbVK->item(i)->setSizeHint(QSize(0, 25));
}

void TVKPage::lbVKClick()
{
    lvVK->Model()->Clear();
    FForm.NotSelected();
    const int entry = lbVK->currentRow();
    if (entry < 0)
        return;
    const qint64 album = entry >= 2 ? FAudio->Albums().GetAlbum(entry - 2).AlbumID() : 0;
    TVKTracks& tracks = FAudio->Tracks();
    for (int i = 0; i < SongsFromVK.Count() && i < tracks.Count(); ++i) {
        if (entry > 0) {
            TVKTrack& t = tracks.GetTrack(i);
            t.Load();
            if (t.AlbumID() != album)
                continue;
        }
        TSongListRow row;
        row.Caption = SongsFromVK[i].Title;
        row.Sub[0] = SongsFromVK[i].Artist;
        row.Sub[1] = SongsFromVK[i].Album;
        row.Image = 1;
        row.Data = i + 1;
        lvVK->Model()->AddRow(row);
    }
    VKItemIndexPrev = entry;
}

void TVKPage::tbVKUpdateClick()
{
    {
        const QSignalBlocker block(lbVK);
        lbVK->clear();
    }
    lvVK->Model()->Clear();
    LoadVKPage(true);
}

void TVKPage::spVKInUpdateClick()
{
    ShowList();
    LoadVKPage(true);
}

void TVKPage::pVKIEInClick()
{
    const QString site = QString::fromLatin1(kVKSiteURL);
    if (OpenURL)
        OpenURL(site);
    else
        OpenWebAddress(site, this);
}

void TVKPage::VKAuthorization()
{
    FToken = FAuthorize->AccessToken();
    WriteVKToken(FToken);
    const QString notice = TakeSecretsNotice();
    if (!notice.isEmpty())
        ShowMessageBox(window(), QMessageBox::Information, QStringLiteral("ВКонтакте"), notice);
    FAudio->SetAccessToken(FToken);
    ShowList();
    if (FForm.CurrentSourceTag() != 3) {
        VKPendingAction = 0;
        return;
    }
    FAuthLost = false;
    if (lbVK->count() > 0) {
        if (VKPendingAction == 2)
            WritePending();
        VKPendingAction = 0;
        FForm.SelectionChanged();
        return;
    }
    LoadVKPage(true);
}

void TVKPage::DropOnAlbum()
{
    const int entry = lbVK->currentRow();
    const auto restore = [this] {
        const QSignalBlocker block(lbVK);
        lbVK->setCurrentRow(VKItemIndexPrev);
    };
    if (entry <= 0 || !lvVK->HasSelectedSong()) {
        restore();
        return;
    }
    const QString title = entry == 1 ? QString() : lbVK->item(entry)->text();
    const int before = lbVK->count();
    restore();
    TEditor* editor = FForm.Editor;
    editor->Album->SetText(title);
    if (editor->Album->CheckBoxVisible() && !editor->Album->CheckBox()->isChecked())
        editor->Album->CheckBox()->click();
    if (FForm.bSaveOrRename->isEnabled())
        FForm.bSaveOrRename->click();
    if (lbVK->count() < before && VKItemIndexPrev > 0)
        VKItemIndexPrev = -1;
}

void TVKPage::DownloadProgress(int percent, bool& abort)
{
    TProgress* progress = TProgress::Current();
    if (!progress)
        return;
    if (percent >= 0) {
        progress->SetPosition(progress->Bar->value() + percent - FLastPercent);
        FLastPercent = percent;
    } else {
        progress->ProcessMessages();
    }
    abort = progress->Stop;
}

void TVKPage::tbVKDownloadClick()
{
    const QVector<int> selected = lvVK->SelectedSongs();
    if (selected.isEmpty())
        return;
    Download(selected);
}

void TVKPage::Download(const QVector<int>& selected)
{
    const QString symbolText =
        FSettings.ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("_"));
    const QChar symbol = symbolText.isEmpty() ? QLatin1Char('_') : symbolText.at(0);
    TVKTracks& tracks = FAudio->Tracks();
    tracks.OnDownload = [this](int percent, bool& abort) { DownloadProgress(percent, abort); };
    const auto message = [](const EVKError& e) {
        const auto* transfer = dynamic_cast<const EVKTransferError*>(&e);
        if (transfer && transfer->ErrorCode() == 404)
            return QStringLiteral("Маркер доступа просрочен или файл не существует на сервере.\nПопробуйте обновить "
                                  "страницу.\nОшибка: ") +
                   e.Message();
        return QStringLiteral("Ошибка: ") + e.Message();
    };
    if (selected.size() == 1) {
        const int index = selected.first();
        const TSong& song = SongsFromVK[index];
        const QString proposed = VKTrackFileName(song.Artist, song.Title, symbol);
        const QString path = Dialogs.SaveMp3 ? Dialogs.SaveMp3(proposed)
                                             : QFileDialog::getSaveFileName(window(), QString(), proposed,
                                                                            QStringLiteral("MP3 (*.mp3)"));
        if (path.isEmpty())
            return;
        TProgress* progress = TProgress::Init(window());
        progress->SetMaximum(100);
        progress->SetItem(QFileInfo(path).fileName());
        FLastPercent = 0;
        TOutcome outcome(QStringLiteral("Скачано файлов"), QStringLiteral("скачано"));
        outcome.Total = 1;
        try {
            tracks.Download(index, path);
        } catch (const EVKError& e) {
            progress->Finish();
            outcome.Failures << song.Title + QStringLiteral(" (") + e.Message() + QLatin1Char(')');
            ShowOutcome(this, outcome);
            ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                           QStringLiteral("Не удалось загрузить.\n") + message(e));
            return;
        }
        progress->Finish();
        outcome.Count = 1;
        ShowOutcome(this, outcome);
        return;
    }
    const QString folder = Dialogs.ChooseFolder
                               ? Dialogs.ChooseFolder(QStringLiteral("Выберите каталог"))
                               : QFileDialog::getExistingDirectory(window(), QStringLiteral("Выберите каталог"));
    if (folder.isEmpty())
        return;
    TProgress* progress = TProgress::Init(window());
    progress->SetMaximum(100 * int(selected.size()));
    QString failures;
    int done = 0;
    TOutcome outcome(QStringLiteral("Скачано файлов"), QStringLiteral("скачано"));
    outcome.Total = int(selected.size());
    for (int index : selected) {
        const TSong& song = SongsFromVK[index];
        const QString path = UniqueFileName(QDir(folder).filePath(VKTrackFileName(song.Artist, song.Title, symbol)));
        progress->SetItem(QFileInfo(path).fileName());
        progress->SetPosition(100 * done);
        FLastPercent = 0;
        try {
            tracks.Download(index, path);
            ++outcome.Count;
        } catch (const EVKError& e) {
            failures += song.Title + QStringLiteral(" (") + e.Message() + QStringLiteral(")\n");
            outcome.Failures << song.Title + QStringLiteral(" (") + e.Message() + QLatin1Char(')');
        }
        ++done;
        if (progress->Stop) {
            outcome.Stopped = done < int(selected.size());
            break;
        }
    }
    progress->Finish();
    ShowOutcome(this, outcome);
    if (!failures.isEmpty())
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось загрузить:\n") + failures);
}

void TVKPage::tbVKAddTracksClick()
{
    TVKSearchDialog& search = SearchWindow();
    search.VKAudio().SetAccessToken(FToken);
    if (Dialogs.RunSearch) {
        search.Added = false;
        Dialogs.RunSearch(search);
    } else {
        search.Search(FToken);
    }
    LoadVKPage(true);
}

void TVKPage::tbVKUploadClick()
{
    const QString file =
        Dialogs.OpenAudio ? Dialogs.OpenAudio()
                          : QFileDialog::getOpenFileName(window(), QString(), QString(), QStringLiteral("MP3 (*.mp3)"));
    if (file.isEmpty())
        return;
    TProgress* progress = TProgress::Init(window());
    progress->SetMaximum(100);
    progress->SetItem(QFileInfo(file).fileName());
    FLastPercent = 0;
    FAudio->Tracks().OnDownload = [this](int percent, bool& abort) { DownloadProgress(percent, abort); };
    try {
        FAudio->Tracks().Upload(file);
    } catch (const EVKException& e) {
        progress->Finish();
        if (e.ErrorCode() == kVKErrorAuthorization) {
            FForm.NotSelected();
            ShowLogin();
        } else {
            ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                           VKAudioClosed(e) ? VKAudioClosedMessage()
                                            : e.Message() + QStringLiteral(" | ") + QString::number(e.ErrorCode()));
        }
        return;
    } catch (const EVKError& e) {
        progress->Finish();
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось загрузить %1 (%2)").arg(QFileInfo(file).fileName(), e.Message()));
        return;
    }
    progress->Finish();
    LoadVKPage(true);
}

bool TVKPage::WriteTrack(int index, const TSong& song)
{
    TVKTrack& track = FAudio->Tracks().GetTrack(index);
    track.Load();
    const bool lyricsChanged = index < SongsFromVK.Count() && song.Lyrics != SongsFromVK[index].Lyrics;
    if (track.Title() != song.Title || track.Artist() != song.Artist || lyricsChanged) {
        track.SetTitle(song.Title);
        track.SetArtist(song.Artist);
        if (lyricsChanged)
            track.SetLyrics(song.Lyrics);
        track.Save();
    }
    const QString wanted = song.Album.trimmed();
    const qint64 current = track.AlbumID();
    bool albumsChanged = false;
    if (wanted.compare(FAudio->Albums().GetTitleByID(current), Qt::CaseInsensitive) != 0) {
        qint64 id = wanted.isEmpty() ? 0 : FAudio->Albums().GetIDByTitle(wanted);
        if (!wanted.isEmpty() && id == 0) {
            id = FAudio->Albums().Add(wanted);
            albumsChanged = true;
        }
        if (id != current)
            FAudio->Tracks().MoveToAlbum(id, {track.aid()});
    }
    TSong saved = song;
    track.Load();
    saved.Album = FAudio->Albums().GetTitleByID(track.AlbumID());
    if (index < SongsFromVK.Count())
        SongsFromVK[index] = saved;
    return albumsChanged;
}

bool TVKPage::WriteVKTrack(int index, const TSong& song, QString* reason)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (FAuthLost) {
        FPendingWrites.append({index, song});
        return fail(QStringLiteral("нужен новый вход во ВКонтакте"));
    }
    try {
        const bool albumsChanged = WriteTrack(index, song);
        // After the editor's save: the rows, and the album list when an album was made.
        QTimer::singleShot(0, this, [this, albumsChanged] {
            if (albumsChanged) {
                const int entry = lbVK->currentRow();
                RebuildAlbumList();
                const QSignalBlocker block(lbVK);
                lbVK->setCurrentRow(entry);
            }
            RefreshTitleList(lvVK->Model(), SongsFromVK);
        });
        return true;
    } catch (const EVKException& e) {
        if (e.ErrorCode() == kVKErrorAuthorization) {
            // This song and the rest of the save wait for a new login, after which they are written.
            FAuthLost = true;
            FPendingWrites.append({index, song});
            VKPendingAction = 2;
            QTimer::singleShot(0, this, [this] {
                FForm.NotSelected();
                ShowLogin();
            });
            return fail(QStringLiteral("нужен новый вход во ВКонтакте"));
        }
        if (VKAudioClosed(e))
            return fail(VKAudioClosedMessage());
        return fail(e.Message() + QStringLiteral(" | ") + QString::number(e.ErrorCode()));
    } catch (const EVKError& e) {
        return fail(e.Message());
    }
}

void TVKPage::WritePending()
{
    const auto pending = std::exchange(FPendingWrites, {});
    TProgress* progress = TProgress::Init(window());
    progress->SetMaximum(int(pending.size()));
    QString errors;
    bool albumsChanged = false;
    int done = 0;
    for (const auto& [index, song] : pending) {
        progress->SetItem(song.Artist + QStringLiteral(" - ") + song.Title);
        try {
            albumsChanged = WriteTrack(index, song) || albumsChanged;
        } catch (const EVKException& e) {
            errors += QStringLiteral("\n%1 (%2 | %3)").arg(song.Title, e.Message()).arg(e.ErrorCode());
        } catch (const EVKError& e) {
            errors += QStringLiteral("\n%1 (%2)").arg(song.Title, e.Message());
        }
        progress->SetPosition(++done);
    }
    progress->Finish();
    if (albumsChanged) {
        const int entry = lbVK->currentRow();
        RebuildAlbumList();
        const QSignalBlocker block(lbVK);
        lbVK->setCurrentRow(entry);
    }
    RefreshTitleList(lvVK->Model(), SongsFromVK);
    if (!errors.isEmpty())
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось сохранить") + errors);
}

bool TVKPage::ReadVKLyrics(int index, QString& lyrics, QString* error)
{
    try {
        TVKTrack& track = FAudio->Tracks().GetTrack(index);
        track.Load();
        lyrics = track.Lyrics();
        return true;
    } catch (const EVKException& e) {
        if (e.ErrorCode() == kVKErrorAuthorization) {
            FForm.NotSelected();
            ShowLogin();
        }
        if (error)
            *error = VKAudioClosed(e) ? VKAudioClosedMessage()
                                      : e.Message() + QStringLiteral(" | ") + QString::number(e.ErrorCode());
    } catch (const EVKError& e) {
        if (error)
            *error = e.Message();
    }
    return false;
}

TVKPage* InstallVKPage(TMainWindow& form, TIniDocument& settings)
{
    auto* page = new TVKPage(form, settings, form.SourcePages);
    TSourcePageHooks hooks;
    hooks.ListView = [page] { return page->LoginShown() ? nullptr : page->lvVK; };
    hooks.Songs = [page] { return &page->SongsFromVK; };
    hooks.Activated = [page] { page->LoadVKPage(false); };
    form.AddSourcePage(3, page, QStringLiteral("ВКонтакте"), TabImage(tiVK), hooks);
    form.Editor->WriteVKTrack = [page](int index, const TSong& song, QString* reason) {
        return page->WriteVKTrack(index, song, reason);
    };
    form.Editor->ReadVKLyrics = [page](int index, QString& lyrics, QString* error) {
        return page->ReadVKLyrics(index, lyrics, error);
    };
    return page;
}
