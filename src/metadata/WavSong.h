// The WAV and AIFF rows of the song model: a song from the file's ID3 chunk and header, and the song's fields
// written back into that ID3v2 tag.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongIO.h"

#include <QString>

class TWAVfile;

// The one WAV reader of the process, reloaded for every WAV file.
TWAVfile& SharedWAVfile();

void ReadWAV(const QString& fileName, TSong& song);
// True when the ID3v2 tag was saved; on failure LastWriteError says why and the file is as it was.
bool WriteWAV(const QString& fileName, const TSong& song);

class TAIFFfile;
TAIFFfile& SharedAIFFfile();

void ReadAIFF(const QString& fileName, TSong& song);
bool WriteAIFF(const QString& fileName, const TSong& song);
// The raw edits to the ID3v2 frames, each in one edit of the file.
bool WriteWAVFields(const QString& fileName, const TTagFieldEdits& edits);
bool WriteAIFFFields(const QString& fileName, const TTagFieldEdits& edits);

// Registers the rows for ".wav" and for ".aif", ".aiff", ".aifc".
void RegisterWavSong();
