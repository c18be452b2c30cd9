// The list view of songs every source page shows: report style, rows selected whole, several at a time,
// a small image per row. Tells its owner about key releases, mouse presses and Enter/Backspace.
#pragma once

#include "ui/browser/SongListModel.h"

#include <QSet>
#include <QTreeView>

class QMenu;

class TSongListView : public QTreeView {
    Q_OBJECT
public:
    explicit TSongListView(QWidget* parent = nullptr);

    TSongListModel* Model() const { return FModel; }
    // Selection tests of this view, in list order.
    QVector<int> SelectedSongs() const { return ::SelectedSongs(FModel, selectionModel()); }
    bool HasSelectedSong() const { return ::HasSelectedSong(FModel, selectionModel(), objectName()); }
    bool HasSeveralSelectedSongs() const { return ::HasSeveralSelectedSongs(FModel, selectionModel()); }
    int FirstSelectedSong() const { return ::FirstSelectedSong(FModel, selectionModel()); }
    // Selects exactly these rows (tests and the came-from folder); the first one becomes current.
    void SelectRows(const QVector<int>& rows);
    // The first selected row, or -1.
    int FirstSelectedRow() const;
    // Shows or hides a column; the visible ones share the width again unless the user sized one.
    void ShowColumn(int column, bool shown);
    // Lets the header menu choose among every field of the songs (SongFieldTable); the fields after the
    // six tag columns start hidden. Songs must outlive the view.
    void EnableFieldColumns(const TSongs* songs);
    // The common names ("track", "albumartist") of the field columns shown, in the table's order.
    QStringList ShownFields() const;
    // Shows exactly the field columns named (unknown names are passed over); the name and folder columns
    // keep their state.
    void SetShownFields(const QStringList& names);
    // The header's menu of columns, ticked as shown; choosing an entry shows or hides its column.
    QMenu* CreateHeaderMenu(QWidget* parent);

    // The arrangement the settings keep, columns named "name", "folder" or by their field's common name:
    // every column in the order shown, the widths the user gave ("title:180"; none while the columns share
    // the view's width), and the column sorted by ("-title" for the reverse order; empty for none).
    QStringList ColumnOrder() const;
    void SetColumnOrder(const QStringList& names);
    QStringList ColumnWidths() const;
    void SetColumnWidths(const QStringList& widths);
    QString SortKey() const;
    // Takes a sort to apply to this and every later listing (ApplySort).
    void SetSortKey(const QString& key);
    // Sorts the rows as the last header click or SetSortKey asked; a new listing calls it once its rows are in.
    void ApplySort();

Q_SIGNALS:
    void KeyReleased(int key);
    void MousePressed();
    void EnterPressed();
    void BackspacePressed();
    void DoubleClicked();
    // The user chose field columns in the header menu.
    void FieldColumnsChosen();
    // The user moved, sized or sorted a column.
    void ColumnsArranged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The columns share the view's width in their design proportions until the user drags one.
    void FitColumns();
    // A click on a header sorts by its column, a second click the other way round.
    void HeaderClicked(int column);
    // Right click on the header: which columns are shown.
    void HeaderMenu(const QPoint& pos);

    // Shows or hides a column as chosen; the choice outlives the model's resets, which show every column.
    void SetColumnShown(int column, bool shown);
    // The width a column is laid out with before the user sizes it: its design width, or what its title
    // (with the sort arrow) and a typical value need, whichever is more.
    int DesignWidth(int column) const;
    static QString ColumnName(int column);
    int ColumnOfName(QStringView name) const;
    void Sort(int column, Qt::SortOrder order);

    TSongListModel* FModel;
    QSet<int> FHidden;   // the columns hidden, reapplied after each reset of the model
    bool FFitting = false;
    bool FUserSized = false;
    int FSortColumn = -1;   // the sort the rows are in now
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    int FChosenSortColumn = -1;   // the sort chosen, for every listing
    Qt::SortOrder FChosenSortOrder = Qt::AscendingOrder;
};
