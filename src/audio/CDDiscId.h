// The identifiers online databases know a disc by, from its table of contents: the CDDB disc id and the
// MusicBrainz disc id.
#pragma once

#include "audio/CDDrive.h"
#include "online/FreeDB.h"

#include <QString>

// The CDDB positions of every track (data tracks included, as the database counts them) and the lead-out,
// in frames from the disc's start. Returns the track count.
int CDCddbToc(const TCDDiscToc& disc, TCddbToc& toc);
quint32 CDCddbDiscId(const TCDDiscToc& disc);
// "0200b401 1 150 182": what the CDDB query takes.
QString CDCddbQuery(const TCDDiscToc& disc);
// 28 characters of SHA-1 over the audio session (an enhanced CD's data track left out, its session gap
// taken off the lead-out), in the service's Base64 alphabet. Empty for a disc without audio tracks.
QString MusicBrainzDiscId(const TCDDiscToc& disc);
