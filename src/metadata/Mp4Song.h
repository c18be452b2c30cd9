// The MP4/M4A/M4B row of the song model: tags from "ilst" items, properties from the movie's sound track.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongIO.h"

#include <QString>

#include <functional>

class TMP4Tag;

// The one shared MP4 tag object; every read and write of this row reloads it.
TMP4Tag& SharedMP4Tag();

void ReadMP4(const QString& fileName, TSong& song);
// Fills Performance; leaves it empty when the file holds no AAC or ALAC sound.
void ReadMP4Properties(const QString& fileName, TSong& song);
// True when the save succeeded; otherwise LastWriteError says why.
bool WriteMP4(const QString& fileName, const TSong& song);

// One change of the items of an MP4 file, as one locked edit: the shared tag is loaded from the file as the edit
// sees it, Change applied to it, and the result saved and committed. False, with Error set and the file as it
// was, when the file holds no MP4 audio, its items cannot be read whole, or the save fails. An empty item
// list is a valid result. Covers go through here too.
bool EditMP4Tag(const QString& fileName, const std::function<void(TMP4Tag& tag)>& change, QString* error = nullptr);
// The same with a change that may refuse: false from Change (with Why) leaves the file as it was.
bool EditMP4TagChecked(const QString& fileName, const std::function<bool(TMP4Tag& tag, QString& why)>& change,
                       QString* error = nullptr);

// Every text and number item by its own name ("\xA9nam" as "©nam", "trkn" as "3/12", "----:MEAN:NAME"),
// several data atoms as several values; pictures and binary items are left out.
bool ReadMP4Fields(const QString& fileName, TTagFields& fields);
// The edits as one locked edit; items not named stay byte for byte.
bool WriteMP4Fields(const QString& fileName, const TTagFieldEdits& edits);

// Registers the row for ".mp4", ".m4a" and ".m4b".
void RegisterMp4Song();
