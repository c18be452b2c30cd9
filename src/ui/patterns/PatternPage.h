// What the pattern pages share: controls on the left over pages behind a segmented button, the replacement
// rules on the right, and a preview in the song list that follows every change of either.
#pragma once

#include "metadata/Song.h"
#include "patterns/SongList.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TImportFilePanel;
struct TOutcome;
class TProgressSink;
class TRegRepPanel;
class TRuleSelection;
class TSongListView;

class TPatternPage : public QWidget {
    Q_OBJECT
public:
    // Computes the preview of Songs into List from the controls; later changes of the controls preview into
    // the same list.
    void ReadFiles(TSongListView* list, const TSongs& songs);
    // The action button on the selected songs (tags saved, files renamed); the songs follow. True when
    // nothing failed.
    virtual bool RunAction(TSongListView* list, TSongs& songs) = 0;
    virtual void SetInterfaceMode(TInterfaceMode mode) = 0;
    // The list and songs shown now, while this page is the one showing; false otherwise. A change of the
    // controls previews into them (none while the page is hidden: showing it previews afresh). Unset, the
    // list and songs of the last ReadFiles stand in.
    std::function<bool(TSongListView*& list, const TSongs*& songs)> ShownSongs;

    QList<QToolButton*> PageButtons;
    QStackedWidget* Pages = nullptr;
    TImportFilePanel* frImport = nullptr;
    TRegRepPanel* frRegRep = nullptr;

protected:
    explicit TPatternPage(QWidget* parent);

    // The segmented button over Pages, one checkable button per caption, ids from 0.
    QButtonGroup* AddPageButtons(const QStringList& captions);
    // A new page of Pages: an empty column the caller fills.
    QVBoxLayout* AddPage();
    // The column under Pages, for the page's own tool bar.
    QVBoxLayout* LeftColumn() const { return FLeft; }
    // The rules panel on the right, over the logic's selection; any change of it previews again.
    void AddRulesPanel(TRuleSelection* selection);

    // The controls read into the logic, as every preview and batch takes them.
    virtual void TakeControls() = 0;
    // The logic's preview of the rows shown in List.
    virtual void ShowPreview(TSongListView* list, const TSongs& songs, const TSongListRows& rows) = 0;
    // A control changed: into the logic, then the preview again.
    void ControlsChanged();
    // The list and songs a change of the controls previews into: those ShownSongs gives, else the last
    // ReadFiles's. False when there are none (or the page is hidden).
    bool PreviewTarget(TSongListView*& list, const TSongs*& songs) const;
    // The preview again into the list and songs shown now.
    void Recompute();
    // Calls Show(row, item) for the list rows that hold a song, with item counting them up to Count.
    static void ForEachSongRow(const TSongListRows& rows, const TSongs& songs, int count,
                               const std::function<void(int row, int item)>& show);
    // Runs Batch behind the progress window and previews again; the status line tells the outcome in the
    // words of Words ("Сохранено файлов", "записано"), and on failures one box shows FailureText of the
    // result. True when nothing failed.
    bool RunBatch(TSongListView* list, TSongs& songs, const std::function<TBatchResult(TProgressSink&)>& batch,
                  QString (*failureText)(const TBatchResult&), const TOutcome& words);

    QWidget* FSegments = nullptr;
    QPointer<TSongListView> ListViewGlobal;   // the list may go with its source page
    TSongs SongsGlobal;

private:
    QVBoxLayout* FLeft = nullptr;
    QWidget* FLeftSide = nullptr;
};
