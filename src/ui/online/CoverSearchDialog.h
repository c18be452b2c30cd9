// The cover search window: the pictures a service found for an artist and album, as thumbnails; the one
// chosen comes back at full size as the cover. Services: the Cover Art Archive, Amazon and Discogs.
#pragma once

#include "metadata/CoverPicture.h"
#include "online/CoverSearch.h"

#include <QDialog>
#include <QRect>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

class TCoverSearchDialog : public QDialog {
    Q_OBJECT
public:
    enum TService { csCoverArt = 0, csAmazon = 1, csDiscogs = 2 };
    static QString ServiceName(TService service);

    explicit TCoverSearchDialog(QWidget* parent = nullptr);
    QLabel* Header = nullptr;
    QListWidget* lvCovers = nullptr;
    QPushButton* bOK = nullptr;
    // The hits shown, each entry remembering its hit's index in Data (Qt::UserRole).
    QVector<TCoverHit> Hits;
    // Adds a thumbnail entry for Hit from Picture; false when the picture cannot be drawn.
    bool AddEntry(const TCoverHit& hit, int index, const QImage& picture);

    // 1 the user chose a picture (in Image), 2 closed without choosing, 3 stopped while thumbnails loaded,
    // 7 nothing to show (CoverSearchMessage says why).
    static int Search(TService service, const QString& artist, const QString& album, TCoverPicture& image,
                      QWidget* parent = nullptr);
    static QString CoverSearchMessage;

    // While set, the hook stands in for the modal loop: it gets the window and returns its result.
    static void SetShowHook(std::function<int(TCoverSearchDialog&)> hook);

private:
    void SelectionChanged();
};

// Where a picture of Width x Height is drawn in a 75 x 75 thumbnail: scaled to fit, proportions kept, centred.
QRect ThumbnailRect(int width, int height);
