// The MP4/M4A/M4B row of the song model: tags from "ilst" items, properties from the movie's sound track.
#pragma once

#include "metadata/Song.h"

#include <QString>

class TMP4Tag;

// The one shared MP4 tag object; every read and write of this row reloads it.
TMP4Tag& SharedMP4Tag();

void ReadMP4(const QString& fileName, TSong& song);
// Fills Performance; leaves it empty when the file holds no AAC or ALAC sound.
void ReadMP4Properties(const QString& fileName, TSong& song);
// True when the save succeeded; otherwise LastWriteError says why.
bool WriteMP4(const QString& fileName, const TSong& song);

// Registers the row for ".mp4", ".m4a" and ".m4b".
void RegisterMp4Song();
