// lyrevane rename: gives files new names built from their tags by a pattern, never overwriting a file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "patterns/RenameGenerator.h"
#include "patterns/ReplaceRules.h"
#include "platform/FileUtils.h"
#include "shell/Settings.h"

#include <QFileInfo>
#include <QSet>

int CmdRename(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("pattern"), QStringLiteral("Pattern of the new name, e.g. \"<track> - <title>\"."),
                      QStringLiteral("P")});
    parser.addOption({QStringLiteral("width"),
                      QStringLiteral("Digits of track numbers: 1, 2 or 3 (default from the settings, else 2)."),
                      QStringLiteral("1|2|3")});
    parser.addOption({QStringLiteral("case"),
                      QStringLiteral("Case of the name: 0 as is, 1 lower, 2 upper, 3 sentences, 4 every word."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("rules"),
                      QStringLiteral("A rule set of ReplaceText.ini applied to the name (repeatable)."),
                      QStringLiteral("SET")});
    parser.addOption(
        {QStringLiteral("symbol"),
         QStringLiteral("Character that replaces \\ / : * ? \" < > | (default from the settings, else _)."),
         QStringLiteral("C")});
    parser.addOption({QStringLiteral("ansi"), QStringLiteral("Fold names through the 8-bit code page.")});
    parser.addOption({QStringLiteral("cut"),
                      QStringLiteral("Cut names to N characters (1 to 255) before the extension."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("cue"),
                      QStringLiteral("A cue sheet whose FILE lines follow the renamed files (repeatable)."),
                      QStringLiteral("SHEET")});
    parser.addOption({QStringLiteral("dry-run"),
                      QStringLiteral("Print \"old -> new\" for each file; change nothing.")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, numbered in this order; SHEET.cue#N renames the file of "
                                                "track N by the sheet's tags and rewrites the sheet, SHEET.cue the "
                                                "files of every track."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("rename"), QStringLiteral("Rename files from their tags."), arguments,
                          exit))
        return exit;
    const auto usage = [](const QString& why) {
        Err() << "lyrevane rename: " << why << "\nTry 'lyrevane rename --help'.\n";
        Err().flush();
        return int(esUsage);
    };
    if (parser.value(QStringLiteral("pattern")).isEmpty())
        return usage(QStringLiteral("no --pattern given"));
    if (parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("no FILE given"));

    TRenameGenerator page;
    page.LoadSettings(SettingsIni());
    page.Mask = parser.value(QStringLiteral("pattern"));
    const auto number = [&](const QString& option, int low, int high, int& value) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        value = parser.value(option).toInt(&ok);
        return ok && value >= low && value <= high;
    };
    int mode = 0;
    if (!number(QStringLiteral("width"), 1, 3, page.TrackWidth))
        return usage(QStringLiteral("--width takes 1, 2 or 3"));
    if (!number(QStringLiteral("case"), 0, 4, mode))
        return usage(QStringLiteral("--case takes 0 to 4"));
    page.Rules().SetCaseMode(mode);
    if (parser.isSet(QStringLiteral("cut"))) {
        page.CutName = true;
        if (!number(QStringLiteral("cut"), 1, 255, page.CutLength))
            return usage(QStringLiteral("--cut takes 1 to 255"));
    }
    if (parser.isSet(QStringLiteral("symbol"))) {
        const QString symbol = parser.value(QStringLiteral("symbol"));
        QString message;
        if (symbol.size() != 1 || !page.SetReplaceSymbol(symbol, nullptr, &message))
            return usage(QStringLiteral("--symbol takes one character that file names may hold"));
    }
    page.UnicodeChars = !parser.isSet(QStringLiteral("ansi"));
    for (const QString& set : parser.values(QStringLiteral("rules"))) {
        if (!page.Rules().SetNames().contains(set))
            return usage(QStringLiteral("no rule set '%1' in %2").arg(set, ReplaceTextFile().FileName()));
        page.Rules().SetChecked(set, true);
    }
    for (const QString& sheet : parser.values(QStringLiteral("cue"))) {
        if (!QFileInfo(sheet).isFile())
            return usage(QStringLiteral("no cue sheet '%1'").arg(sheet));
        page.CueSheets << NormalizePath(sheet);
    }

    int status = esOk;
    TSongs songs;
    QSet<QString> seen;
    for (const TSongArgument& argument : ExpandSongArguments(parser.positionalArguments())) {
        const QString why = argument.Error.isEmpty() && argument.CueTrack > 0 &&
                                    !QFileInfo(argument.Song.FileName).isFile()
                                ? QStringLiteral("no such audio file: ") + argument.Song.FileName
                                : argument.Error;
        if (!why.isEmpty()) {
            Err() << argument.Name() << ": " << why << "\n";
            status = esFailed;
            continue;
        }
        // A track's file is renamed from the track's tags, and its sheet follows the new name. The same file
        // twice (tracks of one image among them) is renamed once, by the first that names it.
        const QString path = argument.CueTrack > 0 ? argument.Song.FileName : argument.Path;
        const QString key = QFileInfo(path).canonicalFilePath();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (argument.CueTrack > 0) {
            songs.Append(argument.Song);
            const QString sheet = NormalizePath(argument.Path);
            if (!page.CueSheets.contains(sheet))
                page.CueSheets << sheet;
        } else {
            AddFileToSongs(path, songs);
        }
    }
    const TSongListRows rows = AllSelected(songs);
    if (parser.isSet(QStringLiteral("dry-run"))) {
        const QStringList captions = page.Preview(songs, rows);
        for (int i = 0; i < songs.Count(); ++i) {
            const QString& old = songs[i].FileName;
            Out() << old << " -> " << old.left(old.size() - FileNameOnly(old).size()) + captions.at(i) << "\n";
        }
        Out().flush();
    } else {
        TNullProgress progress;
        const TBatchResult result = page.Rename(songs, rows, progress);
        for (const QString& line : result.Failures)
            Err() << line << "\n";
        if (!result.Ok())
            status = esFailed;
    }
    Err().flush();
    return status;
}
