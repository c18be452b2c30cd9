// lyrevane check: the audio checker of the page "Анализатор" for files named on the command line, one
// verdict per file.
#include "audio/AudioChecker.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

QJsonObject Row(const QString& file, const TCheckResult* result, const QString& error, bool withPicture)
{
    QJsonObject row{{QStringLiteral("File"), file},
                    {QStringLiteral("Lossless"), result && result->Lossless},
                    {QStringLiteral("Verdict"), result ? result->Verdict : QString()},
                    {QStringLiteral("CutoffHz"),
                     result && result->CutoffHz > 0 ? QJsonValue(result->CutoffHz) : QJsonValue()},
                    {QStringLiteral("Probability"),
                     result && result->Probability >= 0 ? QJsonValue(result->Probability) : QJsonValue()},
                    {QStringLiteral("Codec"),
                     result && !result->Codec.isEmpty() ? QJsonValue(result->Codec) : QJsonValue()}};
    if (withPicture)
        row.insert(QStringLiteral("Spectrogram"), result ? result->Spectrogram : QString());
    if (!error.isEmpty())
        row.insert(QStringLiteral("Error"), error);
    return row;
}

}   // namespace

int CmdCheck(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON array of {File, Lossless, Verdict, CutoffHz, "
                                                 "Probability, Codec}."));
    const QCommandLineOption spectrogram(QStringLiteral("spectrogram"),
                                         QStringLiteral("Draw each file's spectrogram with sox into DIR (kept)."),
                                         QStringLiteral("DIR"));
    parser.addOptions({json, spectrogram});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, cue sheets (each track) or SHEET.cue#N to check."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(
            parser, QStringLiteral("check"),
            QStringLiteral("Judge whether audio files are really lossless: lossless formats get the analyser's "
                           "verdict from the upper edge of the spectrum, lossy ones the spectrum height their bit "
                           "rate should give. Exit status 1 when a file could not be checked."),
            arguments, exit))
        return exit;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        Err() << "lyrevane check: no FILE given\nTry 'lyrevane check --help'.\n";
        Err().flush();
        return esUsage;
    }
    const bool asJson = parser.isSet(json);
    const bool withPicture = parser.isSet(spectrogram);
    QString folder;
    if (withPicture) {
        folder = QDir(parser.value(spectrogram)).absolutePath();
        if (!QDir().mkpath(folder)) {
            Err() << "lyrevane check: cannot make the folder " << folder << "\n";
            Err().flush();
            return esFailed;
        }
    }
    TAudioChecker checker(folder);
    checker.DrawSpectrograms = withPicture;
    checker.KeepPictures = withPicture;

    // Ctrl+C ends the running decoder or analyser, and the private WAV is removed.
    TStopSignals stopSignals;
    TSignalProgress progress;
    QJsonArray rows;
    QStringList toolProblems;
    // Every file that exists is checked in one batch (several at once); rows keep the order of the arguments.
    struct TArgument {
        QString File;
        int Song = -1;   // index into Songs; -1 when it names nothing to check
        QString Error;   // why not
    };
    std::vector<TArgument> named;
    std::vector<TSong> songs;
    std::vector<TCheckPart> parts;
    // "SHEET.cue#N" checks that track's part of the image, a whole sheet every track of it.
    for (const TSongArgument& a : ExpandSongArguments(files)) {
        const QString path = QFileInfo(a.Path).absoluteFilePath();
        if (!a.Error.isEmpty()) {
            // A track the sheet does not have; else what was typed, as it is.
            if (a.CueTrack > 0)
                named.push_back({QStringLiteral("%1#%2").arg(path).arg(a.CueTrack), -1,
                                 QStringLiteral("no track %1 in %2").arg(a.CueTrack).arg(path)});
            else
                named.push_back({QFileInfo(NormalizePath(a.Argument)).absoluteFilePath(), -1, a.Error});
            continue;
        }
        if (a.CueTrack == 0) {
            TSongs read;
            AddFileToSongs(path, read);
            TSong song;
            if (read.IsEmpty())
                song.FileName = path;
            else
                song = read[0];
            named.push_back({path, int(songs.size()), QString()});
            songs.push_back(song);
            parts.push_back(TCheckPart{});
            continue;
        }
        const QString name = QStringLiteral("%1#%2").arg(path).arg(a.CueTrack);
        if (!a.AudioError.isEmpty()) {
            named.push_back({name, -1, a.AudioError});
            continue;
        }
        // To the sample, as the window cuts it; a track judged on the whole image would take its neighbours'
        // verdicts.
        constexpr double kCueFramesPerSecond = 75;
        TCheckPart part;
        part.Start = double(a.CueStart) / kCueFramesPerSecond;
        part.Length = a.CueEnd < 0 ? 0 : double(a.CueEnd - a.CueStart) / kCueFramesPerSecond;
        named.push_back({name, int(songs.size()), QString()});
        songs.push_back(a.Song);
        parts.push_back(part);
    }
    if (!songs.empty())
        checker.Check(songs, parts, progress);
    // A missing tool is said once at the end; a failed decode or analysis belongs to its file, and so does a
    // missing tool that left the file without a verdict.
    QString tool;
    for (const QString& line : checker.ErrorText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("не найдена")) && !toolProblems.contains(line)) {
            toolProblems.append(line);
            if (tool.isEmpty())
                tool = line;
        }
    }
    const auto& outcomes = checker.Outcomes();
    for (const TArgument& argument : named) {
        const QString& file = argument.File;
        if (argument.Song < 0) {
            Err() << file << ": " << argument.Error << "\n";
            rows.append(Row(file, nullptr, argument.Error, withPicture));
            exit = esFailed;
            continue;
        }
        if (size_t(argument.Song) >= outcomes.size())
            break;
        const auto& outcome = outcomes[size_t(argument.Song)];
        const TCheckResult* result = outcome.Result >= 0 ? &checker.Results()[size_t(outcome.Result)] : nullptr;
        if (!result && checker.Stopped())
            break;
        QString error = outcome.Error;
        if (!result && error.isEmpty())
            error = tool;
        if (!error.isEmpty() || !result) {
            Err() << file << ": " << (error.isEmpty() ? QStringLiteral("not checked") : error) << "\n";
            exit = esFailed;
        }
        rows.append(Row(file, result, error, withPicture));
        if (!asJson && result) {
            Out() << file << ": " << result->Verdict << "\n";
            Out().flush();
        }
        Err().flush();
    }
    for (const QString& problem : toolProblems)
        Err() << "lyrevane check: " << problem << "\n";
    if (!toolProblems.isEmpty())
        exit = esFailed;
    if (TStopSignals::Stopped()) {
        Err() << "lyrevane check: stopped\n";
        exit = esFailed;
    }
    if (asJson) {
        Out() << QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
        Out().flush();
    }
    Err().flush();
    return exit;
}
