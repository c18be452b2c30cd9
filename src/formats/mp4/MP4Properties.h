// Audio properties of an MP4/M4A/M4B file from its boxes alone: the movie and track headers for the play time
// and the sample description (AAC's decoder configuration or ALAC's) for rate and channels. No media is read.
#pragma once

#include <QByteArray>
#include <QString>

class TMP4Source;

enum TMP4Codec { mcNone, mcAAC, mcALAC };

struct TMP4Properties {
    TMP4Codec Codec = mcNone;   // mcNone: no AAC or ALAC sound track, the other fields are empty
    double Duration = 0;        // seconds, as presented (edit lists and priming accounted for by the track)
    qint64 FileSize = 0;
    int SampleRate = 0;   // of the decoded sound
    int Channels = 0;
};

// False (and Codec mcNone) when the file cannot be opened or holds no AAC or ALAC track.
bool ReadMP4PropertiesFromFile(const QString& fileName, TMP4Properties& properties);
bool ReadMP4PropertiesFromBytes(const QByteArray& bytes, TMP4Properties& properties);
bool ReadMP4PropertiesFromSource(TMP4Source& source, TMP4Properties& properties);

// Why the file holds no sound to tag, or empty when it does: it must be an MP4 file whose movie has a sound
// track and whose media data is there. Tags alone would make an empty or foreign file look like a song.
QString MP4AudioProblem(TMP4Source& source);

// The bit rate shown for a file of Size bytes playing Duration seconds: the whole file over the play time in
// kbit/s, plus one half, rounded half to even; 0 without a play time.
int MP4BitRate(qint64 fileSize, double duration);
