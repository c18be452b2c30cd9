// The program's small images, drawn in code: file types of the song lists, page tabs, the menu and
// the tool bars. Indexes follow the lists the pages refer to.
#pragma once

#include <QIcon>

// 0 folder or cue sheet, 1 MP3, 2 FLAC, 3 Ogg, 6 cue track, 7 MP4, 8 APE, 9 WMA, 10 WAV, 11 CD track.
QIcon FileImage(int index);

// Tab images of both page sets.
enum TTabImage {
    tiLocalFiles,
    tiVK,
    tiAudioCD,
    tiIPod,
    tiEditor,
    tiTagGenerator,
    tiFileName,
    tiChecker,
    tiConverter,
    tiGrabber,
    tiInfo
};
QIcon TabImage(int index);

// 0 the menu button, 1 a new version is announced.
QIcon MenuImage(int index);

// Tool bar images by name: "up", "reload", "go", "subfolders", "rename-folder", "report", "add-files",
// "add-folder", "clear", "lookup", "open", "save", "delete", "web", "text"; the web services "acoustid",
// "musicbrainz", "discogs", "cddb".
QIcon ToolImage(const QString& name);
