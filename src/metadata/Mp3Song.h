// The MP3 row of the song model: reading a song from an MP3 file's ID3v2 and ID3v1 tags and its stream,
// and writing the song's fields back.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongIO.h"

#include <QString>

class TMpegAudio;

// The one MPEG reader of the process, reloaded for every MP3 file.
TMpegAudio& SharedMpegAudio();

void ReadMP3(const QString& fileName, TSong& song);
// True when the ID3v2 tag was saved; on failure LastWriteError says why and the file is as it was.
bool WriteMP3(const QString& fileName, const TSong& song);
// The same in one edit that also removes the ID3v1 tag and its Lyrics3 block.
bool WriteMP3WithoutID3v1(const QString& fileName, const TSong& song);
// The raw edits to the ID3v2 frames in one edit of the file; the ID3v1 tag is kept.
bool WriteMP3Fields(const QString& fileName, const TTagFieldEdits& edits);

// Registers the row for ".mp3".
void RegisterMp3Song();
