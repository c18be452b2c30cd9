// The per-user settings: the settings folder, the settings document held in memory for the whole run,
// and the user's genres. Nothing here touches the disk between start-up and the two flush points.
#pragma once

#include "platform/IniDocument.h"
#include "shell/Genres.h"

#include <QString>

// Where start-up looks; tests point it at temporary folders.
struct TSettingsEnvironment {
    QString AppDataFolder;   // the folder "Lyrevane Tagger" is made in
    QString AppFolder;       // the folder holding "default-settings"
    QString ProgramName;     // the settings file is this name with ".ini" in place of its extension

    // The user's configuration folder, the program's own folder and file name.
    static TSettingsEnvironment FromSystem();
};

// The name of the folder in the user's configuration folder.
inline constexpr const char* kSettingsFolderName = "Lyrevane Tagger";
// The program name whose settings file the command-line companion shares (read only).
inline constexpr const char* kApplicationProgramName = "lyrevane-tagger";

// Start-up: computes SettingsFolder; on the first run (no such folder) creates it and copies
// "default-settings" into it; loads the settings document; applies "Main"/"CodePage"; loads "Genres.txt".
void InitConfiguration(const TSettingsEnvironment& environment);
// End of the run: writes "Genres.txt" when the folder exists, creates the folder when missing and writes
// the settings document. False when the settings file could not be written.
bool FinishConfiguration(QString* error = nullptr);
// Writes the settings document now (after a due update check).
bool FlushSettings(QString* error = nullptr);
// Writes "Genres.txt" when SettingsFolder exists.
bool SaveUserGenres();

const QString& SettingsFolder();
QString SettingsFileName();
// A path inside SettingsFolder.
QString SettingsFilePath(const QString& name);
TIniDocument& SettingsIni();
TGenreList& UserGenres();
