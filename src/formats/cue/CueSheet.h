// Cue sheets: the text files that describe the tracks of a disc image or of a set of audio files, with album
// and track metadata in REM lines.
#pragma once

#include <QString>
#include <QVector>

#include <array>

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
};

// How the text of a sheet is stored; a sheet is written back the way it was read.
enum class TCueEncoding { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };

class TCueSheet {
public:
    // False only when the file cannot be read; the sheet is then unchanged.
    bool LoadFromFile(const QString& fileName);
    // Parses Text as a whole sheet (line ends of any kind).
    void LoadFromText(const QString& text);
    // Writes the sheet (to the last file name when FileName is empty) through an atomic replace and loads
    // it again, so it reflects what was written. A sheet without tracks writes nothing. False, with
    // ErrorString set and the file untouched, when the write fails.
    bool SaveToFile(const QString& fileName = QString());
    // The text SaveToFile writes, lines ending in CR LF.
    QString ToText();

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

    int Add(const TCueTrack& track);
    void Clear();
    // Whole seconds from this track's INDEX 01 to the next one's; 0 for the last track or out of range.
    int GetDuration(int track) const;
    int Count() const { return int(Tracks.size()); }

    const QString& FileName() const { return FFileName; }
    TCueEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TCueEncoding encoding) { FEncoding = encoding; }
    const QString& ErrorString() const { return FError; }

    TCueHeader CueHeader;
    QVector<TCueTrack> Tracks;

private:
    QString FFileName;
    TCueEncoding FEncoding = TCueEncoding::Ansi;
    QString FError;
};

// Seconds of an "mm:ss:ff" time (frames ignored); 0 when it is not one.
int CueTimeSeconds(const QString& time);
// A value as it is written inside quotes: without quotes and line breaks.
QString CueValue(QString value);
// The type word of a FILE line.
QString CueFileTypeWord(TCueSheetFiletype type);
