// The rows of a song list (caption, six tag columns, image, song index) kept apart from the view, and the
// list operations every page shares: adding a file, refreshing from the songs, the selection tests.
#pragma once

#include "metadata/Song.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

class QItemSelectionModel;

// One row as the list shows it. Data is the index in the songs plus 1; 0 marks a row without a song
// (a folder, a cue sheet).
struct TSongListRow {   // NOLINT(bugprone-reserved-identifier): the compiler's copy of Sub[] names its index __i0
    QString Caption;
    QString Sub[6];                // track, title, artist, album, year, genre
    QString Folder;                // below the listed folder, for the lists of a whole tree
    QHash<int, QString> Preview;   // field columns showing a typed pattern instead of the song's value
    int Image = -1;
    int Data = 0;
};

class TSongListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    // Shown only where a list spans several folders.
    static constexpr int kFolderColumn = 7;

    // The field columns after the folder, once the model has its songs: one per field of SongFieldTable()
    // that the first seven columns do not show, in the table's order. Their text comes from the songs
    // themselves when painted, so a listing costs no more for them.
    static int FieldColumnCount();
    // The column that shows a field (1..6 for track..genre, kColumns onwards for the others), or -1.
    static int FieldColumn(QString TSong::*member);
    // The field a column shows, or null for the name and the folder.
    static QString TSong::*ColumnField(int column);

    explicit TSongListModel(QObject* parent = nullptr);

    // The songs the rows' Data point into; turns the field columns on. Songs must outlive the model.
    void SetSongs(const TSongs* songs);
    bool HasFieldColumns() const { return FSongs != nullptr; }
    // Shows Text in a cell until the rows are refreshed from the songs: the editor's preview of a typed
    // pattern.
    void SetPreview(int row, int column, const QString& text);
    // Forgets every preview and repaints the field columns from the songs.
    void RefreshFieldColumns();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Clear();
    // Appends a row and returns its position.
    int AddRow(const TSongListRow& row);
    // Appends many rows with one notice to the views: long listings add their rows in batches.
    void AddRows(const QVector<TSongListRow>& rows);
    int Count() const { return int(FRows.size()); }
    const TSongListRow& Row(int i) const { return FRows.at(i); }
    // Changes one row and tells the view.
    void SetRow(int i, const TSongListRow& row);
    void SetSubItem(int row, int sub, const QString& text);
    void SetCaption(int row, const QString& text);
    void SetFirstColumnTitle(const QString& title);
    // Column titles after the first; the title lists of VK and players use fewer columns.
    void SetColumnTitles(const QStringList& titles);
    const QStringList& ColumnTitles() const { return FTitles; }
    // Orders the song rows by a column: numbers in natural order, letters as Russian collation has them; rows
    // without a song (folders, cue sheets) stay first as listed. Selections follow their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // The text of a cell as shown and sorted.
    QString CellText(const TSongListRow& row, int column) const;

    QVector<TSongListRow> FRows;
    QStringList FTitles;
    const TSongs* FSongs = nullptr;
};

// The row of a song as the folder lists show it.
TSongListRow SongRow(const TSong& song, int index);
// The row of a cue sheet's track: captioned by its title (all tracks share one audio file).
TSongListRow CueTrackRow(const TSong& song, int index);
// Reads FileName into a new song at the end of Songs and appends its row.
int AddFileToList(TSongListModel& model, const QString& fileName, TSongs& songs);
// Rewrites caption and columns of every row that carries a song.
void RefreshFileList(TSongListModel* model, const TSongs& songs);
// The same for lists that show title, artist and album only.
void RefreshTitleList(TSongListModel* model, const TSongs& songs);

// Selection tests over a view's selection, in list order. A list named "lvIPod" counts any selection.
QVector<int> SelectedRows(const QItemSelectionModel* selection);
// Song indices (Data - 1) of the selected rows that carry a song, in list order.
QVector<int> SelectedSongs(const TSongListModel* model, const QItemSelectionModel* selection);
bool HasSelectedSong(const TSongListModel* model, const QItemSelectionModel* selection,
                     const QString& listName = QString());
bool HasSeveralSelectedSongs(const TSongListModel* model, const QItemSelectionModel* selection);
// Row of the first selected row that carries a song, or -1.
int FirstSelectedSong(const TSongListModel* model, const QItemSelectionModel* selection);
