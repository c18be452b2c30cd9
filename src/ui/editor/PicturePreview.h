// The cover at its own size in a window of its own, opened by a click on the editor's picture.
#pragma once

#include <QDialog>
#include <QImage>

class TPicturePreview : public QDialog {
    Q_OBJECT
public:
    // The window's inside has the picture's size; a picture larger than the screen is scaled down to fit.
    TPicturePreview(const QImage& picture, QWidget* parent = nullptr);
    const QImage& Shown() const { return FShown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FShown;
};

// Shows Picture modally, centred on the screen.
void ShowPicturePreview(QWidget* parent, const QImage& picture);
