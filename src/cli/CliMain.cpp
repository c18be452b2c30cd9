#include "cli/CliMain.h"

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "online/OnlineSettings.h"
#include "platform/FileSync.h"
#include "platform/UndoJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>
#include <vector>

namespace {

struct TCommand {
    const char* Name;
    const char* Summary;
    std::function<int(const QStringList&)> Run;
    // The name of the undo batch the command's changes go into; empty for commands that change no file.
    std::function<QString(const QStringList&)> Operation = {};
    // The first arguments that reach each parser of the command ("" for the command's own).
    std::vector<const char*> Parsers = {""};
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

// Takes "--no-journal" out of the arguments (anywhere before a "--"); true when it was there.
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
        {"cover", "read, set or remove the JPEG cover of files", CmdCover, CoverOperation, {"", "search"}},
        {"recode", "rewrite old 8-bit tag text as Unicode", CmdRecode, Named("Перекодирование тегов")},
        {"album",
         "find albums online (MusicBrainz, Discogs, CDDB) and write one into files",
         CmdAlbum,
         Named("Альбом из интернета"),
         {"search", "apply"}},
        {"convert", "convert audio files into another format with the encoders", CmdConvert},
        {"check", "judge whether audio files are really lossless and draw spectrograms", CmdCheck},
        {"fingerprint", "identify recordings by their sound (AcoustID)", CmdFingerprint},
        {"lyrics", "find the lyrics of songs online and write them into files", CmdLyrics, Named("Слова песен")},
        {"cd", "read an audio CD or a disc image: contents, disc ids, ripping", CmdCd, {}, {"info", "rip"}},
        {"ipod", "list, add and remove the songs of an iPod", CmdIPod},
        {"vk", "list and download the tracks of a VK account", CmdVK, {}, {"ls", "download", "login"}},
        {"undo", "take back a batch of changes, or list them", CmdUndo},
    };
    return commands;
}

struct TNamedText {
    const char* Name;
    const char* Text;
};

// What the companion reads from its environment besides its arguments.
const std::vector<TNamedText>& EnvironmentTable()
{
    static const std::vector<TNamedText> variables = {
        {"LYREVANE_ACOUSTID_KEY", "the AcoustID application key of 'fingerprint', before \"Online\"/\"AcoustIDKey\""},
        {"LYREVANE_DISCOGS_TOKEN", "the Discogs token of 'album' and 'cover search', before the keyring"},
        {"LYREVANE_AMAZON_SECRET", "the Amazon secret key of 'cover search', before the keyring"},
        {"LYREVANE_VK_TOKEN", "the VK access token of 'vk', before the keyring"},
        {"XDG_CONFIG_HOME", "the folder \"Lyrevane Tagger\" with the settings lives in (default ~/.config)"},
        {"TMPDIR", "where each run keeps its private temporary folder (default /tmp)"},
        {"PATH", "where the encoders, decoders and other tools are looked for"},
    };
    return variables;
}

const std::vector<TNamedText>& FileTable()
{
    static const std::vector<TNamedText> files = {
        {"~/.config/Lyrevane Tagger/lyrevane-tagger.ini",
         "the settings of the application (code page, masks, rules, templates, online addresses), read and never "
         "written by lyrevane"},
        {"~/.config/Lyrevane Tagger/ReplaceText.ini", "the replacement rule sets (--rules)"},
        {"~/.config/Lyrevane Tagger/Reports.ini", "the report templates (report --template)"},
        {"~/.config/Lyrevane Tagger/lyrics.js", "the lyrics sites (lyrics)"},
        {"~/.config/Lyrevane Tagger/Undo", "the undo journal"},
        {"~/.config/Lyrevane Tagger/Recovery", "edits a killed run left half done, finished at the next start"},
    };
    return files;
}

const std::vector<TNamedText>& ExitTable()
{
    static const std::vector<TNamedText> statuses = {
        {"0", "all done"},
        {"1", "some file failed (one line per failure on standard error), or writing to the disk failed"},
        {"2", "usage error"},
    };
    return statuses;
}

QString Version() { return QStringLiteral("lyrevane ") + QString::fromLatin1(kOnlineAppVersion); }

void PrintUsage(QTextStream& out)
{
    out << "Usage: lyrevane COMMAND [OPTIONS] ...\n\nCommands:\n";
    for (const TCommand& c : CommandTable())
        out << "  " << QString::fromLatin1(c.Name).leftJustified(12) << c.Summary << "\n";
    out << "\nEvery command that changes files records what it replaces in the undo journal, so that\n"
           "'lyrevane undo' can take it back; '--no-journal' turns that off for one command.\n"
           "'lyrevane COMMAND --help' describes a command; 'lyrevane --version' names the version.\n"
           "\nExit status:\n";
    for (const TNamedText& e : ExitTable())
        out << "  " << e.Name << "  " << e.Text << "\n";
    out << "\nEnvironment:\n";
    for (const TNamedText& e : EnvironmentTable())
        out << "  " << QString::fromLatin1(e.Name).leftJustified(24) << e.Text << "\n";
    out.flush();
}

QJsonArray NamedTextArray(const std::vector<TNamedText>& table)
{
    QJsonArray array;
    for (const TNamedText& t : table)
        array.append(QJsonObject{{QStringLiteral("Name"), QString::fromUtf8(t.Name)},
                                 {QStringLiteral("Text"), QString::fromUtf8(t.Text)}});
    return array;
}

// Every command with the parsers it builds, for the manual page and the shell completions.
int DescribeCommandLine()
{
    QJsonArray commands;
    for (const TCommand& c : CommandTable()) {
        SetCommandLineRecording(true);
        for (const char* action : c.Parsers) {
            QStringList arguments{QStringLiteral("--help")};
            if (*action)
                arguments.prepend(QString::fromLatin1(action));
            c.Run(arguments);
        }
        commands.append(QJsonObject{{QStringLiteral("Name"), QString::fromLatin1(c.Name)},
                                    {QStringLiteral("Summary"), QString::fromLatin1(c.Summary)},
                                    {QStringLiteral("ChangesFiles"), bool(c.Operation)},
                                    {QStringLiteral("Parsers"), RecordedCommandLines()}});
    }
    SetCommandLineRecording(false);
    const QJsonArray global{
        QJsonObject{{QStringLiteral("Names"), QJsonArray{QStringLiteral("no-journal")}},
                    {QStringLiteral("Description"),
                     QStringLiteral("Record nothing in the undo journal for this run (anywhere before a \"--\").")}},
        QJsonObject{{QStringLiteral("Names"), QJsonArray{QStringLiteral("h"), QStringLiteral("help")}},
                    {QStringLiteral("Description"), QStringLiteral("Show the commands, or a command's options.")}},
        QJsonObject{{QStringLiteral("Names"), QJsonArray{QStringLiteral("version")}},
                    {QStringLiteral("Description"), QStringLiteral("Show the version.")}},
    };
    const QJsonObject description{
        {QStringLiteral("Program"), QStringLiteral("lyrevane")},
        {QStringLiteral("Version"), QString::fromLatin1(kOnlineAppVersion)},
        {QStringLiteral("GlobalOptions"), global},
        {QStringLiteral("Commands"), commands},
        {QStringLiteral("ExitStatus"), NamedTextArray(ExitTable())},
        {QStringLiteral("Environment"), NamedTextArray(EnvironmentTable())},
        {QStringLiteral("Files"), NamedTextArray(FileTable())},
        {QStringLiteral("AudioExtensions"), QJsonArray::fromStringList(AudioExtensions())},
    };
    Out() << QString::fromUtf8(QJsonDocument(description).toJson(QJsonDocument::Indented));
    Out().flush();
    return esOk;
}

}   // namespace

int RunCli(const QStringList& arguments)
{
    QStringList line = arguments;
    const bool noJournal = TakeNoJournal(line);
    if (line.isEmpty()) {
        PrintUsage(Err());
        return esUsage;
    }
    const QString& name = line.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        PrintUsage(Out());
        return esOk;
    }
    if (name == QLatin1String("--version")) {
        Out() << Version() << "\n";
        Out().flush();
        return esOk;
    }
    if (name == QLatin1String(kDescribeOption))
        return DescribeCommandLine();
    for (const TCommand& c : CommandTable())
        if (name == QLatin1String(c.Name)) {
            const QStringList rest = line.mid(1);
            std::optional<TUndoBatch> batch;
            if (c.Operation && !noJournal)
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
