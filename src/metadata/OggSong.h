// The Ogg row of the song model: Vorbis and Opus comments and stream properties to and from a TSong.
#pragma once

#include "formats/ogg/OpusTag.h"
#include "metadata/Song.h"

#include <QString>

// The one Vorbis/Opus object every read and write goes through.
TOpusTag& SharedOpusTag();
void ReadOgg(const QString& fileName, TSong& song);
bool WriteOgg(const QString& fileName, const TSong& song);
// Registers ".ogg" and ".opus".
void RegisterOggSong();
