// "Перекодировать теги…": old 8-bit tag text of the selected songs beside its reading in the detected or
// chosen code page, rewritten as Unicode on request.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongRecode.h"

#include <QDialog>
#include <QVector>

class QComboBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class TRecodeDialog : public QDialog {
    Q_OBJECT
public:
    TRecodeDialog(QWidget* parent, const QVector<TRecodeItem>& items);

    const QVector<TRecodeItem>& Items() const { return FItems; }
    // The code page of one song (0: detected), or of every song.
    void SetCodePage(int item, int codePage);
    void SetCodePageForAll(int codePage);
    void SetRemoveID3v1(bool remove);
    // Writes the ticked songs with the progress window; false when nothing was written.
    bool Run();
    const TRecodeResult& Result() const { return FResult; }

    QTreeWidget* Tree() const { return FTree; }
    QComboBox* AllPages() const { return FAll; }
    QPushButton* RunButton() const { return FRun; }

private:
    void Fill(int item);
    QComboBox* PageBox(int selected);

    QVector<TRecodeItem> FItems;
    QVector<QTreeWidgetItem*> FRows;
    QVector<QComboBox*> FBoxes;
    QTreeWidget* FTree = nullptr;
    QComboBox* FAll = nullptr;
    QRadioButton* FKeepV1 = nullptr;
    QRadioButton* FRemoveV1 = nullptr;
    QPushButton* FRun = nullptr;
    TRecodeResult FResult;
    bool FFilling = false;
};

// Opens the window over the songs at Selected (indexes into Songs) and, after a run, reads the written songs
// again into Songs. True when some file was written (the lists showing Songs need a repaint).
bool ShowRecodeDialog(QWidget* parent, TSongs& songs, const QVector<int>& selected);
