// lyrevane convert: the converter page's job for files named on the command line, one line per song.
#include "audio/Conversion.h"
#include "audio/ToolOptions.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

int Usage(const QString& why)
{
    Err() << "lyrevane convert: " << why << "\nTry 'lyrevane convert --help'.\n";
    Err().flush();
    return esUsage;
}

// The source as the output names it: the file's full path, "SHEET.cue#N" for a cue track.
QString SourceName(const TSongArgument& argument)
{
    const QString path = QFileInfo(argument.Path).absoluteFilePath();
    return argument.CueTrack > 0 ? path + QLatin1Char('#') + QString::number(argument.CueTrack) : path;
}

}   // namespace

int CmdConvert(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("Target: wav, mp3, flac, alac, ape, ogg, wma, aac or opus."),
                                QStringLiteral("FORMAT"));
    const QCommandLineOption options(QStringLiteral("options"),
                                     QStringLiteral("Encoder options (default: the converter page's defaults, e.g. "
                                                    "\"-b 192 -m j\" for mp3, \"-c std -m cbr -b128\" for wma)."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder of the new files (default: the current folder)."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("File name pattern without extension; its own \\ or / make "
                                                 "subfolders, a field's never do (default: <filename>; for a "
                                                 "track cut out of an image <track 2d> - <title>)."),
                                  QStringLiteral("PATTERN"));
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Songs converted at once (default: \"Convert\"/\"Jobs\" of the settings, "
                       "else the processor cores)."),
        QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON array of {Source, Output, Error}."));
    parser.addOptions({to, options, dir, name, jobs, json});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, SHEET.cue#N (track N cut out of its image) or "
                                                "SHEET.cue (every track)."),
                                 QStringLiteral("FILE..."));
    QStringList targets;
    for (int t = int(TConvertTarget::Wav); t <= int(TConvertTarget::Opus); ++t)
        targets << ConvertTargetInfo(TConvertTarget(t)).Name;
    SetOptionValues(QStringLiteral("to"), targets);
    int exit = esOk;
    if (!ParseCommandLine(
            parser, QStringLiteral("convert"),
            QStringLiteral("Convert audio files with the encoders and decoders of the converter page; tags "
                           "and cover are copied into each new file. Prints the new file of each song; exit "
                           "status 1 when any song failed (one line each on standard error)."),
            arguments, exit))
        return exit;

    TConvertSettings settings;
    if (!parser.isSet(to))
        return Usage(QStringLiteral("no --to given"));
    if (!ConvertTargetFromName(parser.value(to), settings.Target))
        return Usage(QStringLiteral("unknown format '%1'").arg(parser.value(to)));
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return Usage(QStringLiteral("no FILE given"));
    settings.Options = parser.isSet(options) ? parser.value(options)
                                             : ConvertTargetInfo(settings.Target).DefaultOptions;
    settings.AacCodec = GuessAacCodec(settings.Options);
    settings.Folder = QDir(parser.isSet(dir) ? parser.value(dir) : QDir::currentPath()).absolutePath();
    settings.Pattern = parser.isSet(name) ? parser.value(name) : QStringLiteral("<filename>");
    settings.Jobs = SettingsIni().ReadInteger(QStringLiteral("Convert"), QStringLiteral("Jobs"), 0);
    settings.ReplaceSymbol = OutputNameSymbol(SettingsIni().ReadString(QStringLiteral("Main"),
                                                                       QStringLiteral("RSymbol"), QStringLiteral("_")));
    if (parser.isSet(jobs)) {
        bool ok = false;
        settings.Jobs = parser.value(jobs).toInt(&ok);
        if (!ok || settings.Jobs < 1)
            return Usage(QStringLiteral("--jobs takes a number from 1"));
    }

    std::vector<TSong> songs;
    std::vector<TAudioRange> ranges;
    std::vector<QString> patterns;
    const std::vector<TSongArgument> named = ExpandSongArguments(files);
    std::vector<int> argumentOf;                   // the position of each song among the arguments
    std::vector<QJsonObject> rows(named.size());   // in the order of the arguments
    const bool asJson = parser.isSet(json);
    for (size_t i = 0; i < named.size(); ++i) {
        const TSongArgument& argument = named[i];
        const QString error = argument.Error.isEmpty() ? argument.AudioError : argument.Error;
        const QString source = SourceName(argument);
        if (!error.isEmpty()) {
            Err() << source << ": " << error << "\n";
            exit = esFailed;
            rows[i] = QJsonObject{{QStringLiteral("Source"), source},
                                  {QStringLiteral("Output"), QString()},
                                  {QStringLiteral("Error"), error}};
            continue;
        }
        TAudioRange range;
        QString pattern;
        if (argument.CueTrack > 0) {
            songs.push_back(argument.Song);
            if (argument.CueCut) {
                range.Start = argument.CueStart;
                range.End = argument.CueEnd;
                if (!parser.isSet(name))
                    pattern = CutTrackPattern();
            }
        } else {
            TSongs read;
            AddFileToSongs(QFileInfo(argument.Path).absoluteFilePath(), read);
            songs.push_back(read[0]);
        }
        ranges.push_back(range);
        patterns.push_back(pattern);
        argumentOf.push_back(int(i));
    }
    Err().flush();

    // A stop signal ends the running tools through the job, so that no half-written file stays behind.
    std::optional<TStopSignals> stopSignals(std::in_place);
    TConversionJob job(settings);
    job.Ranges = ranges;
    job.Patterns = patterns;
    job.SongFinished = [&](int index, const TConvertResult& result) {
        const TSongArgument& argument = named[size_t(argumentOf[size_t(index)])];
        const QString source = argument.CueTrack > 0 ? SourceName(argument) : result.Source;
        if (!result.Error.isEmpty()) {
            Err() << source << ": " << result.Error << "\n";
            Err().flush();
        }
        rows[size_t(argumentOf[size_t(index)])] = QJsonObject{{QStringLiteral("Source"), source},
                                                              {QStringLiteral("Output"), result.Output},
                                                              {QStringLiteral("Error"), result.Error}};
        if (!asJson && !result.Output.isEmpty()) {
            Out() << result.Output << "\n";
            Out().flush();
        }
    };
    TSignalProgress progress;
    job.Run(songs, progress);
    stopSignals.reset();

    if (job.Aborted()) {
        Err() << "lyrevane convert: " << job.ErrorText().section(QLatin1Char('\n'), -2, -2) << "\n";
        exit = esFailed;
    }
    if (job.Stopped()) {
        Err() << "lyrevane convert: stopped\n";
        exit = esFailed;
    }
    if (job.Failed())
        exit = esFailed;
    if (asJson) {
        QJsonArray array;
        for (const QJsonObject& row : rows) {
            if (!row.isEmpty())   // songs a stop or a folder failure never reached
                array.append(row);
        }
        Out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        Out().flush();
    }
    Err().flush();
    return exit;
}
