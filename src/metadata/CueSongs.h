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

// The audio file track Track (from 0) plays from, as the sheet names it: its own FILE, else the one of the
// track before it, else the sheet's.
QString CueTrackAudioName(const TCueSheet& sheet, int track);
// Where track Track (from 0) lies in that file, in frames of 1/75 s: from its INDEX 01 (the first track of a file
// from its INDEX 00 when that comes first: the pregap the sheet gives it) to the next track's INDEX 01 when
// that track plays from the same file (the gap before the next track stays with this one, as players and
// splitters keep it), else to the end of the file (End -1). False without a usable INDEX 01, or with one
// before the track's start.
bool CueTrackFrames(const TCueSheet& sheet, int track, qint64& start, qint64& end);
// CueTrackFrames, and whether the track is a part of its file to be cut out: a track that is the whole of its
// file (one file per track) is that file.
bool CueTrackCut(const TCueSheet& sheet, int track, qint64& start, qint64& end, bool& cut);

// Makes ReadCueSongs (SongIO.h) read cue sheets.
void RegisterCueSongs();
