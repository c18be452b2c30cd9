// The audio checker under the page "Анализатор" and "lyrevane check": each song decoded to a private WAV,
// a verdict on its source (the analyser's for lossless formats, a bit-rate hint for lossy ones), a
// spectrogram picture drawn by sox, and the text and HTML reports of the results.
#pragma once

#include "metadata/Song.h"
#include "platform/Progress.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// The upper edge of the spectrum an MP3 of Kbps kbit/s usually has, in kHz ("16", "17-18").
QString ExpectedCutoff(int kbps);

// Songs checked at once by default: two per processor core (at most 16), so that while some wait for their
// file (a share answers each read after a round trip) the others keep the processors busy.
int CheckerJobCount();

// The name of the analyser program beside the application.
QString AnalyserProgramName();

struct TCheckResult {
    QString Source;
    QString Verdict;
    bool Analysed = false;   // the verdict came from the analyser (a lossless format)
    bool Lossless = false;   // the analyser found no sign of a lossy source
    int CutoffHz = 0;        // the analyser's cut-off; 0 when it gave none
    int Probability = -1;    // percent; -1 when the verdict names none
    QString Codec;           // "MP3", "AAC", "Vorbis" or "Opus" when the verdict names one
    QString Spectrogram;     // the picture; empty when none was drawn

    // The list entry: the source and the verdict on two lines.
    QString Text() const { return Source + QLatin1Char('\n') + Verdict; }
};

// The part of a file a song is (a track of a cue sheet's image): from Start, Length seconds (0: to the end).
struct TCheckPart {
    double Start = 0;
    double Length = 0;
};

class TCueSheet;
// Where track Track (from 0) of Sheet lies in the file it plays from (CueTrackFrames); false when the sheet
// gives it no usable INDEX 01.
bool CueTrackPart(const TCueSheet& sheet, int track, TCheckPart& part);

// Reads what the analyser printed into Result (Verdict, Lossless, CutoffHz, Probability).
void ReadAnalyserOutput(const QString& output, TCheckResult& result);

class TAudioChecker {
public:
    // Pictures go to Folder; by default a folder of the program's private temporary folder.
    explicit TAudioChecker(const QString& folder = QString());
    // Removes the pictures it drew unless KeepPictures.
    ~TAudioChecker();
    TAudioChecker(const TAudioChecker&) = delete;
    TAudioChecker& operator=(const TAudioChecker&) = delete;

    bool DrawSpectrograms = true;
    bool KeepPictures = false;
    // Songs checked at once; 0 for CheckerJobCount().
    int Jobs = 0;
    // Called after each song with its result (the page adds its list entry).
    std::function<void(const TCheckResult&)> SongChecked;

    // Checks Songs, several at once, and appends their results in list order; 101 progress steps per song;
    // SongChecked is called on the calling thread. False when any song
    // failed or a tool was missing (ErrorText says why), or when the user stopped.
    bool Check(const std::vector<TSong>& songs, TProgressSink& progress);
    // The same where Parts (empty, or one per song) says which part of its file each song is.
    bool Check(const std::vector<TSong>& songs, const std::vector<TCheckPart>& parts, TProgressSink& progress);
    bool Stopped() const { return FStopped; }
    // The failures of the last check, one line each; a missing tool is named once.
    QString ErrorText() const { return FErrors.join(QLatin1Char('\n')); }

    const std::vector<TCheckResult>& Results() const { return FResults; }
    // Each song of the last check, in list order: where its result is in Results() (-1 for none) and the
    // failure that is its own (a missing tool is not).
    struct TSongOutcome {
        int Result = -1;
        QString Error;
    };
    const std::vector<TSongOutcome>& Outcomes() const { return FOutcomes; }
    // Forgets every result and removes their pictures.
    void Clear();
    QString Folder() const { return FFolder; }

    // The report name with ".txt" or ".htm" added when the name has no extension.
    static QString ReportFileName(const QString& name, bool html);
    // Every entry as two lines.
    QString TextReport() const;
    bool SaveTextReport(const QString& path, QString& error) const;
    // Path gets the entries with their pictures, which are copied into a new folder named after the report
    // with "_files"; fails, saving nothing, when that folder cannot be made or already exists.
    bool SaveHtmlReport(const QString& path, QString& error) const;

private:
    // Picture is the name claimed for its spectrogram; empty to draw none.
    TCheckResult CheckSong(const TSong& song, const std::atomic<bool>& stop, const std::function<void(int)>& step,
                           const TCheckPart& part, const QString& picture, bool& failed, QString& error);
    void Missing(const QString& text);

    QString FFolder;
    std::vector<TCheckResult> FResults;
    std::vector<TSongOutcome> FOutcomes;
    QStringList FErrors;
    std::mutex FErrorLock;   // Missing() runs on the checking threads
    bool FStopped = false;
};
