// The editor's page "Обложка": the framed picture with its check box, the caption, the line that says how
// the selected files' covers compare, and the tool bar. The editor does the work; this page only shows.
#pragma once

#include <QFrame>
#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;
class QMenu;
class QMimeData;
class QToolBar;
class QToolButton;

// The 144 x 144 picture: centred and scaled to fit, in grey while nothing is decided for several songs;
// a click asks for the preview, and picture files or pictures of other programs can be dropped on it.
class TCoverPanel : public QFrame {
    Q_OBJECT
public:
    explicit TCoverPanel(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return FPicture; }
    bool Grey() const { return FGrey; }
    void SetGrey(bool grey);
    // Opaque while the check box shows, as an undecided cover for several files.
    void SetOpaque(bool opaque);

Q_SIGNALS:
    void Clicked();
    void Dropped(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage FPicture;
    QImage FGreyPicture;
    bool FGrey = false;
    bool FOpaque = false;
};

// Whether a drop carries something the cover can take: a picture file first, else picture data.
bool CanDropCover(const QMimeData* data);
// The encoded picture a drop from another program carries (JPEG preferred), empty when it has none.
QByteArray DroppedPictureBytes(const QMimeData* data);

class TCoverPage : public QWidget {
    Q_OBJECT
public:
    explicit TCoverPage(QWidget* parent = nullptr);

    QLabel* Caption = nullptr;   // "Нет обложки" / "Обложка 600x600"
    TCoverPanel* Panel = nullptr;
    QCheckBox* cbWriteCover = nullptr;   // write the cover into the selected files
    QLabel* Agreement = nullptr;         // how the covers of several files compare
    QToolBar* ToolBar = nullptr;
    QToolButton* tbImageOpen = nullptr;
    QMenu* pmImageFolder = nullptr;   // the song folder's pictures, built as it opens
    QToolButton* tbImageLookup = nullptr;
    QMenu* pmImageFind = nullptr;
    QAction* piCoverArt = nullptr;   // the Cover Art Archive of MusicBrainz releases
    QAction* piAmazon = nullptr;
    QAction* piDiscogs = nullptr;
    QToolButton* tbImageDel = nullptr;
    QToolButton* tbImageSave = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceCheckBox();
};
