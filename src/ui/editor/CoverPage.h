// The editor's page "Обложка": the framed picture with its check box, the caption, the line that says how
// the selected files' covers compare, the tool bar, and the list of the file's pictures with their types.
// The editor does the work; this page only shows.
#pragma once

#include "metadata/Pictures.h"

#include <QFrame>
#include <QImage>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeWidget;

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

// The list's columns for one picture: its type's caption, its description, and "600x600, PNG, 37 КБ".
QStringList PictureRowTexts(const TTagPicture& picture);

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

    // The pictures of one file: a change is written to the file at once.
    QTreeWidget* lvPictures = nullptr;
    QComboBox* cbPictureType = nullptr;   // the selected picture's type, and the type of one added
    QPushButton* bPictureAdd = nullptr;
    QPushButton* bPictureReplace = nullptr;
    QPushButton* bPictureRemove = nullptr;
    // Fills the list (nothing selected); Enabled false greys it for several files or a format without pictures.
    void ShowPictures(const std::vector<TTagPicture>& pictures, bool enabled);
    // The selected row, or -1.
    int SelectedPicture() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceCheckBox();
};
