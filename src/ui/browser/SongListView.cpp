#include "ui/browser/SongListView.h"

#include "metadata/SongFields.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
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
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(30);
    SetColumnShown(TSongListModel::kFolderColumn, false);
    FitColumns();
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        if (FFitting)
            return;
        FUserSized = true;
        Q_EMIT ColumnsArranged();
    });
    connect(header(), &QHeaderView::sectionMoved, this, [this] {
        if (!FFitting)
            Q_EMIT ColumnsArranged();
    });
}

namespace {
// Name, track, title, artist, album, year, genre, folder: the design widths, and so their shares of a wider view.
constexpr int kColumnWidths[TSongListModel::kColumns] = {232, 46, 100, 100, 100, 46, 100, 150};
constexpr int kFieldColumnWidth = 100;
constexpr int kNumberColumnWidth = 46;
}   // namespace

int TSongListView::DesignWidth(int column) const
{
    QString TSong::*const member = TSongListModel::ColumnField(column);
    const TSongFieldInfo* field = FindSongField(member);
    const bool number = field && field->Number;
    int width = column < TSongListModel::kColumns ? kColumnWidths[column]
                : number                          ? kNumberColumnWidth
                                                  : kFieldColumnWidth;
    if (column == 0 || column == TSongListModel::kFolderColumn || !(number || member == &TSong::Year))
        return width;
    // Counts show as "3/12" and years as "1999": neither may be cut, nor the title beside the sort arrow.
    // The style gives the sort arrow half the header's height and a margin on either side.
    const QString title = FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int arrow = header()->sizeHint().height() / 2;
    const int margins = 4 * header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    width = std::max(width, header()->fontMetrics().horizontalAdvance(title) + arrow + margins);
    const QString sample = member == &TSong::Year ? QStringLiteral("8888") : QStringLiteral("88/88");
    return std::max(width, fontMetrics().horizontalAdvance(sample) + margins);
}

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
    // In the order shown: the columns may have been moved.
    QVector<int> shown;
    int design = 0;
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int column = header()->logicalIndex(visual);
        if (!isColumnHidden(column)) {
            design += DesignWidth(column);
            shown << column;
        }
    }
    if (shown.isEmpty())
        return;
    const int available = std::max(design, viewport()->width());
    FFitting = true;
    int used = 0;
    for (const int column : shown) {
        // The last column takes what rounding left, so that the columns end at the view's edge.
        const int width = column != shown.last() ? DesignWidth(column) * available / design : available - used;
        header()->resizeSection(column, width);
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
    Sort(column, column == FSortColumn && FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    Q_EMIT ColumnsArranged();
}

void TSongListView::Sort(int column, Qt::SortOrder order)
{
    FSortOrder = order;
    FSortColumn = column;
    FChosenSortColumn = column;
    FChosenSortOrder = order;
    header()->setSortIndicator(column, FSortOrder);
    header()->setSortIndicatorShown(true);
    FModel->sort(column, FSortOrder);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void TSongListView::ApplySort()
{
    if (FChosenSortColumn >= 0 && FChosenSortColumn < FModel->columnCount())
        Sort(FChosenSortColumn, FChosenSortOrder);
}

QString TSongListView::ColumnName(int column)
{
    if (column == 0)
        return QStringLiteral("name");
    if (column == TSongListModel::kFolderColumn)
        return QStringLiteral("folder");
    const TSongFieldInfo* field = FindSongField(TSongListModel::ColumnField(column));
    return field ? QString::fromUtf8(field->Name) : QString();
}

int TSongListView::ColumnOfName(QStringView name) const
{
    if (name == QLatin1String("name"))
        return 0;
    if (name == QLatin1String("folder"))
        return TSongListModel::kFolderColumn;
    const TSongFieldInfo* field = FindSongField(name);
    const int column = field ? TSongListModel::FieldColumn(field->Member) : -1;
    return column < FModel->columnCount() ? column : -1;
}

QStringList TSongListView::ColumnOrder() const
{
    QStringList names;
    for (int visual = 0; visual < header()->count(); ++visual)
        names << ColumnName(header()->logicalIndex(visual));
    return names;
}

void TSongListView::SetColumnOrder(const QStringList& names)
{
    FFitting = true;
    int visual = 0;
    for (const QString& name : names) {
        const int column = ColumnOfName(name.trimmed());
        if (column < 0)
            continue;
        // A name given twice keeps its first place.
        const int from = header()->visualIndex(column);
        if (from >= visual) {
            header()->moveSection(from, visual);
            ++visual;
        }
    }
    FFitting = false;
}

QStringList TSongListView::ColumnWidths() const
{
    QStringList widths;
    if (!FUserSized)
        return widths;
    for (int column = 0; column < FModel->columnCount(); ++column)
        if (!isColumnHidden(column))
            widths << QStringLiteral("%1:%2").arg(ColumnName(column)).arg(header()->sectionSize(column));
    return widths;
}

void TSongListView::SetColumnWidths(const QStringList& widths)
{
    FFitting = true;
    bool any = false;
    for (const QString& item : widths) {
        const int colon = int(item.lastIndexOf(QLatin1Char(':')));
        bool ok = false;
        const int width = item.mid(colon + 1).toInt(&ok);
        const int column = colon > 0 ? ColumnOfName(QStringView(item).left(colon).trimmed()) : -1;
        if (column < 0 || !ok || width <= 0)
            continue;
        header()->resizeSection(column, std::max(width, header()->minimumSectionSize()));
        any = true;
    }
    FFitting = false;
    FUserSized = FUserSized || any;
}

QString TSongListView::SortKey() const
{
    if (FChosenSortColumn < 0)
        return QString();
    const QString name = ColumnName(FChosenSortColumn);
    return FChosenSortOrder == Qt::DescendingOrder ? QLatin1Char('-') + name : name;
}

void TSongListView::SetSortKey(const QString& key)
{
    const QString trimmed = key.trimmed();
    const bool reverse = trimmed.startsWith(QLatin1Char('-'));
    const int column = ColumnOfName(reverse ? QStringView(trimmed).mid(1) : QStringView(trimmed));
    FChosenSortColumn = column;
    FChosenSortOrder = reverse ? Qt::DescendingOrder : Qt::AscendingOrder;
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
