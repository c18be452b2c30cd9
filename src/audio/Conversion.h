// Converting songs into one target format: each source decoded into its own WAV in the private temporary
// folder, encoded into a file named by a folder and a pattern, the song's tags and cover written into it.
// Up to Jobs songs run at once on worker threads; what the user sees stays in list order.
#pragma once

#include "audio/AudioSteps.h"
#include "metadata/Song.h"
#include "platform/Progress.h"

#include <QString>

#include <functional>
#include <vector>

// The converter page's segmented button, in its order; Opus follows the eight of the page.
enum class TConvertTarget { Wav, Mp3, Flac, Alac, Ape, Ogg, Wma, Aac, Opus };
constexpr int kConvertTargetCount = 9;

struct TConvertTargetInfo {
    QString Name;             // command line: "mp3"
    QString Caption;          // button: "Mp3"
    QString Extension;        // ".mp3"
    QString DefaultOptions;   // what the page builds from its defaults
    QString Tool;             // the encoder whose help the options button shows; empty for WAV
};
const TConvertTargetInfo& ConvertTargetInfo(TConvertTarget target);
// From a command-line name ("mp3", case ignored); false for an unknown name.
bool ConvertTargetFromName(const QString& name, TConvertTarget& target);

struct TConvertSettings {
    TConvertTarget Target = TConvertTarget::Wav;
    QString Options;    // the option text of the target (none for WAV)
    int AacCodec = 0;   // 0 the bit-rate forms, 1 the quality form
    QString Folder;     // where the new files go
    QString Pattern;    // the file name pattern (subfolders allowed); empty names every file "track"
    int Jobs = 0;       // songs at once; 0 or less: the processor cores
    QChar ReplaceSymbol = QLatin1Char('_');   // stands for "/" and a leading "." in a field's value ("Main"/"RSymbol")
};

// The file name pattern of a track cut out of an image when none is given: every track would otherwise be
// named after the image.
inline QString CutTrackPattern() { return QStringLiteral("<track 2d> - <title>"); }

// The outcome of one song, in list order.
struct TConvertResult {
    QString Source;
    QString Output;      // the new file; empty when none was made
    bool Done = false;   // not reached (after a stop or a folder that could not be made) when false
                         // with an empty Error
    QString Error;       // the line of the final error text (the tool's reason inside), no line break
};

// The worker count a setting of Jobs gives: the processor cores for 0 or less.
int ConversionJobCount(int jobs);

class TConversionJob {
public:
    explicit TConversionJob(const TConvertSettings& settings);

    // Parts of the sources, by song (a cue sheet track cut out of its image); a song without one is converted
    // whole. An image that is neither FLAC nor WAV is decoded once for all its tracks of the job.
    std::vector<TAudioRange> Ranges;
    // File name patterns by song where one differs from the settings' (an empty one: the settings').
    std::vector<QString> Patterns;

    // Converts Songs in order. The progress maximum is 100 a song for WAV and 200 otherwise; the item is
    // the file name of the song being started; Stopped() ends every running tool at once.
    void Run(const std::vector<TSong>& songs, TProgressSink& progress);

    // Called on the calling thread for every song, in list order, as soon as it and all before it are done.
    std::function<void(int index, const TConvertResult& result)> SongFinished;

    const std::vector<TConvertResult>& Results() const { return FResults; }
    // The error text of the final box: one line per failed song, in list order.
    QString ErrorText() const;
    bool Stopped() const { return FStopped; }
    // True when an output folder could not be made, which ends the whole job.
    bool Aborted() const { return FAborted; }
    bool Failed() const { return !ErrorText().isEmpty(); }

private:
    TConvertSettings FSettings;
    std::vector<TConvertResult> FResults;
    QString FFatal;
    bool FStopped = false;
    bool FAborted = false;
};

struct TStepControl;
// Songs of an audio CD ("Track01.cda") are ripped, not decoded: whoever shows the disc sets how (the CD
// pages), since the ripper lives outside this library. Called on a worker thread, one track at a time.
using TCdaDecoder = std::function<bool(const QString& song, const QString& wav, TStepControl& control)>;
void SetCdaDecoder(TCdaDecoder decoder);
TCdaDecoder CdaDecoder();
// Encodes the WAV Input into Out with the target's encoder and options (WAV: moves it there).
bool EncodeToTarget(const TConvertSettings& settings, const QString& input, const QString& out, TStepControl& control);

// The output base of a new file named from a song: Folder followed by the expanded pattern. Only the pattern's
// own "\" and "/" make folders; in a field's value "\", "/", control characters and a "." that would start a
// name become Symbol, so no tag or look-up answer chooses a folder. A name left empty is "track". Empty when
// the path would not lie under Folder (a pattern naming "..").
QString ConvertOutputBase(const QString& folder, const QString& pattern, const TSong& song,
                          QChar symbol = QLatin1Char('_'));
// The replacement symbol a setting's text gives: its first character, "_" when that could itself end up
// making or hiding a name.
QChar OutputNameSymbol(const QString& setting);
