// The FLAC row of the song model: comments and STREAMINFO properties to and from a TSong.
#pragma once

#include "formats/flac/FlacTag.h"
#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

#include <QByteArray>
#include <QString>

// The one FLAC object every read and write goes through.
TFlacTag& SharedFlacTag();
void ReadFLAC(const QString& fileName, TSong& song);
bool WriteFLAC(const QString& fileName, const TSong& song);
void RegisterFlacSong();

// The song's fields and properties from a tag already read (the Ogg row reads Ogg FLAC through it).
void ReadFlacFields(TFlacTag& tag, TSong& song);
// The song's fields into the native or Ogg FLAC file of Edit, opened by the caller: the tag is read from the
// edit's content under its lock, changed, saved into it and committed. False, with LastWriteError set, when
// anything failed; the file is then as it was.
bool WriteFlacEdit(TFileEdit& edit, const TSong& song);
// The raw comments of a tag loaded with Status (false, LastWriteError set, when it could not be read), and
// Edits applied to the native or Ogg FLAC file of Edit, as WriteFlacEdit does with a song.
bool ReadFlacFieldsFrom(TFlacTag& tag, int status, TTagFields& fields);
bool WriteFlacFieldsEdit(TFileEdit& edit, const TTagFieldEdits& edits);

// Covers of FLAC files, as picture blocks; a picture kept as a comment is only removed. The read gives the
// bytes of the first picture block (empty when there is none); the write makes Jpeg the first picture, or
// removes every picture, in one edit, and sets LastWriteError when it fails. A file whose only block is
// STREAMINFO gets its picture too.
QByteArray ReadFlacSongCover(const QString& fileName);
bool WriteFlacSongCover(const QString& fileName, const QByteArray& jpeg, bool remove);
bool WriteFlacCoverEdit(TFileEdit& edit, const QByteArray& jpeg, bool remove);
