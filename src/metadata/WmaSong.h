// The WMA row of the song model: a song from the texts and properties of a WMA file's ASF header, and the
// song's fields written back through our header writer.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongIO.h"

#include <QString>

class TWMAFile2;

// The one WMA reader and writer of the process, reloaded for every WMA file.
TWMAFile2& SharedWMAFile();

void ReadWMA(const QString& fileName, TSong& song);
// True when the tags were written; on failure LastWriteError holds the message and the file is as it was.
bool WriteWMA(const QString& fileName, const TSong& song);

// Every text, Boolean and number attribute of stream 0 by its own name, several of one name as several
// values; binary attributes (pictures, synchronised lyrics) are left out.
bool ReadWMAFields(const QString& fileName, TTagFields& fields);
// The edits in one locked edit; the attributes not named keep their bytes.
bool WriteWMAFields(const QString& fileName, const TTagFieldEdits& edits);

// Registers the row for ".wma".
void RegisterWmaSong();
