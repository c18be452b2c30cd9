// lyrevane renamedir: renames a folder by a mask filled from the tags of its first audio file that reads.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "patterns/FolderRenamer.h"
#include "platform/FileUtils.h"
#include "shell/Settings.h"

int CmdRenameDir(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("mask"), QStringLiteral("Mask of the new name, e.g. \"<year> - <album>\"."),
                      QStringLiteral("M")});
    parser.addOption({QStringLiteral("ending"), QStringLiteral("Text appended after a blank, e.g. \"[Live]\"."),
                      QStringLiteral("E")});
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Print \"old -> new\"; change nothing.")});
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The folder."), QStringLiteral("DIR"));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("renamedir"),
                          QStringLiteral("Rename a folder from the tags of its first audio file."), arguments, exit))
        return exit;
    const auto usage = [](const QString& why) {
        Err() << "lyrevane renamedir: " << why << "\nTry 'lyrevane renamedir --help'.\n";
        Err().flush();
        return int(esUsage);
    };
    if (parser.value(QStringLiteral("mask")).isEmpty())
        return usage(QStringLiteral("no --mask given"));
    if (parser.positionalArguments().size() != 1)
        return usage(QStringLiteral("give exactly one DIR"));
    // Resolved once, before anything else: a relative name, "." or "album/" all mean the folder itself.
    const QString given = parser.positionalArguments().first();
    const QString folder = TFolderRenamer::ResolveFolder(given);
    if (folder.isEmpty()) {
        Err() << given << ": no such folder\n";
        Err().flush();
        return esFailed;
    }
    if (IsDriveRoot(folder)) {
        Err() << folder << ": the root folder cannot be renamed\n";
        Err().flush();
        return esFailed;
    }
    TSong song;
    if (!TFolderRenamer::FirstReadableSong(folder, song)) {
        Err() << folder << ": no audio file whose tags can be read\n";
        Err().flush();
        return esFailed;
    }
    TFolderRenamer dialog(song, SettingsIni());
    dialog.SetMask(parser.value(QStringLiteral("mask")));
    if (parser.isSet(QStringLiteral("ending")))
        dialog.AppendEnding(parser.value(QStringLiteral("ending")));
    const QString refusal = dialog.Refusal();
    if (!refusal.isEmpty()) {
        Err() << folder << ": every field of the mask is empty in " << FileNameOnly(song.FileName) << "\n";
        Err().flush();
        return esFailed;
    }
    const QString target = ParentFolderPath(folder) + dialog.NewName().trimmed();
    if (parser.isSet(QStringLiteral("dry-run"))) {
        Out() << folder << " -> " << target << "\n";
        Out().flush();
        return esOk;
    }
    QString path = folder;
    QString error;
    // The companion never writes the settings: the mask is not stored.
    if (!dialog.Rename(path, nullptr, &error)) {
        Err() << folder << ": " << error << "\n";
        Err().flush();
        return esFailed;
    }
    Out() << NormalizePath(path) << "\n";
    Out().flush();
    return esOk;
}
