// lyrevane recode: rewrites the old 8-bit tag text of songs and cue sheets as Unicode.
#include "cli/CliCommon.h"
#include "metadata/SongIO.h"
#include "metadata/SongRecode.h"
#include "platform/CodePage.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A folder stands for its audio files and cue sheets, in name order.
QStringList ExpandFolders(const QStringList& arguments)
{
    QStringList files;
    for (const QString& a : arguments) {
        if (!QFileInfo(a).isDir()) {
            files << a;
            continue;
        }
        const QDir dir(a);
        QStringList masks;
        for (const QString& ext : AudioExtensions())
            masks << QLatin1Char('*') + ext;
        masks << QStringLiteral("*.cue");
        for (const QString& name : dir.entryList(masks, QDir::Files, QDir::Name | QDir::IgnoreCase))
            files << dir.filePath(name);
    }
    return files;
}

}   // namespace

// Declared with the other commands in Commands.h.
int CmdRecode(const QStringList& arguments);

int CmdRecode(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("The code page the 8-bit text is in: auto (detected per song and "
                                                 "folder, the default), 1251, koi8-r, 866, 1252, iso-8859-1, utf-8."),
                                  QStringLiteral("CODEPAGE"), QStringLiteral("auto"));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("Print each file's code page and its fields old -> new; change nothing."));
    const QCommandLineOption removeV1(QStringLiteral("remove-id3v1"),
                                      QStringLiteral("Remove the ID3v1 tag of MP3 files instead of keeping it in the "
                                                     "code page."));
    parser.addOption(from);
    parser.addOption(dryRun);
    parser.addOption(removeV1);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Audio files, cue sheets or folders."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("recode"),
                          QStringLiteral("Rewrite old 8-bit tag text (ID3v1, 8-bit ID3v2 frames, Lyrics3, cue sheets) "
                                         "as Unicode."),
                          arguments, exit))
        return exit;
    int codePage = 0;
    const QString fromName = parser.value(from);
    if (fromName.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) {
        codePage = CodePageFromName(fromName);
        if (codePage <= 0 || !IsRepresentableIn(QString(), codePage)) {
            Err() << "lyrevane recode: unknown code page '" << fromName << "'\nTry 'lyrevane recode --help'.\n";
            Err().flush();
            return esUsage;
        }
    }
    const QStringList files = ExpandFolders(parser.positionalArguments());
    if (files.isEmpty()) {
        Err() << "lyrevane recode: no FILE given\nTry 'lyrevane recode --help'.\n";
        Err().flush();
        return esUsage;
    }

    const QVector<TRecodeItem> items = PlanRecode(files, codePage);
    if (parser.isSet(dryRun)) {
        for (const TRecodeItem& item : items) {
            if (item.Fields.isEmpty()) {
                Out() << item.FileName << ": no 8-bit text\n";
                continue;
            }
            Out() << item.FileName << ": " << CodePageName(item.CodePage) << "\n";
            for (const TRecodeField& f : item.Fields)
                Out() << "  " << f.Name << ": " << f.Old << " -> " << f.New << "\n";
        }
        Out().flush();
        return esOk;
    }
    TRecodeOptions options;
    options.RemoveID3v1 = parser.isSet(removeV1);
    TNullProgress progress;
    const TRecodeResult result = RunRecode(items, options, progress);
    for (const QString& note : result.Notes)
        Err() << note << "\n";
    for (const QString& error : result.Errors)
        Err() << error << "\n";
    Err().flush();
    return result.Errors.isEmpty() ? esOk : esFailed;
}
