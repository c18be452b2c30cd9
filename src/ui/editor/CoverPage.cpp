#include "ui/editor/CoverPage.h"

#include "ui/editor/EditorState.h"
#include "ui/browser/FileDrop.h"
#include "ui/window/Images.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImageReader>
#include <QPushButton>
#include <QTreeWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kPanelSize = 144;

}   // namespace

QStringList PictureRowTexts(const TTagPicture& picture)
{
    // Only the header is read for the size: a list of large pictures stays quick.
    QByteArray data = picture.Data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    QString kind = QString::fromLatin1(picture.MimeType);
    if (kind.startsWith(QLatin1String("image/")))
        kind = kind.mid(6).toUpper();
    if (kind == QLatin1String("JPG"))
        kind = QStringLiteral("JPEG");
    QStringList details;
    if (size.isValid())
        details << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    if (!kind.isEmpty())
        details << kind;
    details << QStringLiteral("%1 КБ").arg((picture.Data.size() + 1023) / 1024);
    return {PictureTypeCaption(picture.Type), picture.Description, details.join(QStringLiteral(", "))};
}

QByteArray DroppedPictureBytes(const QMimeData* data)
{
    // JPEG first: its bytes are kept as they are.
    for (const char* type : {"image/jpeg", "image/png", "image/webp", "image/gif", "image/bmp"}) {
        const QString name = QString::fromLatin1(type);
        if (data->hasFormat(name)) {
            QByteArray bytes = data->data(name);
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    return {};
}

bool CanDropCover(const QMimeData* data)
{
    if (!data)
        return false;
    // Only the first file counts, and only a picture.
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
        return IsCoverPictureFileName(data->urls().first().toLocalFile());
    return data->hasImage() || !DroppedPictureBytes(data).isEmpty();
}

TCoverPanel::TCoverPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CoverPanel"));
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(kPanelSize, kPanelSize);
    setCursor(Qt::PointingHandCursor);
    setAcceptDrops(true);
}

void TCoverPanel::SetPicture(const QImage& picture)
{
    FPicture = picture;
    FGreyPicture = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_Grayscale8);
    update();
}

void TCoverPanel::SetGrey(bool grey)
{
    FGrey = grey;
    update();
}

void TCoverPanel::SetOpaque(bool opaque)
{
    FOpaque = opaque;
    update();
}

void TCoverPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (FOpaque)
        painter.fillRect(rect(), palette().base());
    const QImage& shown = FGrey ? FGreyPicture : FPicture;
    if (!shown.isNull()) {
        const QRect area = contentsRect().adjusted(2, 2, -2, -2);
        QSize size = shown.size();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(area.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, shown);
    }
    painter.end();
    QFrame::paintEvent(event);
}

void TCoverPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Clicked();
    QFrame::mouseReleaseEvent(event);
}

void TCoverPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (CanDropCover(event->mimeData()))
        AcceptCopyDrop(event);
}

void TCoverPanel::dropEvent(QDropEvent* event)
{
    if (!CanDropCover(event->mimeData()) || !AcceptCopyDrop(event))
        return;
    Q_EMIT Dropped(event->mimeData());
}

TCoverPage::TCoverPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsCover"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* left = new QWidget(this);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    Caption = new QLabel(QStringLiteral("Нет обложки"), left);
    Caption->setObjectName(QStringLiteral("lbCover"));
    column->addWidget(Caption);
    Panel = new TCoverPanel(left);
    column->addWidget(Panel);
    column->addStretch(1);
    row->addWidget(left);

    // The check box sits on the panel's top-right corner.
    cbWriteCover = new QCheckBox(Panel);
    cbWriteCover->setObjectName(QStringLiteral("cbWriteCover"));
    cbWriteCover->setToolTip(QStringLiteral("Записать обложку в выбранные файлы"));
    cbWriteCover->setCursor(Qt::ArrowCursor);
    cbWriteCover->hide();

    ToolBar = new QToolBar(this);
    ToolBar->setOrientation(Qt::Vertical);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar->setIconSize(QSize(16, 16));
    const auto addButton = [this](const QString& icon, const QString& caption) {
        auto* button = new QToolButton(ToolBar);
        button->setIcon(ToolImage(icon));
        button->setText(caption);
        button->setToolTip(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        ToolBar->addWidget(button);
        return button;
    };
    tbImageOpen = addButton(QStringLiteral("open"), QStringLiteral("Загрузить из файла"));
    tbImageOpen->setObjectName(QStringLiteral("tbImageOpen"));
    pmImageFolder = new QMenu(tbImageOpen);
    tbImageOpen->setMenu(pmImageFolder);
    tbImageOpen->setPopupMode(QToolButton::MenuButtonPopup);
    tbImageLookup = addButton(QStringLiteral("web"), QStringLiteral("Искать в интернете"));
    tbImageLookup->setObjectName(QStringLiteral("tbImageLookup"));
    pmImageFind = new QMenu(tbImageLookup);
    piCoverArt = pmImageFind->addAction(ToolImage(QStringLiteral("lookup")), QStringLiteral("Cover Art Archive"));
    piAmazon = pmImageFind->addAction(ToolImage(QStringLiteral("lookup")), QStringLiteral("Amazon"));
    piDiscogs = pmImageFind->addAction(ToolImage(QStringLiteral("lookup")), QStringLiteral("Discogs"));
    int service = 0;
    for (QAction* action : {piCoverArt, piAmazon, piDiscogs}) {
        action->setCheckable(true);
        action->setData(service++);
    }
    tbImageLookup->setMenu(pmImageFind);
    tbImageLookup->setPopupMode(QToolButton::MenuButtonPopup);
    tbImageDel = addButton(QStringLiteral("delete"), QStringLiteral("Удалить"));
    tbImageDel->setObjectName(QStringLiteral("tbImageDel"));
    tbImageSave = addButton(QStringLiteral("save"), QStringLiteral("Сохранить в файл"));
    tbImageSave->setObjectName(QStringLiteral("tbImageSave"));
    row->addWidget(ToolBar);

    auto* right = new QVBoxLayout;
    Agreement = new QLabel(this);
    Agreement->setObjectName(QStringLiteral("lbCoverAgreement"));
    Agreement->setWordWrap(true);
    right->addWidget(Agreement);
    lvPictures = new QTreeWidget(this);
    lvPictures->setObjectName(QStringLiteral("lvPictures"));
    lvPictures->setHeaderLabels({QStringLiteral("Картинка"), QStringLiteral("Описание"), QStringLiteral("Размер")});
    lvPictures->setRootIsDecorated(false);
    lvPictures->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPictures->setToolTip(QStringLiteral("Картинки файла; изменения записываются в файл сразу"));
    lvPictures->header()->setStretchLastSection(true);
    right->addWidget(lvPictures, 1);
    auto* buttons = new QHBoxLayout;
    // The type on a row of its own: its longest names take the column's width.
    cbPictureType = new QComboBox(this);
    cbPictureType->setObjectName(QStringLiteral("cbPictureType"));
    cbPictureType->addItems(PictureTypeCaptions());
    cbPictureType->setCurrentIndex(ptFrontCover);
    cbPictureType->setToolTip(QStringLiteral("Тип картинки"));
    right->addWidget(cbPictureType);
    buttons->addStretch(1);
    const auto addPushButton = [&](const QString& name, const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        buttons->addWidget(button);
        return button;
    };
    bPictureAdd = addPushButton(QStringLiteral("bPictureAdd"), QStringLiteral("Добавить…"));
    bPictureReplace = addPushButton(QStringLiteral("bPictureReplace"), QStringLiteral("Заменить…"));
    bPictureRemove = addPushButton(QStringLiteral("bPictureRemove"), QStringLiteral("Удалить"));
    right->addLayout(buttons);
    row->addLayout(right, 1);
    ShowPictures({}, false);
    PlaceCheckBox();
}

void TCoverPage::ShowPictures(const std::vector<TTagPicture>& pictures, bool enabled)
{
    lvPictures->clear();
    for (const TTagPicture& picture : pictures)
        new QTreeWidgetItem(lvPictures, PictureRowTexts(picture));
    for (QWidget* widget : std::initializer_list<QWidget*>{lvPictures, cbPictureType, bPictureAdd})
        widget->setEnabled(enabled);
    bPictureReplace->setEnabled(false);
    bPictureRemove->setEnabled(false);
}

int TCoverPage::SelectedPicture() const
{
    const QList<QTreeWidgetItem*> selected = lvPictures->selectedItems();
    return selected.isEmpty() ? -1 : lvPictures->indexOfTopLevelItem(selected.first());
}

void TCoverPage::PlaceCheckBox()
{
    const QSize size = cbWriteCover->sizeHint();
    cbWriteCover->move(Panel->width() - size.width() - 2, 2);
    cbWriteCover->resize(size);
}

void TCoverPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceCheckBox();
}
