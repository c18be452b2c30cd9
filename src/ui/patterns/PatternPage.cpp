#include "ui/patterns/PatternPage.h"

#include "ui/browser/SongListView.h"
#include "ui/patterns/ImportFilePanel.h"
#include "ui/patterns/RegRepPanel.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TPatternPage::TPatternPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    FLeftSide = new QWidget(this);
    FLeft = new QVBoxLayout(FLeftSide);
    FLeft->setContentsMargins(0, 0, 0, 0);
    FSegments = new QWidget(FLeftSide);
    FLeft->addWidget(FSegments);
    Pages = new QStackedWidget(FLeftSide);
    FLeft->addWidget(Pages, 1);
    layout->addWidget(FLeftSide, 1);
}

QButtonGroup* TPatternPage::AddPageButtons(const QStringList& captions)
{
    auto* segments = new QHBoxLayout(FSegments);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    for (const QString& caption : captions) {
        auto* b = new QToolButton(FSegments);
        b->setText(caption);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group->addButton(b, int(PageButtons.size()));
        segments->addWidget(b);
        PageButtons << b;
    }
    segments->addStretch();
    return group;
}

QVBoxLayout* TPatternPage::AddPage()
{
    auto* page = new QWidget(Pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    Pages->addWidget(page);
    return column;
}

void TPatternPage::AddRulesPanel(TRuleSelection* selection)
{
    frRegRep = new TRegRepPanel(selection, this);
    static_cast<QHBoxLayout*>(layout())->addWidget(frRegRep, 1);
}

void TPatternPage::ControlsChanged()
{
    TakeControls();
    Recompute();
}

void TPatternPage::ReadFiles(TSongListView* list, const TSongs& songs)
{
    if (!list)
        return;
    ListViewGlobal = list;
    SongsGlobal = songs;
    TakeControls();
    ShowPreview(list, songs, ListRows(list));
}

bool TPatternPage::PreviewTarget(TSongListView*& list, const TSongs*& songs) const
{
    // The songs of the last preview may belong to a folder left since, whose rows the list no longer shows.
    if (ShownSongs) {
        list = nullptr;
        songs = nullptr;
        return ShownSongs(list, songs) && list && songs;
    }
    list = ListViewGlobal;
    songs = &SongsGlobal;
    return list != nullptr;
}

void TPatternPage::Recompute()
{
    TSongListView* list = nullptr;
    const TSongs* songs = nullptr;
    if (PreviewTarget(list, songs))
        ReadFiles(list, *songs);
}

void TPatternPage::ForEachSongRow(const TSongListRows& rows, const TSongs& songs, int count,
                                  const std::function<void(int row, int item)>& show)
{
    int next = 0;
    for (int i = 0; i < rows.size() && next < count; ++i) {
        if (HasSong(songs, rows[i]))
            show(i, next++);
    }
}

bool TPatternPage::RunBatch(TSongListView* list, TSongs& songs,
                            const std::function<TBatchResult(TProgressSink&)>& batch,
                            QString (*failureText)(const TBatchResult&), const TOutcome& words)
{
    const int total = int(list->SelectedSongs().size());
    TProgress* progress = TProgress::Init(window());
    const TBatchResult result = batch(*progress);
    progress->Finish();
    TOutcome outcome = words;
    outcome.Count = result.Done;
    outcome.Total = std::max(total, result.Done);
    outcome.Stopped = result.Stopped;
    outcome.Failures = result.ErrorText.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    ShowOutcome(this, outcome);
    ReadFiles(list, songs);
    if (result.Ok())
        return true;
    QString text = failureText(result);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"), text);
    return false;
}
