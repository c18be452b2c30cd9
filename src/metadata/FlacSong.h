// The FLAC row of the song model: comments and STREAMINFO properties to and from a TSong.
#pragma once

#include "formats/flac/FlacTag.h"
#include "metadata/Song.h"

#include <QString>

// The one FLAC object every read and write goes through.
TFlacTag& SharedFlacTag();
void ReadFLAC(const QString& fileName, TSong& song);
bool WriteFLAC(const QString& fileName, const TSong& song);
void RegisterFlacSong();
