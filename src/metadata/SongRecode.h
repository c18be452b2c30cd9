// Old 8-bit tag text of songs: the code page a song's fields are read in under "auto", and rewriting them as
// Unicode ("Перекодировать теги…", `lyrevane recode`).
#pragma once

#include "metadata/Song.h"
#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class TID3v1;

// Decides the fields of Song that were read undecided (under a TTagTextScope): a field that is UTF-8 as UTF-8,
// the others in the code page the song's fields together, and when they say too little its folder, point to.
void DecideSongText(const QString& fileName, TSong& song);
// The same for texts of one file read undecided (its raw fields): judged together, as the fields of a song.
void DecideTexts(const QString& fileName, const std::vector<QString*>& texts);
// The code page an ID3v1 tag read undecided is written back in: the one its own text and its folder point
// to, or, when that cannot hold the new fields of Song, one that can.
int ID3v1WriteCodePage(const QString& fileName, const TID3v1& tag, const TSong& song);

// One field with 8-bit text: as the settings' code page shows it, and as the chosen code page reads it.
struct TRecodeField {
    QString Name;   // as in the song record: "Title", "Artist"...
    QString Old;
    QString New;
};

struct TRecodeItem {
    QString FileName;
    bool Cue = false;        // a cue sheet, rewritten whole
    int Detected = 0;        // what the song and its folder point to; 0 when nothing is 8-bit
    int CodePage = 0;        // the one chosen (Detected unless set); 0: nothing to do
    bool Automatic = true;   // fields that are UTF-8 are read as UTF-8 whatever CodePage says
    bool Selected = true;
    TSong Raw;               // the song as read, its 8-bit text undecided
    QByteArray SheetBytes;   // a cue sheet's bytes
    QVector<TRecodeField> Fields;
};

// Reads each file (songs and ".cue" sheets) with its 8-bit text undecided and proposes a code page: a song by
// its own fields, and when they say too little by its folder's songs together. FromCodePage 0 detects;
// another number is taken for every file.
QVector<TRecodeItem> PlanRecode(const QStringList& files, int fromCodePage = 0);
// Reads the item's fields in CodePage (Automatic off), or again as detected (CodePage 0).
void SetRecodeCodePage(TRecodeItem& item, int codePage);
// The song as it will be written: every field in its new reading.
TSong RecodedSong(const TRecodeItem& item);

struct TRecodeOptions {
    bool RemoveID3v1 = false;   // else the ID3v1 tag stays, in the item's code page
};

struct TRecodeResult {
    int Written = 0;
    QStringList Errors;   // "file: reason"
    QStringList Notes;    // files where something was kept on purpose
    bool Stopped = false;
};

// Writes every selected item that has 8-bit text through WriteSong: ID3v2 fields as UTF-16; a cue sheet as
// UTF-8 with a byte-order mark. One undo batch "Перекодирование тегов" holds the whole run.
TRecodeResult RunRecode(const QVector<TRecodeItem>& items, const TRecodeOptions& options, TProgressSink& progress);
