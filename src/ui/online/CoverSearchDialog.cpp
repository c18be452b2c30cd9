#include "ui/online/CoverSearchDialog.h"

#include "online/AmazonImage.h"
#include "online/Keyring.h"
#include "online/OnlineSettings.h"
#include "shell/Settings.h"
#include "ui/editor/EditorState.h"
#include "ui/window/InputBox.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

std::function<int(TCoverSearchDialog&)> gShowHook;
constexpr int kThumb = 75;
constexpr int kReleasesLooked = 10;

// A fetched picture (JPEG as it is, GIF or PNG converted once) into Picture.
bool LoadFetched(const QString& url, TCoverPicture& picture, QString* error, const TStopFlag& stopped)
{
    QByteArray bytes;
    QString kind;
    if (!FetchPicture(url, bytes, kind, error, stopped))
        return false;
    return LoadCoverPictureBytes(bytes, url.section(QLatin1Char('/'), -1), picture, error);
}

// A secret from the store; asked for once when missing (an empty answer leaves it missing).
QString SecretAskedOnce(QWidget* parent, const QString& caption, const char* key, const QString& prompt)
{
    const QString name = QString::fromLatin1(key);
    QString value = ReadSecret(name);
    if (value.isEmpty() && InputQuery(parent, caption, prompt, value) && !value.trimmed().isEmpty())
        Secrets().Write(name, value.trimmed(), nullptr);
    const QString notice = TakeSecretsNotice();
    if (!notice.isEmpty())
        ShowMessageBox(parent, QMessageBox::Information, caption, notice);
    return value.trimmed();
}

}   // namespace

QString TCoverSearchDialog::CoverSearchMessage;

void TCoverSearchDialog::SetShowHook(std::function<int(TCoverSearchDialog&)> hook) { gShowHook = std::move(hook); }

QString TCoverSearchDialog::ServiceName(TService service)
{
    switch (service) {
    case csCoverArt: return QStringLiteral("Cover Art Archive");
    case csAmazon: return QStringLiteral("Amazon");
    case csDiscogs: return QStringLiteral("Discogs");
    }
    return QString();
}

QRect ThumbnailRect(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QRect();
    // Halves go to the even neighbour, as the drawing always did.
    const int drawnHeight = std::min(kThumb, int(std::nearbyint(double(kThumb) * height / width)));
    const int drawnWidth = std::min(kThumb, int(std::nearbyint(double(kThumb) * width / height)));
    const int left = int(std::nearbyint(kThumb / 2.0 - drawnWidth / 2.0));
    const int top = int(std::nearbyint(kThumb / 2.0 - drawnHeight / 2.0));
    return QRect(left, top, drawnWidth, drawnHeight);
}

TCoverSearchDialog::TCoverSearchDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Найдено"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    resize(538, 356);
    setMinimumSize(372, 372);
    auto* layout = new QVBoxLayout(this);
    Header = new QLabel(QStringLiteral("Выберите обложку"), this);
    Header->setAutoFillBackground(true);
    QPalette white = Header->palette();
    white.setColor(QPalette::Window, Qt::white);
    Header->setPalette(white);
    Header->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Header);
    lvCovers = new QListWidget(this);
    lvCovers->setViewMode(QListView::IconMode);
    lvCovers->setIconSize(QSize(kThumb, kThumb));
    lvCovers->setResizeMode(QListView::Adjust);
    lvCovers->setMovement(QListView::Static);
    lvCovers->setWordWrap(true);
    lvCovers->setGridSize(QSize(150, 130));
    lvCovers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lvCovers, 1);
    bOK = new QPushButton(QStringLiteral("ОК"), this);
    bOK->setEnabled(false);
    layout->addWidget(bOK, 0, Qt::AlignHCenter);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(lvCovers, &QListWidget::itemSelectionChanged, this, &TCoverSearchDialog::SelectionChanged);
    connect(lvCovers, &QListWidget::itemDoubleClicked, this, [this] {
        if (bOK->isEnabled())
            bOK->click();
    });
}

void TCoverSearchDialog::SelectionChanged() { bOK->setEnabled(!lvCovers->selectedItems().isEmpty()); }

bool TCoverSearchDialog::AddEntry(const TCoverHit& hit, int index, const QImage& picture)
{
    const QRect rect = ThumbnailRect(picture.width(), picture.height());
    if (picture.isNull() || rect.isEmpty())
        return false;
    QPixmap thumb(kThumb, kThumb);
    thumb.fill(Qt::white);
    QPainter painter(&thumb);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, picture);
    painter.end();
    auto* item = new QListWidgetItem(QIcon(thumb), hit.Caption(), lvCovers);
    item->setData(Qt::UserRole, index);
    item->setToolTip(hit.Caption());
    return true;
}

int TCoverSearchDialog::Search(TService service, const QString& artist, const QString& album, TCoverPicture& image,
                               QWidget* parent)
{
    QPointer<TProgress> progress = TProgress::Init(parent);
    progress->setWindowTitle(QStringLiteral("Поиск обложки: ") + ServiceName(service));
    progress->Bar->setRange(0, 0);
    const TStopFlag stopped = [&progress] { return !progress || progress->Stop; };
    const auto finish = [&progress] {
        if (progress)
            progress->Finish();
    };

    const TOnlineSettings settings = ReadOnlineSettings(SettingsIni());
    QVector<TCoverHit> hits;
    QString error;
    bool ok = false;
    int releases = 0;
    switch (service) {
    case csCoverArt:
        ok = SearchCoverArt(settings, artist, album, kReleasesLooked, hits, &error, stopped, &releases);
        break;
    case csDiscogs:
        ok = SearchDiscogsCovers(
            settings,
            SecretAskedOnce(parent, QStringLiteral("Discogs"), kDiscogsTokenKey,
                            QStringLiteral("Поиску нужен личный ключ Discogs (Settings → Developers → "
                                           "Generate token):")),
            artist, album, kReleasesLooked, hits, &error, stopped, &releases);
        break;
    case csAmazon: {
        // The secret is asked for only when the other two keys are set.
        const QString secret = settings.AmazonAccessKey.isEmpty() || settings.AmazonAssociateTag.isEmpty()
                                   ? QString()
                                   : SecretAskedOnce(parent, QStringLiteral("Amazon"), kAmazonSecretKey,
                                                     QStringLiteral("Секретный ключ Amazon (Product Advertising):"));
        TAmazonImage amazon(settings.AmazonURL, settings.AmazonAccessKey, secret, settings.AmazonAssociateTag);
        amazon.Stopped = stopped;
        ok = amazon.LookupImage(artist, album, &error);
        hits = amazon.Hits();
        break;
    }
    }
    if (!progress || progress->Stop) {
        finish();
        return 3;
    }
    if (!ok || hits.isEmpty()) {
        CoverSearchMessage = !ok ? error : releases > 0 ? QStringLiteral("Нет обложек") : QStringLiteral("Не найдено");
        finish();
        return 7;
    }

    TCoverSearchDialog window(parent);
    window.Hits = hits;
    progress->Bar->setRange(0, int(hits.size()));
    for (int i = 0; i < hits.size(); ++i) {
        if (!progress || progress->Stop) {
            finish();
            return 3;
        }
        progress->SetHandle(hits[i].Caption());
        progress->SetPosition(i + 1);
        TCoverPicture thumb;
        // A thumbnail that cannot be fetched or drawn costs only its own entry.
        if (LoadFetched(hits[i].ThumbURL, thumb, nullptr, stopped))
            window.AddEntry(hits[i], i, CoverImage(thumb));
    }
    if (window.lvCovers->count() == 0) {
        CoverSearchMessage = QStringLiteral("Нет обложек");
        finish();
        return 7;
    }
    window.setWindowTitle(QStringLiteral("%1 (найдено %2)").arg(ServiceName(service)).arg(window.lvCovers->count()));
    if (progress)
        progress->hide();
    const int result = gShowHook ? gShowHook(window) : window.exec();
    if (result != QDialog::Accepted || window.lvCovers->selectedItems().isEmpty()) {
        finish();
        return 2;
    }
    const int index = window.lvCovers->selectedItems().first()->data(Qt::UserRole).toInt();
    TCoverPicture full;
    if (!LoadFetched(hits[index].ImageURL, full, &error, stopped)) {
        finish();
        CoverSearchMessage = error;
        if (!IsCancelledError(error))
            ShowMessageBox(parent, QMessageBox::Warning, QStringLiteral("Ошибка"),
                           QStringLiteral("Не удалось загрузить обложку: %1").arg(error));
        return 2;
    }
    image = full;
    finish();
    return 1;
}
