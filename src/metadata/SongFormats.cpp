// The dispatch table of the song model: one line per format row, in the order the shared format objects
// are created (cue sheet, MPEG, FLAC, Vorbis/Opus, MP4, Monkey's Audio, WMA, WAV, cover picture).
#include "metadata/SongIO.h"

#include <mutex>

// Each row lives in its own file (Mp3Song.cpp, ...) and declares its Register function in its header.
// Lines stay commented out until their row exists.
#include "metadata/CueSongs.h"
#include "metadata/Mp3Song.h"
#include "metadata/FlacSong.h"
#include "metadata/OggSong.h"
#include "metadata/Mp4Song.h"
#include "metadata/ApeSong.h"
#include "metadata/WmaSong.h"
#include "metadata/WavSong.h"
// #include "metadata/Covers.h"

void InitSongFormats()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterCueSongs();
        RegisterMp3Song();
        RegisterFlacSong();
        RegisterOggSong();
        RegisterMp4Song();
        RegisterApeSong();
        RegisterWmaSong();
        RegisterWavSong();
        // InitCoverPicture();
    });
}
