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
// Looks for an external program: in "encoder-decoder" beside the program, beside the program, among the
// installed helper programs, then on PATH. Empty when not found.
QString FindTool(const QString& name);
// The folder of the shipped data ("default-settings"), with a trailing separator: the program's own folder in
// the build folder, else the one the installation keeps it in (share/lyrevane beside bin/).
QString DataFolder();
// A helper program shipped with the application (the analyser, the Ogg check): beside the program in the build
// folder, else in the installation's libexec/lyrevane. The path beside the program when neither exists.
QString HelperProgram(const QString& name);
