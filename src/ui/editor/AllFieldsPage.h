// The editor's page "Все поля": every field the selected files' tags hold, by the format's own names, to
// view, add, change and remove; with several files a field whose values differ shows "<разные>" and keeps
// each file's own values unless it is changed.
#pragma once

#include "metadata/SongIO.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

// One row: a field's name and one of its values (a field with several values has a row for each), or,
// for files whose values of the field differ, a row that stands for each file's own values of Source.
struct TAllFieldsRow {
    QString Name;
    QString Value;
    bool Many = false;
    QString Source;
};

// The page's work without its widgets: the files read one at a time, the rows, their changes, and the
// changes each file gets from them.
class TAllFields {
public:
    // What a row of differing values shows.
    static QString ManyText();

    // Forgets everything and starts reading Files (the songs at Indices).
    void Start(const QVector<int>& indices, const QStringList& files);
    void Clear() { Start({}, {}); }
    bool Running() const { return FNext < FFiles.size(); }
    // Reads the next file; the rows are built once the last one is read.
    void Step();
    int Position() const { return int(FNext); }
    int Count() const { return int(FFiles.size()); }
    // Files whose fields could be read; the rows are theirs.
    int ReadCount() const;
    // "file (reason)" for each file whose fields could not be read.
    QStringList Failures() const;

    const QVector<TAllFieldsRow>& Rows() const { return FRows; }
    // Appends a row and returns its place.
    int AddRow(const QString& name, const QString& value);
    // A row of differing values keeps standing for them under a new name.
    void SetName(int row, const QString& name);
    // A value typed over a row of differing values becomes every file's one value.
    void SetValue(int row, const QString& value);
    void RemoveRow(int row);
    bool Changed() const { return FChanged; }

    // The changes file K (in the order given to Start) gets: every field whose values the rows change, with
    // all its new values (none: removed); nothing for a file that could not be read.
    TTagFieldEdits EditsFor(int k) const;
    // The changes of every file by song index, and the files the changes cannot reach.
    void FillEdits(QHash<int, TTagFieldEdits>& edits, QHash<int, QString>& failures) const;

private:
    struct TFileFields {
        bool Ok = false;
        QString Error;
        QStringList Names;   // in the file's order
        QHash<QString, QStringList> Values;
    };
    void BuildRows();

    QVector<int> FIndices;
    QStringList FFiles;
    qsizetype FNext = 0;
    QVector<TFileFields> FFields;
    QVector<TAllFieldsRow> FRows;
    bool FChanged = false;
};

class TAllFieldsPage : public QWidget {
    Q_OBJECT
public:
    explicit TAllFieldsPage(QWidget* parent = nullptr);

    // Reads the fields of Files (the songs at Indices): a few at once, the rest while the window waits for
    // input, so that a long selection never stops it.
    void Load(const QVector<int>& indices, const QStringList& files);
    void Clear();
    bool Reading() const { return FState.Running(); }
    const TAllFields& State() const { return FState; }

    // Adds a row and starts typing its name (Insert).
    void AddRowClick();
    // Removes the selected rows (Delete).
    void RemoveRowsClick();

    QTableWidget* Table = nullptr;
    QToolButton* tbAdd = nullptr;
    QToolButton* tbRemove = nullptr;
    QLabel* Status = nullptr;

Q_SIGNALS:
    // A row was added, changed or removed.
    void Changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadSome();
    void ShowRows();
    void ShowRow(int row);
    void ItemChanged(QTableWidgetItem* item);
    void UpdateStatus();

    TAllFields FState;
    QTimer FTimer;
    bool FFilling = false;
};
