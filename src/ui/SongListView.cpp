#include "ui/SongListView.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

TSongListView::TSongListView(QWidget* parent) : QTreeView(parent), FModel(new TSongListModel(this))
{
    setModel(FModel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Every row has the same height: the view then lays out ten thousand rows without measuring them.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(16, 16));
    setAlternatingRowColors(true);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(30);
    FitColumns();
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        if (!FFitting)
            FUserSized = true;
    });
}

namespace {
// Name, track, title, artist, album, year, genre: the design widths, and so their shares of a wider view.
constexpr int kColumnWidths[TSongListModel::kColumns] = {232, 46, 100, 100, 100, 46, 100};
}  // namespace

void TSongListView::FitColumns()
{
    if (FUserSized)
        return;
    int design = 0;
    for (int width : kColumnWidths)
        design += width;
    const int available = std::max(design, viewport()->width());
    FFitting = true;
    int used = 0;
    for (int i = 0; i < TSongListModel::kColumns; ++i) {
        // The last column takes what rounding left, so that the columns end at the view's edge.
        const int width = i + 1 < TSongListModel::kColumns ? kColumnWidths[i] * available / design : available - used;
        header()->resizeSection(i, width);
        used += width;
    }
    FFitting = false;
}

void TSongListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    FitColumns();
}

void TSongListView::SelectRows(const QVector<int>& rows)
{
    QItemSelection selection;
    for (int row : rows) {
        if (row >= 0 && row < FModel->Count())
            selection.select(FModel->index(row, 0), FModel->index(row, FModel->columnCount() - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty())
        selectionModel()->setCurrentIndex(FModel->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

int TSongListView::FirstSelectedRow() const
{
    const QVector<int> rows = SelectedRows(selectionModel());
    return rows.isEmpty() ? -1 : rows.first();
}

void TSongListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT EnterPressed();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        Q_EMIT BackspacePressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TSongListView::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        Q_EMIT KeyReleased(event->key());
}

void TSongListView::mousePressEvent(QMouseEvent* event)
{
    QTreeView::mousePressEvent(event);
    Q_EMIT MousePressed();
}

void TSongListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (indexAt(event->pos()).isValid())
        Q_EMIT DoubleClicked();
}
