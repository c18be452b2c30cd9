// Where things live: the program's own folder, the user's folders, and a private temporary folder.
#pragma once

#include <QString>

enum class TSpecialFolder {
    AppData,   // per-user configuration ("~/.config")
    Music,
    Documents,
    Desktop,
    Home,
    Cache,   // per-user files that may be lost ("~/.cache")
};

// The folder of the running program, with a trailing separator.
QString AppFolder();
// The file name of the running program without folder ("lyrevane-tagger").
QString ProgramFileName();
// Empty when the system cannot tell.
QString GetSpecialFolderPath(TSpecialFolder folder);
// A folder only this process uses for its temporary files ("lyrevane-PID-XXXXXX" in the system's temporary
// folder); created on first use, removed at exit. Creating it removes those of runs that were killed.
QString WorkTempFolder();
// Looks for an external program: in "encoder-decoder" beside the program, beside the program, then on
// PATH. Empty when not found.
QString FindTool(const QString& name);
