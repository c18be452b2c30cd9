// The dispatch table of the song model: one line per format row, in the order the shared objects are made.
#include "metadata/SongIO.h"

#include <mutex>

// Each format row defines its Register...() function in its own source file.

void InitSongFormats()
{
    static std::once_flag once;
    std::call_once(once, [] {
    });
}
