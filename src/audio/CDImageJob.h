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
};

// Songs are the disc's tracks in list order (the first gives the album, year and genre and, through the
// settings' pattern, the name). The progress maximum is 100 for WAV and 200 otherwise.
TCDImageResult RipCDImage(TCDRip& rip, const TConvertSettings& settings, const std::vector<TSong>& songs,
                          TProgressSink& progress);
