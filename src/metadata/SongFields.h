// Which fields of the song record a format keeps when a song is written.
#pragma once

#include "metadata/Song.h"

// Whether a write of FileName keeps Field: band and publisher are held by APE tags only, the language by no
// format, and a cue sheet track (CueTrack) keeps neither its number nor those. A write leaves a field that is
// not kept as the file had it.
bool SongFieldStored(const QString& fileName, QString TSong::*field, bool cueTrack = false);
