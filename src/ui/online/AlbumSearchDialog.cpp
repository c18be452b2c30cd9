#include "ui/online/AlbumSearchDialog.h"

#include "online/Discogs.h"
#include "online/FreeDB.h"
#include "online/Keyring.h"
#include "online/MusicBrainz.h"
#include "shell/Settings.h"
#include "ui/editor/EditorState.h"
#include "ui/window/InputBox.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"
#include "ui/window/UpdateDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

TAlbumSearchDialog::TShowHook gShowHook;

// The progress window of one request: marquee, "Отмена" stops the request, closed on every path.
class TRequestProgress {
public:
    explicit TRequestProgress(QWidget* form) : FProgress(TProgress::Init(form)) { FProgress->Bar->setRange(0, 0); }
    ~TRequestProgress() { FProgress->Finish(); }
    TStopFlag Flag() const
    {
        TProgress* p = FProgress;
        return [p] { return p->Stop; };
    }

private:
    TProgress* FProgress;
};

void Warn(QWidget* parent, const QString& text)
{
    ShowMessageBox(parent, QMessageBox::Warning, QStringLiteral("Ошибка"), text);
}

}   // namespace

void TAlbumSearchDialog::SetShowHook(TShowHook hook) { gShowHook = std::move(hook); }

TAlbumSearchDialog::TAlbumSearchDialog(TSource source, const TOnlineSettings& settings, QWidget* parent)
    : QDialog(parent), FSource(source), FSettings(settings)
{
    setFixedSize(664, 458);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto* headerLayout = new QHBoxLayout(header);
    auto* picture = new QLabel(header);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(48, 48));
    headerLayout->addWidget(picture);
    lbReleasePage = new QLabel(QStringLiteral("URL"), header);
    lbReleasePage->setCursor(Qt::PointingHandCursor);
    lbReleasePage->setTextFormat(Qt::RichText);
    connect(lbReleasePage, &QLabel::linkActivated, this, [this] {
        // The address comes from a server's answer: only web pages are opened.
        if (!FCurrent.Url.isEmpty())
            OpenWebAddress(FCurrent.Url, this);
    });
    headerLayout->addWidget(lbReleasePage, 1);
    layout->addWidget(header);

    auto* group = new QGroupBox(QStringLiteral("Альбом"), this);
    auto* grid = new QGridLayout(group);
    cbAlbums = new QComboBox(group);
    cbDisc = new QComboBox(group);
    cbDisc->hide();
    grid->addWidget(cbAlbums, 0, 0, 1, 5);
    grid->addWidget(cbDisc, 0, 5);
    lvTracks = new QTreeWidget(group);
    lvTracks->setColumnCount(4);
    lvTracks->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Номер"), QStringLiteral("Название"),
                               QStringLiteral("Исполнитель")});
    lvTracks->setRootIsDecorated(false);
    lvTracks->setSortingEnabled(false);
    lvTracks->header()->setSectionsClickable(false);
    lvTracks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTracks->setStyleSheet(
        QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"));
    const int widths[] = {232, 46, 150, 150};
    for (int c = 0; c < 4; ++c)
        lvTracks->setColumnWidth(c, widths[c]);
    lvTracks->viewport()->installEventFilter(this);
    lvTracks->viewport()->setMouseTracking(false);
    grid->addWidget(lvTracks, 1, 0, 1, 6);
    eAlbum = new QLineEdit(group);
    eGenre = new QComboBox(group);
    eGenre->setEditable(true);
    eGenre->addItems(StandardGenres());
    eGenre->setCurrentIndex(-1);
    eYear = new QLineEdit(group);
    grid->addWidget(new QLabel(QStringLiteral("Альбом:"), group), 2, 0);
    grid->addWidget(eAlbum, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Жанр:"), group), 2, 2);
    grid->addWidget(eGenre, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Год:"), group), 2, 4);
    grid->addWidget(eYear, 2, 5);
    layout->addWidget(group, 1);
    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setDefault(true);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    layout->addLayout(buttons);

    connect(cbAlbums, &QComboBox::activated, this, [this] { AlbumChanged(); });
    connect(cbDisc, &QComboBox::activated, this, [this] { DiscChanged(); });

    const QString contact = FSettings.CddbEmail;
    switch (FSource) {
    case sFreeDB:
        setWindowTitle(QStringLiteral("FreeDB"));
        FFreeDB = std::make_unique<TFreeDB>(FSettings.CddbURL, FSettings.CddbEmail);
        break;
    case sMusicBrainz:
        setWindowTitle(QStringLiteral("MusicBrainz"));
        FMusicBrainz = std::make_unique<TMusicBrainz>(FSettings.MusicBrainzURL, contact);
        ListItemMove = true;
        break;
    case sDiscogs:
        setWindowTitle(QStringLiteral("Discogs"));
        FDiscogs = std::make_unique<TDiscogs>(FSettings.DiscogsURL, ReadSecret(QString::fromLatin1(kDiscogsTokenKey)),
                                              contact);
        ListItemMove = true;
        break;
    }
}

TAlbumSearchDialog::~TAlbumSearchDialog() = default;

void TAlbumSearchDialog::AddSongRows(TSongListView* list, const TSongs& songs)
{
    for (int index : list->SelectedSongs())
        if (index >= 0 && index < songs.Count())
            FRows.AddSong(QFileInfo(songs[index].FileName).fileName(), index + 1);
    ShowRows();
}

void TAlbumSearchDialog::ShowRows()
{
    lvTracks->clear();
    const bool several = FCurrent.Media.size() > 1;
    for (const TAlbumRow& row : FRows.Rows) {
        QString number;
        if (row.HasTrack)
            number = several ? QStringLiteral("%1-%2").arg(row.Track.Disc).arg(row.Track.Number) : row.Track.Number;
        auto* item = new QTreeWidgetItem(lvTracks, {row.Caption, number, row.HasTrack ? row.Track.Title : QString(),
                                                    row.HasTrack ? row.Track.Artist : QString()});
        item->setData(0, Qt::UserRole, row.Data);
    }
}

bool TAlbumSearchDialog::Search(const QString& query, QString* error)
{
    TRequestProgress progress(parentWidget());
    switch (FSource) {
    case sFreeDB: {
        FFreeDB->Stopped = progress.Flag();
        if (!FFreeDB->LookUpAlbums(query, error))
            return false;
        for (const QString& line : FFreeDB->Albums) {
            TAlbumRelease r;
            r.Title = line;
            FReleases << r;
        }
        lbReleasePage->setText(ExtractUrlHost(FFreeDB->Server));
        return true;
    }
    case sMusicBrainz:
        FMusicBrainz->Stopped = progress.Flag();
        lbReleasePage->setText(ExtractUrlHost(FSettings.MusicBrainzURL));
        return FMusicBrainz->Search(query, QString(), FReleases, error);
    case sDiscogs: FDiscogs->Stopped = progress.Flag(); return FDiscogs->Search(query, QString(), FReleases, error);
    }
    return false;
}

void TAlbumSearchDialog::AlbumChanged()
{
    const int index = cbAlbums->currentIndex();
    if (index < 0 || index >= FReleases.size())
        return;
    FRows.Fill({});
    FCurrent = TAlbumRelease();
    lbReleasePage->setEnabled(false);
    ShowRows();
    QString error;
    bool ok = false;
    {
        TRequestProgress progress(isVisible() ? this : parentWidget());
        switch (FSource) {
        case sFreeDB: {
            FFreeDB->Stopped = progress.Flag();
            const QStringList parts = FFreeDB->Albums.value(index).split(QLatin1Char(' '));
            ok = FFreeDB->LookUpAlbum(index, &error);
            if (ok)
                FCurrent = FFreeDB->Release(parts.value(0), parts.value(1));
            break;
        }
        case sMusicBrainz:
            FMusicBrainz->Stopped = progress.Flag();
            ok = FMusicBrainz->LookupRelease(FReleases[index].ID, FCurrent, &error);
            break;
        case sDiscogs:
            FDiscogs->Stopped = progress.Flag();
            ok = FDiscogs->LookupRelease(FReleases[index].ID, FCurrent, &error);
            if (ok) {
                // The search result knows the year and genre the list showed.
                if (!FReleases[index].Date.isEmpty())
                    FCurrent.Date = FReleases[index].Date;
                if (!FReleases[index].Genre.isEmpty())
                    FCurrent.Genre = FReleases[index].Genre;
                if (FCurrent.Url.isEmpty())
                    FCurrent.Url = FReleases[index].Url;
            }
            break;
        }
    }
    if (!ok) {
        const QString prefix = FSource == sFreeDB        ? QStringLiteral("Ошибка ")
                               : FSource == sMusicBrainz ? QStringLiteral("MusicBrainz Album Error\n")
                                                         : QStringLiteral("Discogs album error: ");
        // A stop is no failure; a failed entry says so and the other releases found stay to choose from.
        if (IsCancelledError(error))
            return;
        if (FSource != sFreeDB && !cbAlbums->itemText(index).endsWith(QLatin1String(" (ошибка)")))
            cbAlbums->setItemText(index, cbAlbums->itemText(index) + QStringLiteral(" (ошибка)"));
        Warn(this, prefix + error);
        return;
    }
    if (FSource != sFreeDB) {
        const QString url = FCurrent.Url;
        const QString shown =
            url.mid(url.indexOf(QLatin1String("://")) < 0 ? 0 : url.indexOf(QLatin1String("://")) + 3);
        lbReleasePage->setText(QStringLiteral("<a href=\"%1\" style=\"color: blue;\">%2</a>")
                                   .arg(url.toHtmlEscaped(), shown.toHtmlEscaped()));
        lbReleasePage->setEnabled(!url.isEmpty());
    }
    // The disc whose track count matches the songs comes first; "Все диски" puts every disc in a row.
    cbDisc->clear();
    int chosen = 0;
    for (qsizetype i = 0; i < FCurrent.Media.size(); ++i) {
        const TAlbumMedium& m = FCurrent.Media[i];
        // Data tracks are no audio: they are left out of the rows and named here.
        cbDisc->addItem(QStringLiteral("Диск %1%2%3")
                            .arg(m.Position)
                            .arg(m.Format.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m.Format))
                            .arg(m.DataTracks.isEmpty()
                                     ? QString()
                                     : QStringLiteral(", дорожек данных пропущено: %1").arg(m.DataTracks.size())),
                        m.Position);
        int songRows = 0;
        for (const TAlbumRow& r : FRows.Rows)
            songRows += r.Data > 0 ? 1 : 0;
        if (chosen == 0 && m.Tracks.size() == songRows)
            chosen = int(i);
    }
    if (FCurrent.Media.size() > 1)
        cbDisc->addItem(QStringLiteral("Все диски"), 0);
    cbDisc->setCurrentIndex(chosen);
    const bool dataTracks = std::any_of(FCurrent.Media.begin(), FCurrent.Media.end(),
                                        [](const TAlbumMedium& m) { return !m.DataTracks.isEmpty(); });
    cbDisc->setVisible(FCurrent.Media.size() > 1 || dataTracks);
    eAlbum->setText(FCurrent.Title);
    eYear->setText(FCurrent.Year());
    if (FSource != sMusicBrainz)
        eGenre->setEditText(FCurrent.Genre);
    DiscChanged();
}

void TAlbumSearchDialog::DiscChanged()
{
    const int disc = cbDisc->count() > 0 ? cbDisc->currentData().toInt() : 0;
    FRows.Fill(FCurrent.Tracks(disc));
    ShowRows();
}

void TAlbumSearchDialog::MoveSong(int from, int to)
{
    if (!ListItemMove)
        return;
    const int step = to > from ? 1 : -1;
    for (int row = from; row != to; row += step)
        FRows.SwapSongs(row, row + step);
    ShowRows();
    if (QTreeWidgetItem* item = lvTracks->topLevelItem(to))
        lvTracks->setCurrentItem(item);
}

bool TAlbumSearchDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvTracks->viewport() && ListItemMove) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                const QModelIndex index = lvTracks->indexAt(e->position().toPoint());
                FDragRow = index.isValid() ? index.row() : -1;
                if (FDragRow >= 0)
                    lvTracks->viewport()->setCursor(Qt::DragMoveCursor);
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (FDragRow >= 0 && (e->buttons() & Qt::LeftButton)) {
                const QModelIndex index = lvTracks->indexAt(e->position().toPoint());
                if (index.isValid() && index.row() != FDragRow) {
                    FRows.SwapSongs(FDragRow, index.row());
                    FDragRow = index.row();
                    ShowRows();
                    lvTracks->setCurrentItem(lvTracks->topLevelItem(FDragRow));
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::Leave:
            FDragRow = -1;
            lvTracks->viewport()->unsetCursor();
            break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TSongs TAlbumSearchDialog::SongsOut(const TSongs& songs, const QVector<int>& data) const
{
    // The release gives the rest; album, year and genre are as the user left them.
    TAlbumFields fields = AlbumFieldsOf(FCurrent);
    fields.Album = eAlbum->text().trimmed();
    fields.Year = eYear->text().trimmed();
    fields.Genre = eGenre->currentText().trimmed();
    return FRows.SongsOut(songs, data, fields);
}

int TAlbumSearchDialog::RunModal()
{
    if (gShowHook)
        return gShowHook(*this);
    return exec();
}

namespace {

QVector<int> SelectedData(TSongListView* list, const TSongs& songs)
{
    QVector<int> data;
    for (int index : list->SelectedSongs())
        if (index >= 0 && index < songs.Count())
            data << index + 1;
    return data;
}

QString FirstAlbum(TSongListView* list, const TSongs& songs)
{
    for (int index : list->SelectedSongs())
        if (index >= 0 && index < songs.Count() && !songs[index].Album.trimmed().isEmpty())
            return songs[index].Album.trimmed();
    return QString();
}

}   // namespace

int TAlbumSearchDialog::FreeDBSearch(TSongListView* list, const TSongs& songs, TSongs& songsOut, QWidget* parent)
{
    if (!list)
        return 0;
    const QVector<int> data = SelectedData(list, songs);
    QVector<double> durations;
    for (int d : data)
        durations << songs[d - 1].Performance.Duration;
    TCddbToc toc{};
    const int n = FillCddbTocFromDurations(toc, durations);
    return FreeDBDiscSearch(list, songs, CddbQueryArgument(toc, n), songsOut, parent);
}

int TAlbumSearchDialog::FreeDBDiscSearch(TSongListView* list, const TSongs& songs, const QString& cddbQuery,
                                         TSongs& songsOut, QWidget* parent)
{
    if (!list)
        return 0;
    TOnlineSettings settings = ReadOnlineSettings(SettingsIni());
    if (settings.CddbEmail.isEmpty()) {
        // The server wants to know whom it serves; the address is the user's own.
        QString email;
        if (!InputQuery(parent, QStringLiteral("FreeDB"), QStringLiteral("Ваш адрес e-mail для сервера CDDB:"),
                        email) ||
            !email.contains(QLatin1Char('@')))
            return 0;
        WriteCddbEmail(SettingsIni(), email);
        settings.CddbEmail = email.trimmed();
    }
    const QVector<int> data = SelectedData(list, songs);
    TAlbumSearchDialog window(sFreeDB, settings, parent);
    window.AddSongRows(list, songs);
    QString error;
    if (!window.Search(cddbQuery, &error)) {
        if (!IsCancelledError(error))
            Warn(parent, QStringLiteral("Ошибка ") + error);
        return 0;
    }
    if (window.FReleases.isEmpty()) {
        Warn(parent, QStringLiteral("Не найдено"));
        return 0;
    }
    for (const TAlbumRelease& r : window.FReleases)
        window.cbAlbums->addItem(r.Title);
    window.cbAlbums->setCurrentIndex(0);
    window.AlbumChanged();
    if (window.RunModal() != QDialog::Accepted)
        return 2;
    songsOut = window.SongsOut(songs, data);
    return 1;
}

// The releases found, "Artist / Title (date)" each, for the user to choose one; 1 with the songs filled from it,
// 2 when the window was closed.
int TAlbumSearchDialog::ChooseRelease(TSongListView* list, const TSongs& songs, TSongs& songsOut)
{
    for (const TAlbumRelease& r : FReleases) {
        QString text = QStringLiteral("%1 / %2").arg(r.Artist, r.Title);
        if (!r.Date.isEmpty())
            text = QStringLiteral("%1 (%2)").arg(text, r.Date);
        cbAlbums->addItem(text);
    }
    cbAlbums->setCurrentIndex(0);
    AlbumChanged();
    if (RunModal() != QDialog::Accepted)
        return 2;
    songsOut = SongsOut(songs, SelectedData(list, songs));
    return 1;
}

int TAlbumSearchDialog::MusicBrainzSearch(TSongListView* list, const TSongs& songs, TSongs& songsOut, QWidget* parent)
{
    if (!list)
        return 2;
    QString query = FirstAlbum(list, songs);
    if (!InputQuery(parent, QStringLiteral("MusicBrainz"), QStringLiteral("Искать"), query) ||
        query.trimmed().isEmpty())
        return 2;
    TAlbumSearchDialog window(sMusicBrainz, ReadOnlineSettings(SettingsIni()), parent);
    window.AddSongRows(list, songs);
    QString error;
    if (!window.Search(query.trimmed(), &error)) {
        if (!IsCancelledError(error))
            Warn(parent, QStringLiteral("MusicBrainz Error\n") + error);
        return 3;
    }
    // The service orders by relevance; below 50 the rest is noise.
    QVector<TAlbumRelease> listed;
    for (const TAlbumRelease& r : window.FReleases) {
        if (r.Score >= 0 && r.Score < 50)
            break;
        listed << r;
    }
    window.FReleases = listed;
    if (window.FReleases.isEmpty()) {
        Warn(parent, QStringLiteral("Не найдено"));
        return 3;
    }
    return window.ChooseRelease(list, songs, songsOut);
}

int TAlbumSearchDialog::MusicBrainzDiscSearch(TSongListView* list, const TSongs& songs, const QString& discId,
                                              TSongs& songsOut, QWidget* parent)
{
    if (!list)
        return 2;
    TAlbumSearchDialog window(sMusicBrainz, ReadOnlineSettings(SettingsIni()), parent);
    window.AddSongRows(list, songs);
    QString error;
    {
        TRequestProgress progress(parent);
        window.FMusicBrainz->Stopped = progress.Flag();
        window.lbReleasePage->setText(ExtractUrlHost(window.FSettings.MusicBrainzURL));
        if (!window.FMusicBrainz->LookupDiscId(discId, window.FReleases, &error)) {
            if (!IsCancelledError(error))
                Warn(parent, QStringLiteral("MusicBrainz Error\n") + error);
            return 3;
        }
    }
    if (window.FReleases.isEmpty())
        return MusicBrainzSearch(list, songs, songsOut, parent);
    return window.ChooseRelease(list, songs, songsOut);
}

int TAlbumSearchDialog::DiscogsSearch(TSongListView* list, const TSongs& songs, const QString& query, TSongs& songsOut,
                                      QWidget* parent)
{
    if (!list)
        return 2;
    QString text = query;
    if (!InputQuery(parent, QStringLiteral("Discogs"), QStringLiteral("Искать"), text) || text.trimmed().isEmpty())
        return 2;
    const QString key = QString::fromLatin1(kDiscogsTokenKey);
    if (ReadSecret(key).isEmpty()) {
        QString token;
        if (InputQuery(parent, QStringLiteral("Discogs"),
                       QStringLiteral("Поиску нужен личный ключ Discogs (Settings → Developers → Generate token):"),
                       token) &&
            !token.trimmed().isEmpty())
            Secrets().Write(key, token.trimmed(), nullptr);
    }
    const QString notice = TakeSecretsNotice();
    if (!notice.isEmpty())
        ShowMessageBox(parent, QMessageBox::Information, QStringLiteral("Discogs"), notice);
    TAlbumSearchDialog window(sDiscogs, ReadOnlineSettings(SettingsIni()), parent);
    window.AddSongRows(list, songs);
    QString error;
    if (!window.Search(text.trimmed(), &error)) {
        // A refused key is asked for again next time.
        if (error.startsWith(QLatin1String("HTTP 401")))
            Secrets().Remove(key, nullptr);
        if (!IsCancelledError(error))
            Warn(parent, QStringLiteral("Discogs error: ") + error);
        return 3;
    }
    if (window.FReleases.isEmpty()) {
        Warn(parent, QStringLiteral("Не найдено"));
        return 3;
    }
    for (const TAlbumRelease& r : window.FReleases) {
        const QString title = r.Artist.isEmpty() ? r.Title : r.Artist + QStringLiteral(" - ") + r.Title;
        window.cbAlbums->addItem(r.Year().isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, r.Year()));
    }
    window.cbAlbums->setCurrentIndex(0);
    window.AlbumChanged();
    if (window.RunModal() != QDialog::Accepted)
        return 2;
    songsOut = window.SongsOut(songs, SelectedData(list, songs));
    return 1;
}
