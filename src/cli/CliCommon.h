// What every command of the command-line companion shares: output, option parsing, songs as JSON.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "platform/Progress.h"

#include <QCommandLineParser>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

// Exit statuses of every command.
enum TExitStatus { esOk = 0, esFailed = 1, esUsage = 2 };

QTextStream& Out();
QTextStream& Err();

// The --jobs option of the commands that read songs: files read at once.
QCommandLineOption ReadersOption();
// Jobs from --jobs, or the default when it is not given; false after printing the error when it is not a number
// from 1 to 256.
bool ReadersFromOption(const QCommandLineParser& parser, const QString& command, int& jobs);

// Parses Arguments (without the command name) for one command. Prints the help and returns esOk in
// Exit when --help was asked; prints the error and returns esUsage in Exit on a usage error; otherwise
// returns true and leaves Exit alone.
bool ParseCommandLine(QCommandLineParser& parser, const QString& command, const QString& description,
                      const QStringList& arguments, int& exit);
// The parser's help, its usage line naming the command ("Usage: lyrevane album search [options] ...").
QString CommandHelpText(const QCommandLineParser& parser, const QString& command);
// The values an option of the next parser takes (convert's targets, a search's services), for the manual page
// and the shell completions; give it before ParseCommandLine.
void SetOptionValues(const QString& option, const QStringList& values);
// While recording, ParseCommandLine parses nothing: it keeps the parser's description (command, description,
// options with their value lists, arguments) and returns false with Exit esOk. Turning it on forgets what
// was recorded before.
void SetCommandLineRecording(bool on);
const QJsonArray& RecordedCommandLines();

struct TSongFieldInfo;

// Every field of the song under the names of the song record, Performance nested; the fields after the
// fourteen under their common names ("disc", "musicbrainz_albumid").
QJsonObject SongToJson(const TSong& song);
// The field table's rows after the fourteen, in its order.
const std::vector<const TSongFieldInfo*>& LaterFieldRows();

// Streams a JSON array of songs straight to standard output, one element at a time, so long listings need
// neither memory for the whole array nor a JSON object per song.
class TJsonArrayWriter {
public:
    TJsonArrayWriter();
    ~TJsonArrayWriter();
    // The song's fields as SongToJson names them; a cue track also gets "CueSheet" and "CueTrack".
    void Add(const TSong& song, const QString& cueFile = QString(), int cueTrack = 0);
    // Every field: "Common" holds each field of the table by its common name, "Fields" the file's raw fields
    // as {"Name", "Value"} in the file's order (absent when Fields is null; "FieldsError" then says why, when
    // given).
    void AddAll(const TSong& song, const TTagFields* fields, const QString& fieldsError,
                const QString& cueFile = QString(), int cueTrack = 0);
    // The object Add writes, made apart (on any thread), and its addition.
    static void AppendSong(QByteArray& out, const TSong& song, const QString& cueFile = QString(), int cueTrack = 0);
    void AddObject(const QByteArray& object);

private:
    static void AppendCueAndPerformance(QByteArray& out, const TSong& song, const QString& cueFile, int cueTrack);
    void Separate();
    void FlushWhenFull();
    void Flush();
    QByteArray FBuffer;
    bool FFirst = true;
};

// "sheet.cue#3" names track 3 of a cue sheet (when no file of that very name exists). Track is from 1.
bool ParseCueTrackReference(const QString& argument, QString& cueFile, int& track);

// One song a FILE argument names: a file, or a track of a cue sheet.
struct TSongArgument {
    QString Argument;      // as typed
    QString Path;          // the file (normalised), or the cue sheet
    int CueTrack = 0;      // from 1; 0 for a file
    TSong Song;            // a track's song as the sheet gives it, FileName its audio file; empty for a file
    qint64 CueStart = 0;   // where a track lies in its audio file, in frames of 1/75 s (CueTrackFrames)
    qint64 CueEnd = -1;    // -1: to the end of the file
    bool CueCut = false;   // the track is a part of its file, not the whole of it
    QString Error;         // why no song can be read: "no such file", "no track 5 in a.cue"; empty otherwise
    // Why the track's audio cannot be taken (a missing file, no usable INDEX 01); the song's tags still can.
    QString AudioError;
    // What failure lines call it: the file, or "SHEET.cue#N".
    QString Name() const { return CueTrack > 0 ? Path + QLatin1Char('#') + QString::number(CueTrack) : Path; }
};
// The songs of FILE arguments in order: a file is itself, "SHEET.cue#N" track N, and a whole "SHEET.cue" each
// of its tracks. Every command that takes songs reads its arguments through this.
std::vector<TSongArgument> ExpandSongArguments(const QStringList& arguments);
// The duration as m:ss.
QString FormatDuration(double seconds);

// Which of the named files a command that writes several at once must write one after another instead: cue
// sheet tracks (tracks share their sheet), a file named more than once under any spelling or link, and files
// of rows that cannot be written concurrently. The names are looked up Threads at a time (on a share each look-up
// is a round trip); with LookUp false they are not, and only a name spelled twice counts (a caller that keeps the
// other names of a file apart by itself, with TFileClaims).
std::vector<bool> WrittenInTurn(const QStringList& names, int threads = 1, bool lookUp = true);

// The files a batch writing several at once has reached, each by its real path and by its device and inode as
// its own edit learnt them (TFileEdit::SetAdmission): a file is the item's that reached it first, so another
// name of it (a link, or a hard link, which keeps its inode because it is written in place) is written in turn
// afterwards, as WrittenInTurn would have named it.
class TFileClaims {
public:
    // Whether Item may write the file now; the first to ask gets it, for the whole batch.
    bool Claim(size_t item, const QString& realPath, const struct stat& status);

private:
    std::mutex FLock;
    QHash<QString, size_t> FPaths;
    std::map<std::pair<dev_t, ino_t>, size_t> FInodes;
};

// While it lives, SIGINT, SIGTERM and SIGHUP ask the running command to stop as "Отмена" would, instead of
// killing it where it stands: the command ends its tools, removes what it half wrote and exits 1.
// One at a time; the previous handlers come back at the end.
class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
    static bool Stopped();
    // The signal that asked to stop, 0 while none did.
    static int Signal();
};

// A progress that shows nothing and stops when TStopSignals saw a signal.
class TSignalProgress final : public TProgressSink {
public:
    void SetMaximum(int) override {}
    void SetPosition(int) override {}
    void SetItem(const QString&) override {}
    bool Stopped() const override { return TStopSignals::Stopped(); }
};
