#include "ui/editor/PicturePreview.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

TPicturePreview::TPicturePreview(const QImage& picture, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fPicturePreview"));
    setWindowTitle(QStringLiteral("Обложка %1x%2").arg(picture.width()).arg(picture.height()));
    setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowMinimizeButtonHint &
                   ~Qt::WindowContextHelpButtonHint);
    FShown = picture;
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room = screen->availableGeometry().size() - QSize(40, 80);
        if (!FShown.isNull() && (FShown.width() > room.width() || FShown.height() > room.height()))
            FShown = FShown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setFixedSize(FShown.isNull() ? QSize(144, 144) : FShown.size());
    if (screen) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TPicturePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, FShown);
}

void ShowPicturePreview(QWidget* parent, const QImage& picture)
{
    TPicturePreview preview(picture, parent);
    preview.exec();
}
