#include "shell/Settings.h"

#include "platform/CodePage.h"
#include "platform/FileEdit.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/UndoJournal.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

QString gSettingsFolder;
QString gProgramName;
TIniDocument gSettingsIni;
TGenreList gUserGenres;

QString IniNameFor(const QString& programName)
{
    const QFileInfo info(programName);
    const QString base = info.completeSuffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return base + QStringLiteral(".ini");
}

}   // namespace

TSettingsEnvironment TSettingsEnvironment::FromSystem()
{
    return {GetSpecialFolderPath(TSpecialFolder::AppData), DataFolder(), ProgramFileName()};
}

void InitConfiguration(const TSettingsEnvironment& environment)
{
    // Without a configuration folder the home folder stands in; a file system root is rarely writable.
    const QString base = environment.AppDataFolder.isEmpty() ? QDir::homePath() : environment.AppDataFolder;
    gSettingsFolder = QDir(base).filePath(QString::fromLatin1(kSettingsFolderName));
    gProgramName = environment.ProgramName;

    if (!QFileInfo(gSettingsFolder).isDir()) {
        QDir().mkdir(gSettingsFolder);
        const QString defaults = QDir(environment.AppFolder).filePath(QStringLiteral("default-settings"));
        if (QFileInfo(defaults).isDir())
            CopyPath(QDir(defaults).filePath(QStringLiteral("*")), gSettingsFolder);
    }

    // Edits a crash or a killed process interrupted are finished before anything else touches a file.
    SetEditJournalFolder(SettingsFilePath(QStringLiteral("Recovery")));
    FinishInterruptedEdits();

    gSettingsIni = TIniDocument(SettingsFileName());
    gSettingsIni.Load();

    const QString codePage = gSettingsIni.ReadString(QStringLiteral("Main"), QStringLiteral("CodePage"));
    if (!codePage.trimmed().isEmpty())
        SetAnsiCodePage(codePage);

    // The undo journal: "Undo"/"Enabled", "Batches" (the newest kept) and "MaxMB" (at most this much of them).
    TUndoSettings undo;
    undo.Folder = SettingsFilePath(QStringLiteral("Undo"));
    undo.Enabled = gSettingsIni.ReadInteger(QStringLiteral("Undo"), QStringLiteral("Enabled"), 1) != 0;
    undo.Batches = std::max(1, gSettingsIni.ReadInteger(QStringLiteral("Undo"), QStringLiteral("Batches"), 50));
    undo.MaxBytes =
        qint64(std::max(1, gSettingsIni.ReadInteger(QStringLiteral("Undo"), QStringLiteral("MaxMB"), 500))) * 1024 *
        1024;
    SetUndoSettings(undo);
    // A rename (of files and their cue sheets) or an undo a killed process left half done: taken back or finished.
    FinishInterruptedBatches();

    gUserGenres.Clear();
    gUserGenres.LoadFromFile(SettingsFilePath(QStringLiteral("Genres.txt")));
}

bool SaveUserGenres()
{
    if (gSettingsFolder.isEmpty() || !QFileInfo(gSettingsFolder).isDir())
        return false;
    return gUserGenres.SaveToFile(SettingsFilePath(QStringLiteral("Genres.txt")));
}

bool FlushSettings(QString* error)
{
    if (gSettingsFolder.isEmpty())
        return false;
    return gSettingsIni.Flush(error);
}

bool FinishConfiguration(QString* error)
{
    SaveUserGenres();
    if (gSettingsFolder.isEmpty())
        return false;
    if (!QFileInfo(gSettingsFolder).isDir())
        QDir().mkpath(gSettingsFolder);
    return FlushSettings(error);
}

const QString& SettingsFolder() { return gSettingsFolder; }

QString SettingsFileName() { return SettingsFilePath(IniNameFor(gProgramName)); }

QString SettingsFilePath(const QString& name) { return QDir(gSettingsFolder).filePath(name); }

TIniDocument& SettingsIni() { return gSettingsIni; }

TGenreList& UserGenres() { return gUserGenres; }
