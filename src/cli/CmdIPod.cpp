// lyrevane ipod: lists the songs of an iPod mounted in a folder, adds files to it (converting what it does not
// play, cutting images by their cue sheets) and removes songs, through the same layer the window uses.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "devices/IPodDevice.h"
#include "devices/IPodExport.h"
#include "platform/Progress.h"
#include "shell/Settings.h"

#include <QFileInfo>

#include <optional>

namespace {

int Usage(const QString& why)
{
    Err() << "lyrevane ipod: " << why << "\nTry 'lyrevane ipod --help'.\n";
    Err().flush();
    return esUsage;
}

int Failure(const QString& what, const QString& why)
{
    Err() << what << ": " << why << "\n";
    Err().flush();
    return esFailed;
}

int List(TiPod& ipod, bool json)
{
    const TSongs songs = ipod.SongsFromIPod();
    if (json) {
        TJsonArrayWriter writer;
        for (const TSong& song : songs) {
            if (!song.FileName.isEmpty())
                writer.Add(song);
        }
        return esOk;
    }
    for (const TSong& song : songs) {
        if (song.FileName.isEmpty())
            continue;
        Out() << song.FileName << "\t" << song.Track << "\t" << song.Title << "\t" << song.Artist << "\t" << song.Album
              << "\t" << song.Year << "\t" << song.Genre << "\t" << FormatDuration(song.Performance.Duration) << "\n";
    }
    Out().flush();
    return esOk;
}

int Add(TiPod& ipod, const QStringList& files, bool split)
{
    if (files.isEmpty())
        return Usage(QStringLiteral("'add' takes MOUNT and FILE..."));
    if (QString reason; !ipod.Writable(&reason))
        return Failure(ipod.MountPoint(), reason);
    // A stop signal ends the running copy or tool, and what they half made goes, as "Отмена" does.
    std::optional<TStopSignals> stopSignals(std::in_place);
    TSignalProgress progress;
    TIPodExport exporter(ipod, progress);
    exporter.AskCut = [split](const QString&) { return split ? TCutAnswer::Yes : TCutAnswer::No; };
    const QString symbol =
        SettingsIni().ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("_"));
    exporter.ReplaceSymbol = symbol.isEmpty() ? QLatin1Char('_') : symbol[0];
    bool missing = false;
    const std::vector<TSongArgument> named = ExpandSongArguments(files);
    // Runs of files, and runs of tracks of one image, in the order of the arguments.
    for (size_t first = 0; first < named.size() && !TStopSignals::Stopped();) {
        const TSongArgument& a = named[first];
        const QString why = a.Error.isEmpty() ? a.AudioError : a.Error;
        if (!why.isEmpty()) {
            Failure(a.Name(), why);
            missing = true;
            ++first;
            continue;
        }
        const bool cut = a.CueTrack > 0 && a.CueCut;
        size_t end = first + 1;
        while (end < named.size() && named[end].Error.isEmpty() && named[end].AudioError.isEmpty() &&
               (named[end].CueTrack > 0 && named[end].CueCut) == cut &&
               (!cut || named[end].Song.FileName == a.Song.FileName))
            ++end;
        if (cut) {
            QVector<TIPodCueTrack> tracks;
            for (size_t i = first; i < end; ++i)
                tracks.append({named[i].Song, named[i].CueStart, named[i].CueEnd});
            exporter.ExportCueTracks(QFileInfo(a.Song.FileName).absoluteFilePath(), tracks);
        } else {
            // A track that is its whole file goes as that file.
            QStringList paths;
            for (size_t i = first; i < end; ++i)
                paths.append(
                    QFileInfo(named[i].CueTrack > 0 ? named[i].Song.FileName : named[i].Path).absoluteFilePath());
            exporter.Run(paths);
        }
        first = end;
    }
    const bool stopped = TStopSignals::Stopped();
    stopSignals.reset();
    for (const QString& file : exporter.Refused())
        Failure(file, QStringLiteral("not added: an iPod takes mp3, m4a, m4b, mp4 and wav, and ogg, wma, flac "
                                     "and ape converted"));
    for (const QString& line : exporter.Errors()) {
        Err() << line << "\n";
    }
    if (stopped)
        Err() << "lyrevane ipod add: stopped\n";
    Err().flush();
    const bool ok = !stopped && !missing && exporter.Refused().isEmpty() && exporter.Errors().isEmpty();
    return ok ? esOk : esFailed;
}

int Remove(TiPod& ipod, const QStringList& ids)
{
    if (ids.isEmpty())
        return Usage(QStringLiteral("'rm' takes MOUNT and ID..."));
    QVector<int> indices;
    const int count = ipod.Count();
    for (QString id : ids) {
        if (id.startsWith(QLatin1Char('#')))
            id.remove(0, 1);
        bool ok = false;
        const int n = id.toInt(&ok);
        if (!ok || n < 1)
            return Usage(QStringLiteral("'%1' is no song number (as 'ls' shows it: #0001 or 1)").arg(id));
        if (n > count)
            return Failure(IPodSongName(n - 1), QStringLiteral("the iPod has %1 songs").arg(count));
        indices.append(n - 1);
    }
    if (!ipod.DeleteTracks(indices))
        return Failure(ipod.MountPoint(), ipod.Error());
    return esOk;
}

}   // namespace

int CmdIPod(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(
        QStringLiteral("ACTION"),
        QStringLiteral("ls MOUNT: one row per song (#number, track, title, artist, album, year, genre, "
                       "duration)\n"
                       "add MOUNT FILE...: copy files onto the iPod with their tags and covers; ogg and wma "
                       "become mp3, flac and ape Apple Lossless, an image with a cue sheet of its name is cut "
                       "into tracks; SHEET.cue#N adds track N cut out of its image, SHEET.cue every track\n"
                       "rm MOUNT ID...: remove songs by the numbers 'ls' shows (#0003 or 3)\n"
                       "eject MOUNT: unmount the iPod (udisksctl)"),
        QStringLiteral("ls|add|rm|eject"));
    parser.addPositionalArgument(QStringLiteral("MOUNT"), QStringLiteral("The folder the iPod is mounted at."));
    parser.addPositionalArgument(QStringLiteral("ARGS"), QStringLiteral("Files or song numbers."),
                                 QStringLiteral("ARGS..."));
    parser.addOption({QStringLiteral("json"), QStringLiteral("ls: print one JSON array of songs.")});
    parser.addOption({QStringLiteral("no-split"),
                      QStringLiteral("add: send an image with a cue sheet whole instead of cutting it.")});
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("ipod"),
                          QStringLiteral("List, add and remove the songs of an iPod mounted in a folder. Exit status "
                                         "1 when any file or song failed (one line each on standard error)."),
                          arguments, exit))
        return exit;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() < 2)
        return Usage(QStringLiteral("an action and the iPod's folder are needed"));
    const QString& action = positional[0];
    const QString& mount = positional[1];
    const QStringList rest = positional.mid(2);
    if (action != QLatin1String("ls") && action != QLatin1String("add") && action != QLatin1String("rm") &&
        action != QLatin1String("eject"))
        return Usage(QStringLiteral("unknown action '%1'").arg(action));
    if (action == QLatin1String("eject")) {
        QString message;
        return TiPod::Eject(mount, &message) ? esOk : Failure(mount, message);
    }
    TiPod ipod;
    if (!ipod.Open(mount))
        return Failure(mount, ipod.Error());
    if (action == QLatin1String("ls")) {
        if (!rest.isEmpty())
            return Usage(QStringLiteral("'ls' takes only MOUNT"));
        return List(ipod, parser.isSet(QStringLiteral("json")));
    }
    if (action == QLatin1String("add"))
        return Add(ipod, rest, !parser.isSet(QStringLiteral("no-split")));
    return Remove(ipod, rest);
}
