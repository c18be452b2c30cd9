// lyrevane show: every field of the song record for each file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"

#include <QFileInfo>
#include <QJsonValue>

#include <memory>

namespace {

void PrintSong(const TSong& song)
{
    const QJsonObject object = SongToJson(song);
    static const char* const order[] = {"FileName", "Track",   "Title",     "Artist",   "Album", "Year",
                                        "Genre",    "Comment", "Lang",      "Composer", "Band",  "Copyright",
                                        "URL",      "Encoder", "Publisher", "Lyrics"};
    static const char* const performance[] = {"FileSize",   "Duration", "BitRateInt", "BitRate",
                                              "SampleRate", "Channel",  "Encoder"};
    for (const char* key : order) {
        QString value = object.value(QLatin1String(key)).toString();
        value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        value.replace(QLatin1Char('\n'), QLatin1String("\n    "));
        Out() << key << ": " << value << "\n";
    }
    const QJsonObject p = object.value(QLatin1String("Performance")).toObject();
    for (const char* key : performance) {
        const QJsonValue v = p.value(QLatin1String(key));
        Out() << "Performance." << key << ": " << (v.isDouble() ? QString::number(v.toDouble(), 'g', 12) : v.toString())
              << "\n";
    }
}

}   // namespace

int CmdShow(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON array of songs.")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, or SHEET.cue#N for track N of a cue sheet."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("show"), QStringLiteral("Show every field of songs."), arguments,
                          exit))
        return exit;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        Err() << "lyrevane show: no FILE given\n";
        return esUsage;
    }
    const bool json = parser.isSet(QStringLiteral("json"));
    int status = esOk;
    std::unique_ptr<TJsonArrayWriter> writer;
    if (json)
        writer = std::make_unique<TJsonArrayWriter>();
    bool first = true;
    for (const QString& raw : files) {
        const QString path = NormalizePath(raw);
        QString cue;
        int track = 0;
        TSongs songs;
        int which = 0;
        if (ParseCueTrackReference(path, cue, track)) {
            if (!ReadCueSongs(cue, songs) || track > songs.Count()) {
                Err() << "lyrevane show: no track " << track << " in " << cue << "\n";
                status = esFailed;
                continue;
            }
            which = track - 1;
        } else if (QFileInfo(path).isFile()) {
            AddFileToSongs(path, songs);
        } else {
            Err() << "lyrevane show: cannot find \"" << path << "\"\n";
            status = esFailed;
            continue;
        }
        if (writer) {
            writer->Add(songs[which], cue, track);
        } else {
            if (!first)
                Out() << "\n";
            PrintSong(songs[which]);
        }
        first = false;
    }
    writer.reset();
    Out().flush();
    Err().flush();
    return status;
}
