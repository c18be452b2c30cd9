#include "ui/online/TrackSearchDialog.h"

#include "online/AcoustID.h"
#include "online/Lookup.h"
#include "online/MBRecording.h"
#include "online/OnlineSettings.h"
#include "shell/Settings.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

std::function<int(TTrackSearchDialog&)> gShowHook;

}   // namespace

void TTrackSearchDialog::SetShowHook(std::function<int(TTrackSearchDialog&)> hook) { gShowHook = std::move(hook); }

TTrackSearchDialog::TTrackSearchDialog(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("AcoustID"));
    resize(483, 178);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvTracks = new QTreeWidget(this);
    lvTracks->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Исполнитель")});
    lvTracks->setColumnWidth(0, 150);
    lvTracks->setColumnWidth(1, 150);
    lvTracks->setRootIsDecorated(false);
    lvTracks->setAllColumnsShowFocus(true);
    lvTracks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTracks->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(lvTracks);
    connect(lvTracks, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        Chosen = lvTracks->indexOfTopLevelItem(item);
        accept();
    });
}

int TTrackSearchDialog::AcoustIDSearch(TSongListView* list, const TSongs& songs, TSongs& songsOut, QWidget* parent)
{
    songsOut = TSongs();
    if (!list)
        return 2;
    const QVector<int> selected = list->SelectedSongs();
    const bool single = selected.size() < 2;
    const TOnlineSettings settings = ReadOnlineSettings(SettingsIni());
    if (settings.AcoustIDKey.isEmpty()) {
        ShowMessageBox(parent, QMessageBox::Information, QStringLiteral("AcoustID"),
                       QStringLiteral("Для поиска по аудио отпечатку нужен ключ приложения AcoustID (его выдают на "
                                      "acoustid.org): впишите его в настройки, \"Online\"/\"AcoustIDKey\""));
        return 2;
    }
    QPointer<TProgress> progress = TProgress::Init(parent);
    progress->setWindowTitle(QStringLiteral("AcoustID"));
    progress->SetMaximum(int(selected.size()));
    const auto stopped = [&progress] { return !progress || progress->Stop; };
    QString messages;
    bool received = false;
    int lastChoice = 2;
    int position = 0;
    for (int index : selected) {
        if (index < 0 || index >= songs.Count())
            continue;
        TSong copy = songs[index];
        if (!stopped()) {
            progress->SetHandle(QFileInfo(copy.FileName).fileName());
            progress->SetPosition(++position);
            // The fingerprint and the look-up run on a worker; the window keeps painting meanwhile.
            auto tracks = std::make_shared<QVector<TAcoustIDTrack>>();
            TWebSearch worker([settings, tracks](const QString& file, QString* error) {
                TAcoustID acoustid(settings.AcoustIDURL, settings.AcoustIDKey);
                const bool found = acoustid.Lookup(file, error);
                *tracks = acoustid.Tracks;
                return found;
            });
            worker.FileName = copy.FileName;
            worker.start();
            while (!worker.wait(10)) {
                if (progress)
                    progress->ProcessMessages(true);
                else
                    WaitProcessingEvents(1);
            }
            if (!stopped()) {
                if (worker.Found && !tracks->isEmpty()) {
                    int chosen = 0;
                    if (single && tracks->size() > 1) {
                        TTrackSearchDialog window(parent);
                        for (const TAcoustIDTrack& t : *tracks)
                            new QTreeWidgetItem(window.lvTracks, {t.Title, t.Artist});
                        if (progress)
                            progress->hide();
                        lastChoice = gShowHook ? gShowHook(window) : window.exec();
                        if (lastChoice != QDialog::Accepted || window.Chosen < 0 || window.Chosen >= tracks->size()) {
                            songsOut.Append(copy);
                            if (progress)
                                progress->Finish();
                            return 2;
                        }
                        lastChoice = 1;
                        chosen = window.Chosen;
                        if (progress)
                            progress->show();
                    }
                    const TAcoustIDTrack& track = tracks->at(chosen);
                    TRecordingSong found;
                    QString error;
                    if (LookupSongByID(settings.MusicBrainzURL, track.MBID, track.ReleaseID, found, &error,
                                       MusicBrainzOptions(settings.CddbEmail), stopped)) {
                        // What the answers leave out (a recording on no release has no album, number
                        // or year) stays the song's own.
                        const auto take = [](QString& field, const QString& value) {
                            if (!value.trimmed().isEmpty())
                                field = value.trimmed();
                        };
                        take(copy.Title, found.Title.isEmpty() ? track.Title : found.Title);
                        take(copy.Artist, found.Artist.isEmpty() ? track.Artist : found.Artist);
                        take(copy.Track, found.Track);
                        take(copy.Album, found.Album);
                        take(copy.Year, found.Year);
                        take(copy.MusicBrainzRecordingId, track.MBID);
                        take(copy.MusicBrainzArtistId, found.ArtistID);
                        // The release's ids go with the album, track and year taken from it.
                        if (!found.ReleaseID.isEmpty()) {
                            copy.MusicBrainzReleaseId = found.ReleaseID;
                            copy.MusicBrainzTrackId = found.TrackID;
                        }
                        received = true;
                    } else {
                        messages +=
                            QStringLiteral("MB error: %1 (%2)\r\n").arg(QFileInfo(copy.FileName).fileName(), error);
                    }
                } else {
                    messages += worker.Msg + QStringLiteral("\r\n");
                }
            }
        }
        songsOut.Append(copy);
    }
    if (progress)
        progress->Finish();
    if (!messages.isEmpty())
        ShowMessageBox(parent, QMessageBox::Information, QStringLiteral("AcoustID"), messages.trimmed());
    return received ? 1 : lastChoice;
}
