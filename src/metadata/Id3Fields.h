// The song fields and the raw fields in ID3v2 frames, shared by the MP3, WAV and AIFF rows.
#pragma once

#include "formats/id3v2/ID3v2Tag.h"
#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

// Makes frames readable (undoes unsynchronisation, inflates compressed frames) and reads the fields the
// frames hold: numbers and totals from "TRCK" and "TPOS", the year from "TYER", else "TDRC", the original date
// from "TDOR", else "TORY"; genre references as names; lyrics with CR LF line ends; user texts ("TXXX") by
// their description whatever its case; the MusicBrainz recording from its "UFID".
void ReadID3v2Fields(TID3v2Tag& tag, TSong& song);
// Before a write: false, with LastWriteError set, when the file could not be read (ReadOk false) or holds a
// tag we could not read and would overwrite.
bool ID3v2WriteAllowed(const QString& fileName, bool readOk, const TID3v2Tag& tag);
// Sets the frames of the fields whose value differs from what the tag holds; the others, and every frame no
// field names, stay as they are. Values read joined by CR LF go back as separate values; an empty value removes
// the field's frames; the year and the original date go where the tag's version keeps them.
void SetID3v2Fields(TID3v2Tag& tag, const TSong& song);
// Saves the tag into the edit; a tag left without frames is taken out of the file. False, with LastWriteError
// set, when it failed.
bool SaveID3v2Fields(TID3v2Tag& tag, TFileEdit& edit);

// The raw fields of the tag in frame order: text frames by their ID ("TIT2"; "TIPL" and "IPLS" as alternating
// role and name), link frames ("WOAR"), and "TXXX", "WXXX", "COMM", "USLT" and "UFID" as "ID:description"
// ("ID" alone for an empty one); several values of a frame, or several frames, as several entries. Pictures,
// binary frames and identifiers that are no text are left out.
void ListID3v2TagFields(TID3v2Tag& tag, TTagFields& fields);
// The same from the tag at the start of the file or in its ID3 chunk; false, with LastWriteError set, when the
// file could not be read.
bool ReadID3v2TagFields(const QString& fileName, TTagFields& fields);
// Applies raw edits to the tag. Every name is checked first: false, with LastWriteError set and the tag as it
// was, when one names no text field.
bool SetID3v2TagFields(TID3v2Tag& tag, const TTagFieldEdits& edits);
