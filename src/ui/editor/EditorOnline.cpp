// The tag editor's web buttons: the fingerprint search of the field panel, the cover search of the cover
// page and the lyrics search of the lyrics page. Apart from Editor.cpp because the web plumbing and the
// pattern engine each bring a URL encoder of their own.
#include "ui/editor/Editor.h"

#include "online/CoverSearch.h"
#include "online/LyricsSearch.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/CoverPage.h"
#include "ui/editor/LyricsPage.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"
#include "ui/window/UpdateDialog.h"
#include "ui/online/CoverSearchDialog.h"
#include "ui/online/TrackSearchDialog.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <optional>

namespace {

constexpr int kLyricsSegment = 1;

QString ShownName(const TSong& song, TInterfaceMode mode)
{
    if (mode == imFiles)
        return QFileInfo(song.FileName).fileName();
    return song.Artist + QStringLiteral(" - ") + song.Title;
}

}   // namespace

void TEditor::ConnectOnline()
{
    FLyricsSearch = std::make_shared<TLyricsSearch>();
    const QList<QAction*> lookups = WebLookup->actions();
    connect(lookups[0], &QAction::triggered, this, &TEditor::TrackLookup);
    connect(CoverPage->tbImageLookup, &QToolButton::clicked, this, [this] { tbImageLookupClick(-1); });
    for (QAction* action : {CoverPage->piCoverArt, CoverPage->piAmazon, CoverPage->piDiscogs})
        connect(action, &QAction::triggered, this, [this, action] {
            // The entry's tick is the search's to set.
            action->setChecked(!action->isChecked());
            tbImageLookupClick(action->data().toInt());
        });
    connect(LyricsPage->tbLookupLyrics, &QToolButton::clicked, this, [this] { tbLookupLyricsClick(-1); });
    connect(LyricsPage->piLyricsURL, &QAction::triggered, this, &TEditor::piLyricsURLClick);
    if (!SettingsFolder().isEmpty())
        LoadLyricsSites();
}

bool TEditor::LoadLyricsSites(const QString& path)
{
    QMenu* menu = LyricsPage->pmLyricsFind;
    for (QAction* action : menu->actions())
        if (action->isCheckable())
            delete action;
    const QString file = path.isEmpty() ? SettingsFilePath(QStringLiteral("lyrics.js")) : path;
    QString error;
    const bool loaded = FLyricsSearch->LoadFromFile(file, &error);
    if (!loaded && !error.isEmpty())
        qWarning("%s: %s", qPrintable(file), qPrintable(error));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int i = 0; i < FLyricsSearch->ServiceCount(); ++i) {
        const TLyricsService& site = FLyricsSearch->Service[i];
        QPixmap icon;
        icon.loadFromData(FLyricsSearch->GetIcon(i));
        QAction* action = menu->addAction(site.Name);
        if (!icon.isNull())
            action->setIcon(QIcon(icon));
        action->setCheckable(true);
        action->setData(site.Name);
        action->setProperty("siteIndex", i);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, i, action] {
            action->setChecked(false);
            tbLookupLyricsClick(i);
        });
    }
    LyricsPage->tbLookupLyrics->setEnabled(FLyricsSearch->ServiceCount() > 0);
    return loaded;
}

void TEditor::piLyricsURLClick()
{
    if (FLyricsSearch && !FLyricsSearch->LyricsURL.isEmpty())
        OpenWebAddress(FLyricsSearch->LyricsURL, window());
}

bool TEditor::ApplyLyricsResult(int index, const QString& lyrics, bool several, bool first, QString* failure)
{
    if (!several) {
        SetFieldText(efLyrics, lyrics);
        FieldChanged(Lyrics);
        LyricsPage->piLyricsURL->setText(FLyricsSearch->LyricsURL);
        LyricsPage->piLyricsURL->setEnabled(true);
        return true;
    }
    TSong copy = SongsGlobal[index];
    copy.Lyrics = lyrics;
    const TEditorWriter writer = WriterForMode();
    QString reason;
    if (!writer || !writer(index, copy, &reason)) {
        *failure +=
            QStringLiteral("Не удалось сохранить ") + QFileInfo(copy.FileName).fileName() + QStringLiteral("\r\n");
        return false;
    }
    SongsGlobal[index] = copy;
    if (first) {
        ReadNow = true;
        SetFieldText(efLyrics, lyrics);
        ReadNow = false;
    }
    return true;
}

void TEditor::tbLookupLyricsClick(int site)
{
    if (!ListViewGlobal || !ListViewGlobal->HasSelectedSong() || FLyricsSearch->ServiceCount() == 0)
        return;
    const bool several = ListViewGlobal->HasSeveralSelectedSongs();
    const QVector<int> selected = ListViewGlobal->SelectedSongs();
    QList<QAction*> entries;
    for (QAction* action : LyricsPage->pmLyricsFind->actions())
        if (action->isCheckable())
            entries << action;
    const auto entryOf = [&entries](int i) -> QAction* {
        for (QAction* a : entries)
            if (a->property("siteIndex").toInt() == i)
                return a;
        return nullptr;
    };
    const auto markFailed = [&](int i) {
        if (QAction* a = entryOf(i)) {
            a->setText(QStringLiteral("%1 (%2)").arg(FLyricsSearch->Service[i].Name, FLyricsSearch->LyricsErrorMsg));
            a->setEnabled(false);
        }
    };
    QString notFound;
    QPointer<TProgress> progress = TProgress::Init(window());
    progress->setWindowTitle(QStringLiteral("Поиск слов песен"));
    progress->SetMaximum(int(selected.size()));
    FLyricsSearch->Stopped = [&progress] { return !progress || progress->Stop; };
    std::optional<TUndoBatch> batch;
    if (several) {
        // The memo is not the several songs' lyrics: a later save must not write it.
        Lyrics->CheckBox()->setChecked(false);
        if (FPageMarked[kLyricsSegment]) {
            FPageMarked[kLyricsSegment] = false;
            FSegmentButtons[kLyricsSegment]->setText(FSegmentCaptions[kLyricsSegment]);
        }
        batch.emplace(QStringLiteral("Слова песен"));
    }
    bool first = true;
    int position = 0;
    for (int index : selected) {
        if (index < 0 || index >= SongsGlobal.Count())
            continue;
        progress->SetPosition(++position);
        if (!progress || progress->Stop)
            break;
        const TSong& song = SongsGlobal[index];
        const QString shown = ShownName(song, FInterfaceMode);
        progress->SetHandle(shown);
        if (song.Artist.trimmed().isEmpty() || song.Title.trimmed().isEmpty()) {
            notFound += shown + QStringLiteral(" (пустое поле название/артист)\r\n");
            first = false;
            continue;
        }
        if (site < 0) {
            bool found = false;
            for (int i = 0; i < FLyricsSearch->ServiceCount() && !(progress && progress->Stop); ++i) {
                QAction* entry = entryOf(i);
                if (entry && !entry->isEnabled())
                    continue;
                if (FLyricsSearch->LyricsLookup(i, song.Artist, song.Title)) {
                    found = true;
                    if (ApplyLyricsResult(index, FLyricsSearch->Lyrics, several, first, &notFound) && !several && entry)
                        entry->setChecked(true);
                    break;
                }
                if (!several)
                    markFailed(i);
            }
            if (!found && !FLyricsSearch->LyricsErrorMsg.isEmpty())
                notFound += shown + QStringLiteral("\r\n");
        } else if (FLyricsSearch->LyricsLookup(site, song.Artist, song.Title)) {
            if (ApplyLyricsResult(index, FLyricsSearch->Lyrics, several, first, &notFound) && !several)
                if (QAction* entry = entryOf(site))
                    entry->setChecked(true);
        } else if (several) {
            notFound += QStringLiteral("%1 (%2)\r\n").arg(shown, FLyricsSearch->LyricsErrorMsg);
        } else {
            markFailed(site);
            notFound = QStringLiteral("%1 (%2)").arg(shown, FLyricsSearch->LyricsErrorMsg);
        }
        first = false;
    }
    batch.reset();
    FLyricsSearch->Stopped = {};
    if (progress)
        progress->Finish();
    if (several)
        RefreshFileList(ListViewGlobal->Model(), SongsGlobal);
    if (!notFound.isEmpty())
        ShowMessageBox(window(), QMessageBox::Information, QStringLiteral("Поиск слов песен"),
                       QStringLiteral("Не найдено для:\r\n") + notFound.trimmed());
    else if (several)
        ShowMessageBox(window(), QMessageBox::Information, QStringLiteral("Поиск слов песен"),
                       QStringLiteral("Слова песен для выбранных файлов успешно найдены и сохранены"));
}

void TEditor::tbImageLookupClick(int service)
{
    if (!ListViewGlobal || !ListViewGlobal->HasSelectedSong())
        return;
    QString artist;
    QString album;
    for (int index : ListViewGlobal->SelectedSongs())
        if (index >= 0 && index < SongsGlobal.Count() && !SongsGlobal[index].Artist.trimmed().isEmpty() &&
            !SongsGlobal[index].Album.trimmed().isEmpty()) {
            artist = SongsGlobal[index].Artist.trimmed();
            album = SongsGlobal[index].Album.trimmed();
            break;
        }
    if (artist.isEmpty()) {
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Поле исполнитель или альбом пустое. Поиск невозможен"));
        return;
    }
    const QList<QAction*> entries = {CoverPage->piCoverArt, CoverPage->piAmazon, CoverPage->piDiscogs};
    QList<int> order;
    if (service < 0)
        order = {0, 1, 2};
    else
        order = {service};
    int result = 0;
    int used = -1;
    TCoverPicture picture;
    for (int s : order) {
        if (!entries[s]->isEnabled())
            continue;
        used = s;
        result = TCoverSearchDialog::Search(TCoverSearchDialog::TService(s), artist, album, picture, window());
        if (result != 7)
            break;
        entries[s]->setText(entries[s]->text() + QStringLiteral(" (") + TCoverSearchDialog::CoverSearchMessage +
                            QLatin1Char(')'));
        entries[s]->setEnabled(false);
    }
    if (result == 7) {
        ShowMessageBox(window(), QMessageBox::Information, QStringLiteral("Поиск обложки"),
                       QStringLiteral("Не найдено"));
        return;
    }
    if (result != 1 || used < 0)
        return;
    for (QAction* a : entries)
        a->setChecked(a == entries[used]);
    CoverChanged(picture);
}

void TEditor::TrackLookup()
{
    if (!ListViewGlobal || !ListViewGlobal->HasSelectedSong())
        return;
    const QVector<int> selected = ListViewGlobal->SelectedSongs();
    TSongs found;
    if (TTrackSearchDialog::AcoustIDSearch(ListViewGlobal, SongsGlobal, found, window()) != 1)
        return;
    // A field the answers gave no song a value for keeps what the editor shows and stays unticked, so
    // that the save leaves it as the files have it.
    quint32 untouched = 0;
    for (TEditorField field : {efTitle, efArtist, efNumber, efAlbum, efYear, efGenre}) {
        QString TSong::*member = EditorFieldMember(field);
        bool given = false;
        int k = 0;
        for (int index : selected) {
            if (index < 0 || index >= SongsGlobal.Count())
                continue;
            given = given || (k < found.Count() && found[k].*member != SongsGlobal[index].*member);
            ++k;
        }
        if (!given)
            untouched |= 1U << field;
    }
    SongsFromWeb = found;
    ApplyWebResults(untouched);
}
