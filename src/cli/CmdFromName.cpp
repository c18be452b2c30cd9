// lyrevane fromname: fills tag fields of each file's song from its file name by a mask.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/CueSongs.h"
#include "metadata/SongIO.h"
#include "patterns/PatternEngine.h"
#include "patterns/ReplaceRules.h"
#include "patterns/TagGenerator.h"
#include "platform/FileUtils.h"

#include <QFileInfo>

int CmdFromName(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("mask"),
                      QStringLiteral("Mask cut along its literal text, e.g. \"<track>. <artist> - <title>\"."),
                      QStringLiteral("M")});
    parser.addOption(
        {QStringLiteral("case"),
         QStringLiteral("Case of the filled fields: 0 as is, 1 lower, 2 upper, 3 sentences, 4 every word."),
         QStringLiteral("N")});
    parser.addOption({QStringLiteral("rules"),
                      QStringLiteral("A rule set of ReplaceText.ini applied to the filled fields (repeatable)."),
                      QStringLiteral("SET")});
    parser.addOption({QStringLiteral("dry-run"),
                      QStringLiteral("Print the fields each file would get; change nothing.")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, SHEET.cue#N tracks (written into the sheet) or "
                                                "SHEET.cue (every track)."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("fromname"), QStringLiteral("Fill tags from file names by a mask."),
                          arguments, exit))
        return exit;
    const auto usage = [](const QString& why) {
        Err() << "lyrevane fromname: " << why << "\nTry 'lyrevane fromname --help'.\n";
        Err().flush();
        return int(esUsage);
    };
    const QString mask = parser.value(QStringLiteral("mask"));
    if (mask.isEmpty())
        return usage(QStringLiteral("no --mask given"));
    if (parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("no FILE given"));
    TTagGenerator page;
    page.FileMask = mask;
    if (parser.isSet(QStringLiteral("case"))) {
        bool ok = false;
        const int mode = parser.value(QStringLiteral("case")).toInt(&ok);
        if (!ok || mode < 0 || mode > 4)
            return usage(QStringLiteral("--case takes 0 to 4"));
        page.Rules().SetCaseMode(mode);
    }
    for (const QString& set : parser.values(QStringLiteral("rules"))) {
        if (!page.Rules().SetNames().contains(set))
            return usage(QStringLiteral("no rule set '%1' in %2").arg(set, ReplaceTextFile().FileName()));
        page.Rules().SetChecked(set, true);
    }

    int status = esOk;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    const std::vector<TSongArgument> named = ExpandSongArguments(parser.positionalArguments());
    // Files go through the page together; the tracks of one sheet together, written into that sheet: runs of
    // them in the order of the arguments.
    for (size_t first = 0; first < named.size();) {
        if (!named[first].Error.isEmpty()) {
            Err() << named[first].Name() << ": " << named[first].Error << "\n";
            status = esFailed;
            ++first;
            continue;
        }
        const bool cue = named[first].CueTrack > 0;
        size_t end = first + 1;
        while (end < named.size() && named[end].Error.isEmpty() && (named[end].CueTrack > 0) == cue &&
               (!cue || named[end].Path == named[first].Path))
            ++end;
        TSongs songs;
        TSongListRows rows;
        if (cue) {
            // The sheet is read again right before its tracks are written: WriteCueTrack writes the one loaded.
            if (!ReadCueSongs(named[first].Path, songs)) {
                Err() << named[first].Path << ": the cue sheet could not be read\n";
                status = esFailed;
                first = end;
                continue;
            }
            for (size_t i = first; i < end; ++i)
                if (named[i].CueTrack <= songs.Count())
                    rows.append({named[i].CueTrack - 1, true});
            page.Mode = imCUE;
            page.WriteOther = [](int song, const TSong& result) { return WriteCueTrack(song, result); };
        } else {
            for (size_t i = first; i < end; ++i)
                AddFileToSongs(named[i].Path, songs);
            rows = AllSelected(songs);
            page.Mode = imFiles;
            page.WriteOther = nullptr;
        }
        if (dryRun) {
            const QVector<TTagPreviewRow> preview = page.Preview(songs, rows);
            for (qsizetype i = 0; i < preview.size(); ++i) {
                const TTagPreviewRow& row = preview[i];
                Out() << (cue ? named[first + size_t(i)].Name() : songs[row.Song].FileName) << "\n";
                for (int f = 0; f < ReverseFieldNames().size(); ++f)
                    if (MaskNamesField(mask, ReverseFieldNames().at(f)))
                        Out() << "  " << ReverseFieldNames().at(f) << ": " << row.Result.*ReverseField(f) << "\n";
            }
            Out().flush();
        } else {
            TNullProgress progress;
            const TBatchResult result = page.Save(songs, rows, progress);
            for (const QString& line : result.Failures)
                Err() << line << "\n";
            if (!result.Ok())
                status = esFailed;
        }
        first = end;
    }
    Err().flush();
    return status;
}
