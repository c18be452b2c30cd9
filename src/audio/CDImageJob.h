// The whole disc as one image: ripped into a WAV with its cue sheet, encoded to the converter's target, and
// the sheet completed with the album, year, genre and each track's title and performer.
#pragma once

#include "audio/CDRip.h"
#include "audio/Conversion.h"
#include "metadata/Song.h"
#include "platform/Progress.h"

#include <QString>

#include <vector>

struct TCDImageResult {
    bool Ok = false;
    bool Stopped = false;   // the user stopped it: nothing is left behind and nothing is to be shown
    QString Error;          // the message of the final box: "Ошибка грабинга" and its reason, ...
    QString Output;         // the image file
    QString CueSheet;       // the sheet beside it
    QString Warning;        // made, but its tags or embedded sheet could not be written: why
};

// The album of a disc as one song: album, year and genre of the first of Songs (the disc's tracks in list
// order), the artist every track shares, and CD-TEXT's album and performer where those are missing.
TSong CDAlbumSong(const TCDText& text, const std::vector<TSong>& songs);
// The path, without extension, of a whole-disc image in Folder: "<artist> - <album>" of Album (one of them
// when the other is missing, "CDImage" without both), in the folders Pattern's folder part names (a
// per-track pattern's file name is a track's, not the album's). Empty when the name would leave Folder.
QString CDImageBase(const QString& folder, const QString& pattern, const TSong& album, QChar symbol);

// Songs are the disc's tracks in list order; the album (CDAlbumSong) names the image, and an encoded image
// gets its fields as tags and, in FLAC and APE, the cue sheet as the CUESHEET tag. The progress maximum is
// 100 for WAV and 200 otherwise.
TCDImageResult RipCDImage(TCDRip& rip, const TConvertSettings& settings, const std::vector<TSong>& songs,
                          TProgressSink& progress);
