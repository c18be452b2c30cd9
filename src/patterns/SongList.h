// What the name pages are handed: the songs, the list's rows in list order and which are selected, and
// what a batch reports back.
#pragma once

#include "metadata/Song.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One row of the song list; rows without a song (Song < 0) are never processed.
struct TListRow {
    int Song = -1;
    bool Selected = false;
};
using TSongListRows = QVector<TListRow>;

// Every song in array order, the given song indices selected.
TSongListRows RowsForSongs(const TSongs& songs, const QVector<int>& selected);
// Every song in array order, all selected.
TSongListRows AllSelected(const TSongs& songs);
bool HasSong(const TSongs& songs, const TListRow& row);

// The outcome of a batch: one entry per failed item, for one message after the batch.
struct TBatchResult {
    QString ErrorText;      // "\r" + name (+ " (" + reason + ")") per failure, as the message box shows it
    QStringList Failures;   // "path: reason" per failure, for a terminal
    int Done = 0;
    bool Stopped = false;
    bool Ok() const { return ErrorText.isEmpty(); }
    void AddFailure(const QString& messageLine, const QString& terminalLine)
    {
        ErrorText += QLatin1Char('\r') + messageLine;
        Failures << terminalLine;
    }
};

// A text file as lines: encoding from its byte-order mark, else UTF-8 when the bytes are valid UTF-8,
// else the 8-bit code page. False, with the reason, when it cannot be read.
bool LoadTextLines(const QString& fileName, QStringList& lines, QString* error = nullptr);

// The system's reason for a failed file operation as the user reads it: the usual ones in Russian,
// anything else as the system gave it.
QString RussianSystemError(const QString& reason);
