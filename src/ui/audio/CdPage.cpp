// The audio CD pages and the controller that adds and removes them as discs come and go.
#include "ui/audio/CdPage.h"

#include "audio/AudioSteps.h"
#include "audio/CDDiscId.h"
#include "audio/CDRip.h"
#include "devices/DriveWatch.h"
#include "ui/window/Images.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/browser/SongListView.h"
#include "ui/online/AlbumSearchDialog.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QToolBar>
#include <QVBoxLayout>

#include <mutex>

namespace {

// The drive of the CD page showing, for the converter's workers, which must not touch the window.
std::mutex gActiveDriveMutex;
QString gActiveDrive;

void SetActiveDrive(const QString& name)
{
    const std::lock_guard<std::mutex> lock(gActiveDriveMutex);
    gActiveDrive = name;
}

QString ActiveDrive()
{
    const std::lock_guard<std::mutex> lock(gActiveDriveMutex);
    return gActiveDrive;
}

// "Track07.cda" is track 7 of the disc in the drive of the page showing; each rip opens the drive afresh
// with a ripper of its own, so the window's rescans never meet it.
bool RipCdaSong(const QString& song, const QString& wav, TStepControl& control)
{
    static const QRegularExpression number(QStringLiteral("(\\d+)\\.cda$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = number.match(song);
    TCDRip rip;
    rip.SetDrives({ActiveDrive()});
    if (!match.hasMatch() || !rip.SetActiveCDROM(0)) {
        control.Error = rip.LastError.isEmpty() ? QStringLiteral("нет диска") : rip.LastError;
        return false;
    }
    rip.OnProgress = [&](int percent) {
        if ((control.Progress && control.Progress(percent)) || (control.Stop && *control.Stop))
            rip.CancelRip();
    };
    if (rip.RipTrack(match.captured(1).toInt(), wav)) {
        if (rip.RippedFile == wav)
            return true;
        // The converter reads the WAV under the name it gave.
        QFile::remove(rip.RippedFile);
        control.Error = QStringLiteral("файл %1 уже существует").arg(wav);
        return false;
    }
    control.Stopped = rip.Cancelled();
    control.Error = rip.LastError;
    return false;
}

}   // namespace

TAudioCDPage::TAudioCDPage(int drive, QWidget* parent) : QWidget(parent), FDrive(drive)
{
    setObjectName(QStringLiteral("frAudioCD%1").arg(drive));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    aEject = ToolBar->addAction(QStringLiteral("Извлечь"));
    aEject->setToolTip(QStringLiteral("Извлечь"));
    ToolBar->addSeparator();
    aFreeDB = ToolBar->addAction(QStringLiteral("FreeDB"));
    aFreeDB->setData(1);
    aMusicBrainz = ToolBar->addAction(QStringLiteral("MusicBrainz"));
    aMusicBrainz->setData(2);
    aDiscogs = ToolBar->addAction(QStringLiteral("Discogs"));
    aDiscogs->setData(3);
    ToolBar->addSeparator();
    aAlbumInOneFile = ToolBar->addAction(QStringLiteral("Альбом в одном файле +CUE"));
    aAlbumInOneFile->setToolTip(QStringLiteral("Альбом в одном файле +CUE"));
    aAlbumInOneFile->setCheckable(true);
    layout->addWidget(ToolBar);
    ListView = new TSongListView(this);
    ListView->setObjectName(QStringLiteral("lvAudioCD"));
    layout->addWidget(ListView);

    connect(aEject, &QAction::triggered, this, &TAudioCDPage::EjectClicked);
    for (QAction* lookup : {aFreeDB, aMusicBrainz, aDiscogs})
        connect(lookup, &QAction::triggered, this, [this, lookup] { emit LookupClicked(lookup->data().toInt()); });
    connect(aAlbumInOneFile, &QAction::toggled, this, &TAudioCDPage::AlbumInOneFileToggled);
}

void TAudioCDPage::SetDisc(const TCDDiscToc& toc, const TCDText& text, const QVector<int>& durations)
{
    FToc = toc;
    FText = text;
    FDurations = durations;
}

bool TAudioCDPage::AlbumInOneFile() const { return aAlbumInOneFile->isChecked(); }

void TAudioCDPage::FillSongs()
{
    Songs.Reset();
    TSongListModel* model = ListView->Model();
    model->Clear();
    for (int n = 1; n <= FDurations.size(); ++n) {
        TSong song;
        song.FileName = QStringLiteral("Track%1.cda").arg(n, 2, 10, QLatin1Char('0'));
        song.Track = QString::number(n);
        song.Performance.Duration = FDurations[n - 1];
        song.Title = FText.TrackTitles.value(n - 1);
        song.Artist = FText.TrackPerformers.value(n - 1);
        if (song.Artist.isEmpty())
            song.Artist = FText.Performer;
        song.Album = FText.Title;
        Songs.Append(song);
        TSongListRow row;
        row.Caption = song.FileName;
        row.Sub[0] = song.Track;
        row.Sub[1] = song.Title;
        row.Sub[2] = song.Artist;
        row.Sub[3] = song.Album;
        row.Data = n;
        model->AddRow(row);
    }
}

void TAudioCDPage::TakeFoundSongs(const TSongs& found)
{
    TSongListModel* model = ListView->Model();
    for (int row = 0, k = 0; row < model->Count() && k < found.Count(); ++row) {
        const int index = model->Row(row).Data - 1;
        if (index < 0 || index >= Songs.Count())
            continue;
        const TSong& from = found[k++];
        TSong& song = Songs[index];
        song.Track = from.Track;
        song.Title = from.Title;
        song.Artist = from.Artist;
        song.Album = from.Album;
        song.Year = from.Year;
        song.Genre = from.Genre;
        const QString values[6] = {song.Track, song.Title, song.Artist, song.Album, song.Year, song.Genre};
        for (int sub = 0; sub < 6; ++sub)
            model->SetSubItem(row, sub, values[sub]);
    }
}

TCdPages::TCdPages(TMainWindow& form, TCDRip& rip, TDriveWatch* watch, QObject* parent)
    : QObject(parent), FForm(form), FRip(rip)
{
    if (watch)
        connect(watch, &TDriveWatch::DrivesChanged, this, &TCdPages::Rescan);
    // The whole disc needs no selected track: the action button follows the button.
    connect(this, &TCdPages::AlbumInOneFileToggled, &FForm, [this] { FForm.SelectionChanged(); });
}

TCdPages::~TCdPages() = default;

TAudioCDPage* TCdPages::Page(int drive) const
{
    const auto it = FPages.find(drive);
    return it == FPages.end() ? nullptr : it->second.data();
}

TAudioCDPage* TCdPages::CurrentPage() const
{
    const int tag = FForm.CurrentSourceTag();
    return Page(tag - kFirstCdPageTag);
}

void TCdPages::Rescan()
{
    bool changed = false;
    const int count = std::min(FRip.CDROMCount(), kMaxCdPages);
    for (int drive = 0; drive < count; ++drive) {
        const bool audio = FRip.SetActiveCDROM(drive) && FRip.TrackCount() > 0;
        TAudioCDPage* page = Page(drive);
        if (!audio) {
            if (page) {
                FForm.RemoveSourcePage(kFirstCdPageTag + drive);
                FPages.erase(drive);
                page->deleteLater();
                changed = true;
            }
            continue;
        }
        QVector<int> durations;
        for (int i = 0; i < FRip.TrackCount(); ++i)
            durations << FRip.TrackDuration(i);
        // A page already showing this very disc keeps its songs and whatever was looked up for them.
        if (page && page->Toc().LeadOut == FRip.Toc.LeadOut && page->Toc().Entries.size() == FRip.Toc.Entries.size())
            continue;
        if (!page) {
            page = new TAudioCDPage(drive);
            FPages[drive] = page;
            connect(page, &TAudioCDPage::EjectClicked, this, [this, page] { Eject(page); });
            connect(page, &TAudioCDPage::LookupClicked, this, [this, page](int tag) { Lookup(page, tag); });
            connect(page, &TAudioCDPage::AlbumInOneFileToggled, this, &TCdPages::AlbumInOneFileToggled);
            // Clicks, Shift, Ctrl+A and the arrows reach the window as on any other source: the action button
            // and the information follow the tracks selected.
            connect(page->ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, page] {
                if (CurrentPage() == page)
                    FForm.SelectionChanged();
            });
            TSourcePageHooks hooks;
            hooks.ListView = [page] { return page->ListView; };
            hooks.Songs = [page] { return &page->Songs; };
            hooks.Activated = [this, page] {
                SetActiveDrive(FRip.CDROMName(page->Drive()));
                if (page->ListView->Model()->Count() == 0)
                    page->FillSongs();
            };
            FForm.AddSourcePage(kFirstCdPageTag + drive, page, QStringLiteral("Аудио CD"), TabImage(tiAudioCD), hooks);
        }
        page->SetDisc(FRip.Toc, FRip.CDText, durations);
        page->FillSongs();
        changed = true;
    }
    // The library's view of a drive is renewed on each look; the page showing keeps its drive selected.
    FRip.DeactiveCDROM();
    if (TAudioCDPage* current = CurrentPage()) {
        FRip.SetActiveCDROM(current->Drive());
        SetActiveDrive(FRip.CDROMName(current->Drive()));
    }
    if (changed)
        emit PagesChanged();
}

void TCdPages::Eject(TAudioCDPage* page)
{
    FRip.SetActiveCDROM(page->Drive());
    FRip.EjectCD(true);
    Rescan();
}

void TCdPages::Lookup(TAudioCDPage* page, int tag)
{
    // The whole disc is looked up, whatever is selected.
    QVector<int> rows;
    for (int i = 0; i < page->ListView->Model()->Count(); ++i)
        rows << i;
    page->ListView->SelectRows(rows);
    TSongs found;
    int result = 0;
    if (FLookupHook) {
        result = FLookupHook(*page, tag, found);
    } else if (tag == 1) {
        result =
            TAlbumSearchDialog::FreeDBDiscSearch(page->ListView, page->Songs, CDCddbQuery(page->Toc()), found, &FForm);
    } else if (tag == 2) {
        result = TAlbumSearchDialog::MusicBrainzDiscSearch(page->ListView, page->Songs, MusicBrainzDiscId(page->Toc()),
                                                           found, &FForm);
    } else if (tag == 3) {
        result = TAlbumSearchDialog::DiscogsSearch(page->ListView, page->Songs, page->CDText().Title, found, &FForm);
    }
    if (result == 1) {
        page->TakeFoundSongs(found);
        FForm.SelectionChanged();
    }
}

TCDImageResult TCdPages::RipImage(TAudioCDPage* page, const TConvertSettings& settings, TProgressSink& progress)
{
    TCDImageResult result;
    if (!page || !FRip.SetActiveCDROM(page->Drive())) {
        result.Error = QStringLiteral("Ошибка грабинга (%1)").arg(FRip.LastError);
        return result;
    }
    std::vector<TSong> songs;
    for (int i = 0; i < page->ListView->Model()->Count(); ++i) {
        const int index = page->ListView->Model()->Row(i).Data - 1;
        if (index >= 0 && index < page->Songs.Count())
            songs.push_back(page->Songs[index]);
    }
    return RipCDImage(FRip, settings, songs, progress);
}

TCDRip& CdPagesRipper()
{
    static TCDRip rip;
    return rip;
}

TCdPages* InstallCdPages(TMainWindow* form, TDriveWatch* watch, const QStringList& drives)
{
    TCDRip& rip = CdPagesRipper();
    if (drives.isEmpty())
        rip.FindDrives();
    else
        rip.SetDrives(drives);
    if (!watch)
        watch = new TDriveWatch(form);
    auto* pages = new TCdPages(*form, rip, watch, form);
    form->SetCdPages(pages);
    pages->Rescan();
    SetCdaDecoder(RipCdaSong);
    return pages;
}
