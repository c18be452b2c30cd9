// lyrevane renamedir: renames a folder by a mask filled from the tags of its first audio file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "patterns/FolderRenamer.h"
#include "platform/FileUtils.h"
#include "platform/StringFileList.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFileInfo>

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
    const QString folder = NormalizePath(parser.positionalArguments().first());
    if (!QFileInfo(folder).isDir()) {
        Err() << folder << ": no such folder\n";
        Err().flush();
        return esFailed;
    }
    TStringFileList list;
    list.SetMask(AudioFileMask());
    list.SetDirectory(folder);
    if (list.Count() == 0) {
        Err() << folder << ": no audio file to take the tags from\n";
        Err().flush();
        return esFailed;
    }
    TSongs songs;
    AddFileToSongs(QDir(folder).filePath(list[0]), songs);
    TFolderRenamer dialog(songs[0], SettingsIni());
    dialog.SetMask(parser.value(QStringLiteral("mask")));
    if (parser.isSet(QStringLiteral("ending")))
        dialog.AppendEnding(parser.value(QStringLiteral("ending")));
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
