#include "cli/CliMain.h"

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "platform/FileSync.h"
#include "platform/UndoJournal.h"

#include <optional>

#include <functional>
#include <vector>

namespace {

struct TCommand {
    const char* Name;
    const char* Summary;
    std::function<int(const QStringList&)> Run;
    // The name of the undo batch the command's changes go into; empty for commands that change no file.
    std::function<QString(const QStringList&)> Operation = {};
};

std::function<QString(const QStringList&)> Named(const char* operation)
{
    return [operation](const QStringList&) { return QString::fromUtf8(operation); };
}

QString CoverOperation(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a == QLatin1String("rm"))
            return QStringLiteral("Удаление обложки");
        if (a == QLatin1String("set") || a == QLatin1String("fetch"))
            return QStringLiteral("Обложка");
        if (!a.startsWith(QLatin1Char('-')))
            break;
    }
    return QStringLiteral("Обложка в файл");
}

// Takes "--no-journal" out of the arguments (before any "--"); true when it was there.
bool TakeNoJournal(QStringList& arguments)
{
    bool found = false;
    for (qsizetype i = 0; i < arguments.size() && arguments[i] != QLatin1String("--");) {
        if (arguments[i] == QLatin1String("--no-journal")) {
            arguments.removeAt(i);
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

const std::vector<TCommand>& CommandTable()
{
    static const std::vector<TCommand> commands = {
        {"ls", "list the songs of files, folders and cue sheets", CmdLs},
        {"show", "show every field of songs", CmdShow},
        {"set", "change tag fields of songs", CmdSet, Named("Сохранение тегов")},
        {"fromname", "fill tag fields from file names by a mask", CmdFromName, Named("Теги из имён файлов")},
        {"rename", "rename files from their tags by a pattern", CmdRename, Named("Переименование файлов")},
        {"renamedir", "rename a folder from the tags of its songs", CmdRenameDir, Named("Переименование папки")},
        {"report", "build a report of songs from a template", CmdReport},
        {"cover", "read, set or remove the JPEG cover of files", CmdCover, CoverOperation},
        {"recode", "rewrite old 8-bit tag text as Unicode", CmdRecode, Named("Перекодирование тегов")},
        {"album", "find albums online (MusicBrainz, Discogs, CDDB) and write one into files", CmdAlbum,
         Named("Альбом из интернета")},
        {"convert", "convert audio files into another format with the encoders", CmdConvert},
        {"check", "judge whether audio files are really lossless and draw spectrograms", CmdCheck},
        {"fingerprint", "identify recordings by their sound (AcoustID)", CmdFingerprint},
        {"lyrics", "find the lyrics of songs online and write them into files", CmdLyrics, Named("Слова песен")},
        {"cd", "read an audio CD or a disc image: contents, disc ids, ripping", CmdCd},
        {"ipod", "list, add and remove the songs of an iPod", CmdIPod},
        {"vk", "list and download the tracks of a VK account", CmdVK},
        {"undo", "take back a batch of changes, or list them", CmdUndo},
    };
    return commands;
}

void PrintUsage(QTextStream& out)
{
    out << "Usage: lyrevane COMMAND [OPTIONS] ...\n\nCommands:\n";
    for (const TCommand& c : CommandTable())
        out << "  " << QString::fromLatin1(c.Name).leftJustified(12) << c.Summary << "\n";
    out << "\nEvery command that changes files records what it replaces in the undo journal, so that\n"
           "'lyrevane undo' can take it back; '--no-journal' turns that off for one command.\n"
           "'lyrevane COMMAND --help' describes a command.\n";
    out.flush();
}

}   // namespace

int RunCli(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        PrintUsage(Err());
        return esUsage;
    }
    const QString& name = arguments.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        PrintUsage(Out());
        return esOk;
    }
    for (const TCommand& c : CommandTable())
        if (name == QLatin1String(c.Name)) {
            QStringList rest = arguments.mid(1);
            std::optional<TUndoBatch> batch;
            if (c.Operation && !TakeNoJournal(rest))
                batch.emplace(c.Operation(rest));
            int status = c.Run(rest);
            batch.reset();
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
