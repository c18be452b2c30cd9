// lyrevane show: every field of the song record for each file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"

#include <QFileInfo>
#include <QJsonValue>

#include <memory>

namespace {

void PrintField(const QString& name, QString value, const char* indent = "")
{
    value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    value.replace(QLatin1Char('\n'), QLatin1String("\n    ") + QLatin1String(indent));
    Out() << indent << name << ": " << value << "\n";
}

void PrintPerformance(const QJsonObject& object)
{
    static const char* const performance[] = {"FileSize",   "Duration", "BitRateInt", "BitRate",
                                              "SampleRate", "Channel",  "Encoder"};
    const QJsonObject p = object.value(QLatin1String("Performance")).toObject();
    for (const char* key : performance) {
        const QJsonValue v = p.value(QLatin1String(key));
        Out() << "Performance." << key << ": " << (v.isDouble() ? QString::number(v.toDouble(), 'g', 12) : v.toString())
              << "\n";
    }
}

// The record's fields; of the fields after the fourteen only those with a value.
void PrintSong(const TSong& song)
{
    const QJsonObject object = SongToJson(song);
    static const char* const order[] = {"FileName", "Track",   "Title",     "Artist",   "Album", "Year",
                                        "Genre",    "Comment", "Lang",      "Composer", "Band",  "Copyright",
                                        "URL",      "Encoder", "Publisher", "Lyrics"};
    for (const char* key : order)
        PrintField(QLatin1String(key), object.value(QLatin1String(key)).toString());
    for (const TSongFieldInfo* f : LaterFieldRows())
        if (!(song.*f->Member).isEmpty())
            PrintField(QLatin1String(f->Name), song.*f->Member);
    PrintPerformance(object);
}

// Every field of the table by its common name, then the file's own fields by their names.
void PrintAllFields(const TSong& song, const TTagFields* fields, const QString& fieldsError)
{
    PrintField(QStringLiteral("FileName"), song.FileName);
    for (const TSongFieldInfo& f : SongFieldTable())
        PrintField(QLatin1String(f.Name), song.*f.Member);
    if (fields) {
        Out() << "Fields:\n";
        for (const TTagField& field : *fields)
            PrintField(field.Name, field.Value, "  ");
    } else if (!fieldsError.isEmpty()) {
        Out() << "Fields: not read (" << fieldsError << ")\n";
    }
    PrintPerformance(SongToJson(song));
}

}   // namespace

int CmdShow(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON array of songs.")});
    parser.addOption({QStringLiteral("all"), QStringLiteral("Every field of the table by its common name, then "
                                                            "every field of the file by the format's own name.")});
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
    const bool all = parser.isSet(QStringLiteral("all"));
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
        if (!first && !writer)
            Out() << "\n";
        first = false;
        if (!all) {
            if (writer)
                writer->Add(songs[which], cue, track);
            else
                PrintSong(songs[which]);
            continue;
        }
        // A sheet's track has only the fields of the record; a file whose own fields cannot be listed fails.
        TTagFields fields;
        QString fieldsError;
        const bool listed = cue.isEmpty() && ReadTagFields(path, fields);
        if (cue.isEmpty() && !listed) {
            fieldsError = LastWriteError().isEmpty() ? QStringLiteral("cannot read the file") : LastWriteError();
            Err() << "lyrevane show: " << path << ": " << fieldsError << "\n";
            status = esFailed;
        }
        if (writer)
            writer->AddAll(songs[which], listed ? &fields : nullptr, fieldsError, cue, track);
        else
            PrintAllFields(songs[which], listed ? &fields : nullptr, fieldsError);
    }
    writer.reset();
    Out().flush();
    Err().flush();
    return status;
}
