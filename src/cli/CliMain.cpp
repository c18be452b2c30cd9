#include "cli/CliMain.h"

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "platform/FileSync.h"

#include <functional>
#include <vector>

namespace {

struct TCommand {
    const char* Name;
    const char* Summary;
    std::function<int(const QStringList&)> Run;
};

const std::vector<TCommand>& CommandTable()
{
    static const std::vector<TCommand> commands = {
        {"ls", "list the songs of files, folders and cue sheets", CmdLs},
        {"show", "show every field of songs", CmdShow},
        {"set", "change tag fields of songs", CmdSet},
        {"fromname", "fill tag fields from file names by a mask", CmdFromName},
        {"rename", "rename files from their tags by a pattern", CmdRename},
        {"renamedir", "rename a folder from the tags of its songs", CmdRenameDir},
        {"report", "build a report of songs from a template", CmdReport},
        {"cover", "read, set or remove the JPEG cover of files", CmdCover},
    };
    return commands;
}

void PrintUsage(QTextStream& out)
{
    out << "Usage: lyrevane COMMAND [OPTIONS] ...\n\nCommands:\n";
    for (const TCommand& c : CommandTable())
        out << "  " << QString::fromLatin1(c.Name).leftJustified(10) << c.Summary << "\n";
    out << "\n'lyrevane COMMAND --help' describes a command.\n";
    out.flush();
}

}  // namespace

int RunCli(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        PrintUsage(Err());
        return esUsage;
    }
    const QString name = arguments.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        PrintUsage(Out());
        return esOk;
    }
    for (const TCommand& c : CommandTable())
        if (name == QLatin1String(c.Name)) {
            int status = c.Run(arguments.mid(1));
            // What a command changed is on the disk before it says so.
            QString error;
            if (!SyncChangedFiles(&error)) {
                Err() << "lyrevane " << name << ": writing to the disk failed: " << error << "\n";
                Err().flush();
                status = esFailed;
            }
            return status;
        }
    Err() << "lyrevane: unknown command '" << name << "'\n";
    PrintUsage(Err());
    return esUsage;
}
