#include "ui/browser/SongListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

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
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &TSongListView::HeaderClicked);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header(), &QHeaderView::customContextMenuRequested, this, &TSongListView::HeaderMenu);
    // A new listing comes in the order it was listed in.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        FSortColumn = -1;
        header()->setSortIndicatorShown(false);
    });
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(30);
    setColumnHidden(TSongListModel::kFolderColumn, true);
    FitColumns();
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        if (!FFitting)
            FUserSized = true;
    });
}

namespace {
// Name, track, title, artist, album, year, genre, folder: the design widths, and so their shares of a wider view.
constexpr int kColumnWidths[TSongListModel::kColumns] = {232, 46, 100, 100, 100, 46, 100, 150};
}   // namespace

void TSongListView::FitColumns()
{
    if (FUserSized)
        return;
    int design = 0, last = -1;
    for (int i = 0; i < TSongListModel::kColumns; ++i)
        if (!isColumnHidden(i)) {
            design += kColumnWidths[i];
            last = i;
        }
    if (last < 0)
        return;
    const int available = std::max(design, viewport()->width());
    FFitting = true;
    int used = 0;
    for (int i = 0; i <= last; ++i) {
        if (isColumnHidden(i))
            continue;
        // The last column takes what rounding left, so that the columns end at the view's edge.
        const int width = i < last ? kColumnWidths[i] * available / design : available - used;
        header()->resizeSection(i, width);
        used += width;
    }
    FFitting = false;
}

void TSongListView::ShowColumn(int column, bool shown)
{
    if (isColumnHidden(column) != shown)
        return;
    FFitting = true;
    setColumnHidden(column, !shown);
    FFitting = false;
    FitColumns();
}

void TSongListView::HeaderClicked(int column)
{
    FSortOrder = column == FSortColumn && FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    FSortColumn = column;
    header()->setSortIndicator(column, FSortOrder);
    header()->setSortIndicatorShown(true);
    FModel->sort(column, FSortOrder);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void TSongListView::HeaderMenu(const QPoint& pos)
{
    QMenu menu(this);
    for (int column = 0; column < FModel->columnCount(); ++column) {
        QAction* action = menu.addAction(FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(column));
        action->setEnabled(column != 0);   // the name column always stays
        connect(action, &QAction::toggled, this, [this, column](bool shown) { ShowColumn(column, shown); });
    }
    menu.exec(header()->mapToGlobal(pos));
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
