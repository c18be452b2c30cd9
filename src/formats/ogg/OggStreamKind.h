// What an Ogg file carries, told from its first packet: ".ogg", ".oga" and ".opus" files hold Vorbis, Opus
// or FLAC streams whatever their names say.
#pragma once

#include <QIODevice>

enum class TOggStreamKind { Unknown, Vorbis, Opus, Flac };

// Looks at the start of Device, after an ID3v2 tag: an Ogg page whose first packet begins a Vorbis, Opus or
// FLAC stream, or a native FLAC stream. Reads a few hundred bytes.
TOggStreamKind SniffOggStream(QIODevice& device);
