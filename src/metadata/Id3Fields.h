// The song fields in ID3v2 frames, shared by the MP3 and WAV rows.
#pragma once

#include "formats/id3v2/ID3v2Tag.h"
#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

// Makes frames readable (undoes unsynchronisation, inflates compressed frames) and reads the fields the
// frames hold; the year from "TYER", else "TDRC"; genre references as names; lyrics with CR LF line ends.
void ReadID3v2Fields(TID3v2Tag& tag, TSong& song);
// Before a write: false, with LastWriteError set, when the file could not be read (ReadOk false) or holds a
// tag we could not read and would overwrite.
bool ID3v2WriteAllowed(const QString& fileName, bool readOk, const TID3v2Tag& tag);
// Sets the frames the song model writes; values read joined by CR LF go back as separate values, and a tag
// that stays version 4 gets "TDRC" for the year.
void SetID3v2Fields(TID3v2Tag& tag, const TSong& song);
// Saves the tag into the edit; false, with LastWriteError set, when it failed.
bool SaveID3v2Fields(TID3v2Tag& tag, TFileEdit& edit);
