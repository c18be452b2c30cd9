// lyrevane cd: what a disc in a drive (or a BIN/CUE disc image) holds, and ripping its tracks or the whole
// disc into WAV files.
#include "audio/CDDiscId.h"
#include "audio/CDImageJob.h"
#include "audio/CDRip.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "platform/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

int Usage(const QString& sub, const QString& message)
{
    Err() << "lyrevane cd" << (sub.isEmpty() ? QString() : QLatin1Char(' ') + sub) << ": " << message << "\n"
          << "Try 'lyrevane cd " << (sub.isEmpty() ? QString() : sub + QLatin1Char(' ')) << "--help'.\n";
    Err().flush();
    return esUsage;
}

int Failed(const QString& message)
{
    Err() << "lyrevane cd: " << message << "\n";
    Err().flush();
    return esFailed;
}

const QCommandLineOption kDevice(
    QStringLiteral("device"), QStringLiteral("The drive (/dev/sr0) or a disc image (.cue); default the first drive."),
    QStringLiteral("DEV"));

// The drive the options name (the first of the machine when none); false with the message printed.
bool OpenDisc(const QCommandLineParser& parser, TCDRip& rip, QString& name, int& exit)
{
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1 || (positional.size() == 1 && parser.isSet(kDevice))) {
        exit = Usage(QString(), QStringLiteral("name one drive or image"));
        return false;
    }
    name = parser.isSet(kDevice) ? parser.value(kDevice) : positional.value(0);
    if (name.isEmpty()) {
        const QStringList drives = CDDriveDevices();
        if (drives.isEmpty()) {
            exit = Failed(QStringLiteral("no CD drive found"));
            return false;
        }
        name = drives.first();
    }
    QString error;
    std::unique_ptr<TCDDrive> drive = OpenCDDrive(name, &error);
    if (!drive) {
        exit = Failed(error);
        return false;
    }
    if (!rip.UseDrive(std::move(drive))) {
        exit = Failed(rip.LastError);
        return false;
    }
    return true;
}

QString DiscIdText(quint32 id) { return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')); }

int RunInfo(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object: {Device, CddbDiscId, MusicBrainzDiscId, "
                                                 "Title, Performer, LeadOut, Tracks: [{Number, Start, Sectors, "
                                                 "Duration, Title, Performer}]}."));
    parser.addOptions({kDevice, json});
    parser.addPositionalArgument(QStringLiteral("IMAGE.cue"), QStringLiteral("A disc image instead of a drive."),
                                 QStringLiteral("[IMAGE.cue]"));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("cd info"),
                          QStringLiteral("The audio tracks of the disc with their durations, the CDDB and "
                                         "MusicBrainz disc ids and the CD-TEXT."),
                          arguments, exit))
        return exit;
    TCDRip rip;
    QString name;
    if (!OpenDisc(parser, rip, name, exit))
        return exit;

    const QString cddb = DiscIdText(CDCddbDiscId(rip.Toc));
    const QString musicBrainz = MusicBrainzDiscId(rip.Toc);
    if (parser.isSet(json)) {
        QJsonArray tracks;
        for (int i = 0; i < rip.TrackCount(); ++i) {
            const qint32 sectors = rip.CDTrack[i].EndSector - rip.CDTrack[i].BegSector + 1;
            tracks.append(QJsonObject{{QStringLiteral("Number"), i + 1},
                                      {QStringLiteral("Start"), rip.CDTrack[i].BegSector},
                                      {QStringLiteral("Sectors"), sectors},
                                      {QStringLiteral("Duration"), double(sectors) / kCDSectorsPerSecond},
                                      {QStringLiteral("Title"), rip.CDText.TrackTitles.value(i)},
                                      {QStringLiteral("Performer"), rip.CDText.TrackPerformers.value(i)}});
        }
        const QJsonObject disc{{QStringLiteral("Device"), name},
                               {QStringLiteral("CddbDiscId"), cddb},
                               {QStringLiteral("MusicBrainzDiscId"), musicBrainz},
                               {QStringLiteral("Title"), rip.CDText.Title},
                               {QStringLiteral("Performer"), rip.CDText.Performer},
                               {QStringLiteral("LeadOut"), rip.Toc.LeadOut},
                               {QStringLiteral("Tracks"), tracks}};
        Out() << QString::fromUtf8(QJsonDocument(disc).toJson(QJsonDocument::Indented));
        Out().flush();
        return esOk;
    }
    Out() << "Device: " << name << "\n"
          << "Tracks: " << rip.TrackCount() << "\n"
          << "CDDB disc id: " << cddb << "\n"
          << "MusicBrainz disc id: " << musicBrainz << "\n";
    if (!rip.CDText.Title.isEmpty())
        Out() << "Title: " << rip.CDText.Title << "\n";
    if (!rip.CDText.Performer.isEmpty())
        Out() << "Performer: " << rip.CDText.Performer << "\n";
    for (int i = 0; i < rip.TrackCount(); ++i) {
        const qint32 sectors = rip.CDTrack[i].EndSector - rip.CDTrack[i].BegSector + 1;
        Out() << QStringLiteral("%1  %2  %3")
                     .arg(i + 1, 2)
                     .arg(CDMsf(rip.CDTrack[i].BegSector))
                     .arg(FormatDuration(double(sectors) / kCDSectorsPerSecond), 6);
        const QString title = rip.CDText.TrackTitles.value(i);
        const QString performer = rip.CDText.TrackPerformers.value(i);
        if (!title.isEmpty() || !performer.isEmpty())
            Out() << "  " << title << (performer.isEmpty() ? QString() : QStringLiteral(" / ") + performer);
        Out() << "\n";
    }
    Out().flush();
    return esOk;
}

// "1,3-5" into track numbers in the order given; false for anything else or a number off the disc.
bool ParseTracks(const QString& text, int count, QVector<int>& tracks)
{
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        if (ends.size() > 2)
            return false;
        bool ok1 = false, ok2 = false;
        const int from = ends[0].trimmed().toInt(&ok1);
        const int to = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : from;
        if (!ok1 || (ends.size() == 2 && !ok2) || from < 1 || to < from || to > count)
            return false;
        for (int t = from; t <= to; ++t) {
            if (!tracks.contains(t))
                tracks << t;
        }
    }
    return !tracks.isEmpty();
}

int RunRip(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption tracksOption(QStringLiteral("tracks"),
                                          QStringLiteral("Tracks to rip, e.g. 1,3-5 (default all)."),
                                          QStringLiteral("LIST"));
    const QCommandLineOption image(QStringLiteral("image"),
                                   QStringLiteral("Rip the whole disc into one WAV named \"ARTIST - ALBUM\" from "
                                                  "CD-TEXT (CDImage without it), with its UTF-8 cue sheet."));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Folder for the files (made when missing)."),
                                 QStringLiteral("DIR"));
    parser.addOptions({kDevice, tracksOption, image, dir});
    parser.addPositionalArgument(QStringLiteral("IMAGE.cue"), QStringLiteral("A disc image instead of a drive."),
                                 QStringLiteral("[IMAGE.cue]"));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("cd rip"),
                          QStringLiteral("Rips tracks into TrackNN.wav, or the whole disc into one WAV with a "
                                         "cue sheet, in DIR; an existing file is never replaced (a free name "
                                         "\"name (N)\" is taken). A track with sectors that stay unreadable "
                                         "is reported with the position and not kept. Prints each file made."),
                          arguments, exit))
        return exit;
    if (!parser.isSet(dir))
        return Usage(QStringLiteral("rip"), QStringLiteral("--dir is required"));
    if (parser.isSet(image) && parser.isSet(tracksOption))
        return Usage(QStringLiteral("rip"), QStringLiteral("--image rips every track; leave --tracks out"));
    TCDRip rip;
    QString name;
    if (!OpenDisc(parser, rip, name, exit))
        return exit;
    QVector<int> tracks;
    if (parser.isSet(tracksOption)) {
        if (!ParseTracks(parser.value(tracksOption), rip.TrackCount(), tracks))
            return Usage(QStringLiteral("rip"), QStringLiteral("bad track list '%1' for a disc of %2 tracks")
                                                    .arg(parser.value(tracksOption))
                                                    .arg(rip.TrackCount()));
    } else {
        for (int t = 1; t <= rip.TrackCount(); ++t)
            tracks << t;
    }
    const QString folder = parser.value(dir);
    if (!QDir().mkpath(folder))
        return Failed(QStringLiteral("cannot make folder %1").arg(folder));

    std::optional<TStopSignals> stopSignals(std::in_place);
    rip.OnProgress = [&rip](int) {
        if (TStopSignals::Stopped())
            rip.CancelRip();
    };
    int status = esOk;
    if (parser.isSet(image)) {
        // Named from the disc's CD-TEXT as the window names it; the image and its sheet share a name that
        // neither has yet, and neither replaces a file.
        const QString base = CDImageBase(folder, QString(), CDAlbumSong(rip.CDText, {}), QLatin1Char('_'));
        if (base.isEmpty())
            return Failed(QStringLiteral("the disc's name cannot be a file name in %1").arg(folder));
        const QString wav = CDImageName(base, QStringLiteral(".wav"));
        if (rip.RipTracks(wav, true)) {
            Out() << rip.RippedFile << "\n" << rip.RippedCue << "\n";
        } else if (!rip.Cancelled()) {
            status = Failed(rip.LastError);
        }
    } else {
        for (int t : tracks) {
            const QString wav =
                UniqueFileName(QDir(folder).filePath(QStringLiteral("Track%1.wav").arg(t, 2, 10, QLatin1Char('0'))));
            if (rip.RipTrack(t, wav)) {
                Out() << rip.RippedFile << "\n";
                Out().flush();
            } else if (rip.Cancelled()) {
                break;
            } else {
                Err() << "lyrevane cd: " << rip.LastError << "\n";
                Err().flush();
                status = esFailed;
            }
        }
    }
    stopSignals.reset();
    Out().flush();
    if (rip.Cancelled())
        return Failed(QStringLiteral("stopped"));
    return status;
}

}   // namespace

int CmdCd(const QStringList& arguments)
{
    const QString sub = arguments.value(0);
    if (sub == QLatin1String("info"))
        return RunInfo(arguments.mid(1));
    if (sub == QLatin1String("rip"))
        return RunRip(arguments.mid(1));
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h")) {
        Out() << "Usage: lyrevane cd info [--device DEV | IMAGE.cue] [--json]\n"
                 "       lyrevane cd rip [--device DEV | IMAGE.cue] [--tracks 1,3-5] [--image] --dir DIR\n"
                 "Reads audio CDs (or BIN/CUE disc images). 'lyrevane cd info --help' and\n"
                 "'lyrevane cd rip --help' describe the options.\n";
        Out().flush();
        return esOk;
    }
    return Usage(QString(),
                 sub.isEmpty() ? QStringLiteral("give info or rip") : QStringLiteral("unknown action '%1'").arg(sub));
}
