// Cue sheets: the text files that describe the tracks of a disc image or of a set of audio files, with album
// and track metadata in REM lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>

// Bounds on what a sheet may hold, so that hostile input costs bounded work. A real sheet is a few KB.
inline constexpr qint64 kMaxCueSheetBytes = 4LL * 1024 * 1024;
inline constexpr int kMaxCueTracks = 99;                     // TRACK numbers have two digits
inline constexpr int kMaxCueRemLines = 1000;                 // per header or track
inline constexpr qsizetype kMaxCueRemLength = 64LL * 1024;   // characters of REM text per header or track

enum TCueSheetFiletype { ftUNKNOWN, ftBINARY, ftMOTOROLA, ftAIFF, ftWAVE, ftMP3 };

struct TCueHeader {
    QString Catalog;
    QString CDTextFile;
    QString FileName;
    TCueSheetFiletype FileType = ftUNKNOWN;
    QString Title;
    QString Performer;
    QString SongWriter;
    QString REM;   // one "COMMAND value" entry per line, lines separated by CR LF

    bool operator==(const TCueHeader&) const = default;
};

struct TCueTrack {
    QString DataType;   // AUDIO, MODE1/2352, ...
    QString FileName;
    TCueSheetFiletype FileType = ftUNKNOWN;
    QString Flags;
    QString PREGAP;
    QString ISRC;
    QString Title;
    QString Performer;
    QString SongWriter;
    QString REM;
    std::array<QString, 100> Index;   // mm:ss:ff as written
    QString POSTGAP;

    bool operator==(const TCueTrack&) const = default;
};

// How the text of a sheet is stored; a sheet is written back the way it was read.
enum class TCueEncoding { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };

class TCueSheet {
public:
    // False when the file cannot be read or is larger than kMaxCueSheetBytes (then without reading it);
    // the sheet is then unchanged and ErrorString says why.
    bool LoadFromFile(const QString& fileName);
    // The bytes of a sheet file: the encoding comes from the byte-order mark, else UTF-8 when the bytes are
    // valid UTF-8, else the 8-bit code page.
    void LoadFromBytes(const QByteArray& bytes);
    // Parses Text as a whole sheet (line ends of any kind). Control characters are dropped (tabs and other
    // blanks become spaces), a value continued on lines without a command is joined with one blank, and
    // what lies beyond the bounds above is left out.
    void LoadFromText(const QString& text);
    // Writes the sheet (to the last file name when FileName is empty) through an atomic replace and loads
    // it again, so it reflects what was written. A sheet without tracks writes nothing. False, with
    // ErrorString set and the file untouched, when the write fails or the sheet is beyond the bounds.
    bool SaveToFile(const QString& fileName = QString());
    // The text SaveToFile writes, lines ending as the loaded sheet's did (CR LF for a new sheet); the sheet is
    // normalised first (see Normalise).
    QString ToText();
    // ToText in the sheet's encoding (an 8-bit sheet that cannot hold the text, or whose bytes would read
    // back as UTF-8, becomes UTF-8 with a byte-order mark). Empty for a sheet without tracks.
    QByteArray ToBytes();
    // Turns the sheet into exactly what loading ToText gives: values as they are written (one line, quotes
    // dropped from titles, performers and songwriters), album file, performer and songwriter settled as
    // the writer and the reader decide them, at most kMaxCueTracks tracks, REM texts within their bounds.
    void Normalise();

    // The value of Command in a REM text, quotes removed.
    static bool GetREMValue(const QString& rem, const QString& command, QString& value);
    // Deletes Command's entry; true when there was one.
    static bool DelREMComand(QString& rem, const QString& command);
    // Sets Command in a track's REM text, unless the header already carries the same value; an empty
    // value deletes. Always false.
    bool SetREMValue(QString& rem, const QString& command, const QString& value) const;
    // True when every track has Command with one value: Value gets it, the command leaves every track and
    // moves to the header when AddToHeader asks (an empty value leaves the header too).
    bool REMTrackCommonValue(const QString& command, QString& value, bool addToHeader);

    // The new track count; a full sheet (kMaxCueTracks) takes no more.
    int Add(const TCueTrack& track);
    void Clear();
    // Whole seconds from this track's INDEX 01 to the next one's; 0 for the last track or out of range.
    int GetDuration(int track) const;
    int Count() const { return int(Tracks.size()); }

    const QString& FileName() const { return FFileName; }
    TCueEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TCueEncoding encoding) { FEncoding = encoding; }
    // The code page of an 8-bit sheet: the detected one under "auto", else 0 (the one of the settings).
    int CodePage() const { return FCodePage; }
    void SetCodePage(int codePage) { FCodePage = codePage; }
    const QString& ErrorString() const { return FError; }
    // The line break of the loaded sheet: its first one ("\r\n", "\n" or "\r"); "\r\n" for a new sheet.
    const QString& LineBreak() const { return FLineBreak; }
    void SetLineBreak(const QString& lineBreak) { FLineBreak = lineBreak; }

    TCueHeader CueHeader;
    QVector<TCueTrack> Tracks;

private:
    // What the reader decides after the last line: an album file and performer given only in the first
    // track are the album's, and a track without a performer takes the album's.
    void Settle();

    QString FFileName;
    TCueEncoding FEncoding = TCueEncoding::Ansi;
    int FCodePage = 0;
    QString FLineBreak = QStringLiteral("\r\n");
    QString FError;
};

// The text of a sheet file's bytes and how they are stored, as LoadFromBytes reads them.
QString DecodeCueSheetBytes(const QByteArray& bytes, TCueEncoding& encoding, int& codePage);
// Text stored that way; an 8-bit sheet that cannot hold it, or whose bytes would read back as UTF-8, becomes
// UTF-8 with a byte-order mark.
QByteArray EncodeCueSheetText(const QString& text, TCueEncoding encoding, int codePage);

// A cue time "mm:ss:ff" in frames of 1/75 s; -1 for a text that is no time.
qint64 CueTimeFrames(const QString& time);
// Seconds of an "mm:ss:ff" time (frames ignored); 0 when it is not one.
int CueTimeSeconds(const QString& time);
// A value as it is written inside quotes: one line, without quotes and control characters.
QString CueValue(const QString& value);
// The type word of a FILE line.
QString CueFileTypeWord(TCueSheetFiletype type);
