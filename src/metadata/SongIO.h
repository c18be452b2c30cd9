// Reading a song from a file and writing it back, chosen by the lower-case extension.
#pragma once

#include "metadata/Song.h"
#include "platform/FileEdit.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One field as a format names it ("TXXX:MusicBrainz Album Id", "ALBUMARTIST", "----:com.apple.iTunes:ISRC",
// "Album Artist", "WM/AlbumArtist"); a field with several values comes as several entries of one name, in the
// file's order.
struct TTagField {
    QString Name;
    QString Value;
};
using TTagFields = std::vector<TTagField>;

// One change of the raw fields: the field gets exactly Values (all it had before are replaced, in place where
// the format allows), or is removed when Values is empty.
struct TTagFieldEdit {
    QString Name;
    QStringList Values;
};
using TTagFieldEdits = std::vector<TTagFieldEdit>;

// One row of the dispatch: what a format contributes to the song model.
struct TSongFormat {
    QStringList Extensions;   // lower case, with dot: ".mp3"
    // Fills the tag fields and Performance; never FileName.
    std::function<void(const QString& fileName, TSong& song)> Read;
    // True when the save succeeded; on failure it sets LastWriteError.
    std::function<bool(const QString& fileName, const TSong& song)> Write;
    // Reads and writes of different files may run on several threads at once (each thread has its own
    // format objects). False for a row that starts helper programs.
    bool Concurrent = true;
    // Fields of the record the format has no place for: a write leaves them as the file had them.
    std::vector<QString TSong::*> Unkept;
    // Every text field the file's tags hold, pictures and binary data left out; false when the file could not
    // be read.
    std::function<bool(const QString& fileName, TTagFields& fields)> ReadFields;
    // Applies the edits in one edit of the file; fields not named are kept byte for byte. On failure it sets
    // LastWriteError and leaves the file as it was.
    std::function<bool(const QString& fileName, const TTagFieldEdits& edits)> WriteFields;
};

// Adds or replaces the rows for the format's extensions.
void RegisterSongFormat(const TSongFormat& format);
// The row for a file name's extension, or null.
const TSongFormat* FindSongFormat(const QString& fileName);

// Fills Song's tags and properties from the file; false, with Song unchanged, for an unsupported
// extension. Does not set FileName and does not clear Song first.
bool ReadSong(const QString& fileName, TSong& song);
// Writes the tag fields of Song into the file; false for an unsupported extension or a failed save. A save that
// finds the file changed by another program meanwhile starts over from the new content, up to three times.
bool WriteSong(const QString& fileName, const TSong& song);
// WriteSong of Song, which Change made from the file's song as read before. Where another program saved the file
// meanwhile, its song is read again and Change applied to that, so that what the other program set in the fields
// Change leaves alone is kept.
bool WriteSongChange(const QString& fileName, const TSong& song, const std::function<void(TSong&)>& change);
// Every field of the file by the format's own names; false for a format without raw fields (LastWriteError
// says why) or a file that could not be read.
bool ReadTagFields(const QString& fileName, TTagFields& fields);
// Applies Edits to the file's raw fields, with the start-over of WriteSong.
bool WriteTagFields(const QString& fileName, const TTagFieldEdits& edits);
// Runs Write (one edit of a file, reading it anew each time) again while it fails because another program
// changed the file meanwhile, up to three more times.
bool RetryWhenChangedMeanwhile(const std::function<bool()>& write);

// A row's write is one edit of the file (platform/FileEdit.h): opened once, read and written under its lock.
// Both set LastWriteError when they fail; a failed commit leaves the file as it was.
bool OpenSongEdit(TFileEdit& edit);
bool CommitSongEdit(TFileEdit& edit);

// The system's text for the last failed save; emptied at the start of every WriteSong.
const QString& LastWriteError();
void SetLastWriteError(const QString& text);

// The audio file extensions listed from folders, lower case with dot, and the same as a mask
// ("*.mp3;*.flac;...").
const QStringList& AudioExtensions();
QString AudioFileMask();
bool IsAudioFileName(const QString& fileName);
// Image of a file in the song lists by its extension: 1 MP3, 2 FLAC, 3 Ogg, 7 MP4, 8 APE, 9 WMA, 10 WAV;
// -1 for others.
int FileImageIndex(const QString& fileName);

// True when Path, without trailing separator, is an existing file with the extension ".cue".
bool IsCueFile(const QString& path);

// The song of a file: FileName normalised, read with ReadSong, a track of exactly "0" made empty.
TSong ReadFileSong(const QString& fileName);
// ReadFileSong's song at the end of Songs. Returns its index.
int AddFileToSongs(const QString& fileName, TSongs& songs);

// Cue sheets as a source of songs arrive with their own module; until then a sheet yields nothing.
using TCueReader = std::function<bool(const QString& cueFile, TSongs& songs)>;
void RegisterCueReader(const TCueReader& reader);
// Clears Songs and appends one song per track; false when the sheet could not be loaded.
bool ReadCueSongs(const QString& cueFile, TSongs& songs);

// Registers every format this build has, and creates the shared format objects in their fixed order.
// Called once at start-up; safe to call again.
void InitSongFormats();
