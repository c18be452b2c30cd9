// Cue sheets as a source of songs: one song per track, and tag edits written back into the sheet.
#pragma once

#include "formats/cue/CueSheet.h"
#include "metadata/Song.h"

// The one cue sheet of the process; WriteCueTrack writes into the sheet the last ReadCueSongs loaded.
TCueSheet& SharedCueSheet();

// Clears Songs and appends one song per track of the sheet; false when the sheet could not be read.
bool ReadCueSongsFromSheet(const QString& cueFile, TSongs& songs);
// Writes the tag fields of Song into track Track (from 0) of the loaded sheet and saves the sheet.
// False, with LastWriteError set, when the save failed or there is no such track.
bool WriteCueTrack(int track, const TSong& song);

// Makes ReadCueSongs (SongIO.h) read cue sheets.
void RegisterCueSongs();
