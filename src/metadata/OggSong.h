// The Ogg row of the song model: ".ogg", ".oga" and ".opus" files, whose first packet tells whether they hold
// Vorbis or Opus comments (TOpusTag) or an Ogg FLAC stream (TFlacTag, as the FLAC row reads and writes it).
#pragma once

#include "formats/ogg/OpusTag.h"
#include "metadata/Song.h"

#include <QByteArray>
#include <QString>

// The one Vorbis/Opus object every read and write goes through.
TOpusTag& SharedOpusTag();
void ReadOgg(const QString& fileName, TSong& song);
bool WriteOgg(const QString& fileName, const TSong& song);
// Registers ".ogg", ".oga" and ".opus".
void RegisterOggSong();

// Covers of these files: the "METADATA_BLOCK_PICTURE" comment of Vorbis and Opus, the picture blocks of Ogg
// FLAC. The read gives the picture's bytes (empty when there is none); the write makes Jpeg the cover, or
// removes it, in one edit, and sets LastWriteError when it fails.
QByteArray ReadOggSongCover(const QString& fileName);
bool WriteOggSongCover(const QString& fileName, const QByteArray& jpeg, bool remove);
