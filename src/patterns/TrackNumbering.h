// The track numbering dialog's logic (the pattern it writes into the editor's track field) and the
// user's own genre list beside the standard genres.
#pragma once

#include "shell/Genres.h"

#include <QString>
#include <QStringList>

class TTrackNumbering {
public:
    // Opening on a field: its text is kept for a cancel, the first width ("1d") is chosen.
    TTrackNumbering(const QString& fieldText, int total) : FTexDef(fieldText), FTotal(total) {}

    void SetWidth(int tag) { FWidth = QString::number(qBound(1, tag, 3)) + QLatin1Char('d'); }
    void SetStart(bool enabled, int value)
    {
        FStartEnabled = enabled;
        FStart = qBound(1, value, 9999);
    }
    void SetWithTotal(bool on) { FWithTotal = on; }

    // "<track " [ "|" start " " ] width ">" [ "/" total ]: <track 2d>, <track |5 3d>, <track 1d>/12.
    QString FieldText() const;
    // What the field holds after closing without OK.
    const QString& CancelText() const { return FTexDef; }

private:
    QString FTexDef;
    int FTotal;
    QString FWidth = QStringLiteral("1d");
    bool FStartEnabled = false;
    int FStart = 1;
    bool FWithTotal = false;
};

// Appends the user's genres to List. A user genre that is blank, or that List already holds (letter case
// ignored), leaves the user's list for good.
void AddUserGenres(TGenreList& userGenres, QStringList& list);
// Removes every user genre from List.
void DelUserGenres(const TGenreList& userGenres, QStringList& list);
// The genre dialog's memo taken back: one genre per line, blanks dropped, sorted, each once.
void SetUserGenresFromLines(TGenreList& userGenres, const QStringList& lines);
