#include "ui/browser/SongListView.h"

#include "metadata/SongFields.h"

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
        // The header forgets its hidden sections on a reset.
        FFitting = true;
        for (int column = 0; column < FModel->columnCount(); ++column)
            setColumnHidden(column, FHidden.contains(column));
        FFitting = false;
        FitColumns();
    });
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(30);
    SetColumnShown(TSongListModel::kFolderColumn, false);
    FitColumns();
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        if (!FFitting)
            FUserSized = true;
    });
}

namespace {
// Name, track, title, artist, album, year, genre, folder: the design widths, and so their shares of a wider view.
constexpr int kColumnWidths[TSongListModel::kColumns] = {232, 46, 100, 100, 100, 46, 100, 150};
constexpr int kFieldColumnWidth = 100;
constexpr int kNumberColumnWidth = 46;

int DesignWidth(int column)
{
    if (column < TSongListModel::kColumns)
        return kColumnWidths[column];
    const TSongFieldInfo* field = FindSongField(TSongListModel::ColumnField(column));
    return field && field->Number ? kNumberColumnWidth : kFieldColumnWidth;
}
}   // namespace

void TSongListView::SetColumnShown(int column, bool shown)
{
    if (shown)
        FHidden.remove(column);
    else
        FHidden.insert(column);
    setColumnHidden(column, !shown);
}

void TSongListView::EnableFieldColumns(const TSongs* songs)
{
    for (int i = 0; i < TSongListModel::FieldColumnCount(); ++i)
        FHidden.insert(TSongListModel::kColumns + i);
    FModel->SetSongs(songs);
}

QStringList TSongListView::ShownFields() const
{
    QStringList names;
    for (const TSongFieldInfo& f : SongFieldTable()) {
        const int column = TSongListModel::FieldColumn(f.Member);
        if (column >= 0 && column < FModel->columnCount() && !FHidden.contains(column))
            names << QString::fromUtf8(f.Name);
    }
    return names;
}

void TSongListView::SetShownFields(const QStringList& names)
{
    FFitting = true;
    for (const TSongFieldInfo& f : SongFieldTable()) {
        const int column = TSongListModel::FieldColumn(f.Member);
        if (column < 0 || column >= FModel->columnCount())
            continue;
        bool shown = false;
        for (const QString& name : names)
            shown = shown || FindSongField(name) == &f;
        SetColumnShown(column, shown);
    }
    FFitting = false;
    FitColumns();
}

void TSongListView::FitColumns()
{
    if (FUserSized)
        return;
    int design = 0, last = -1;
    for (int i = 0; i < FModel->columnCount(); ++i)
        if (!isColumnHidden(i)) {
            design += DesignWidth(i);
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
        const int width = i < last ? DesignWidth(i) * available / design : available - used;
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
    SetColumnShown(column, shown);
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

QMenu* TSongListView::CreateHeaderMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const auto add = [this](QMenu* to, int column, const QString& caption) {
        QAction* action = to->addAction(caption);
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(column));
        action->setEnabled(column != 0);   // the name column always stays
        const bool field = TSongListModel::ColumnField(column) != nullptr;
        connect(action, &QAction::toggled, this, [this, column, field](bool shown) {
            ShowColumn(column, shown);
            if (field)
                Q_EMIT FieldColumnsChosen();
        });
    };
    if (!FModel->HasFieldColumns()) {
        for (int column = 0; column < FModel->columnCount(); ++column)
            add(menu, column, FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        return menu;
    }
    // Every field of the songs: the fourteen in the menu, the later ones one level down so that the menu
    // fits a small screen.
    add(menu, 0, FModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    QMenu* later = nullptr;
    const auto& laterFields = LaterSongFields();
    for (const TSongFieldInfo& f : SongFieldTable()) {
        const int column = TSongListModel::FieldColumn(f.Member);
        if (column < 0)
            continue;
        QMenu* to = menu;
        if (std::find(laterFields.begin(), laterFields.end(), f.Member) != laterFields.end()) {
            if (!later)
                later = menu->addMenu(QStringLiteral("Другие поля"));
            to = later;
        }
        add(to, column, QString::fromUtf8(f.Caption));
    }
    add(menu, TSongListModel::kFolderColumn,
        FModel->headerData(TSongListModel::kFolderColumn, Qt::Horizontal, Qt::DisplayRole).toString());
    return menu;
}

void TSongListView::HeaderMenu(const QPoint& pos)
{
    QMenu* menu = CreateHeaderMenu(this);
    menu->exec(header()->mapToGlobal(pos));
    delete menu;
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
