// The song record's fields by name: one table that the command line, the JSON listing, the patterns, the
// song list's columns and the editor share, and which fields a write of a file keeps.
#pragma once

#include "metadata/Song.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

struct TSongFieldInfo {
    const char* Name;   // the common name: option "--albumartist", JSON key, "<albumartist>" token
    QString TSong::*Member;
    const char* Caption;   // the column and editor caption
    bool Number = false;   // a count: digits only when written from a "N/M" pair
};

// Every field of the record in the order a listing shows them: the fourteen first, then the newer ones.
const std::vector<TSongFieldInfo>& SongFieldTable();
// The row for a common name (case ignored; "band" is the album artist's older name), or null.
const TSongFieldInfo* FindSongField(QStringView name);
// The row for a member, or null.
const TSongFieldInfo* FindSongField(QString TSong::*member);

// The fields after the first fourteen (track total onwards): what a format that maps only the fourteen has no
// place for.
std::vector<QString TSong::*> LaterSongFields();

// Whether the field holds several values, one a line (CR LF) in the record: the MusicBrainz ids of the
// credited artists. A tag keeps them as several values of its own kind.
bool SeveralValuesField(QString TSong::*member);
// The values of such a field: its lines, empty ones left out.
QStringList FieldValues(const QString& text);
// The record's text of several values.
QString JoinFieldValues(const QStringList& values);

// "3/12" -> Number "3", Total "12"; "3" -> "3", ""; "/12" -> "", "12". Blanks around either part are
// dropped. Total is left unchanged when Text has no slash.
void SplitNumberAndTotal(const QString& text, QString& number, QString& total);
// The "N/M" form of a number and its total: "3/12", or "3" without a total; "" when both are empty.
QString JoinNumberAndTotal(const QString& number, const QString& total);

// Whether a write of FileName keeps Field: the language is kept by no format, and a cue sheet track
// (CueTrack) keeps only the fields a sheet has a command for. A write leaves a field that is not kept as
// the file had it.
bool SongFieldStored(const QString& fileName, QString TSong::*field, bool cueTrack = false);
