// lyrevane show: every field of the song record for each file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/OrderedWork.h"

#include <QFileInfo>
#include <QJsonValue>

#include <memory>
#include <utility>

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

// One argument of the command as read.
struct TShown {
    QString Raw, Path, Cue, Error;
    int Track = 0, Which = 0;
    TSongs Songs;
    bool Listed = false;
    TTagFields Fields;
    QString FieldsError;
};

}   // namespace

int CmdShow(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON array of songs.")});
    parser.addOption({QStringLiteral("all"), QStringLiteral("Every field of the table by its common name, then "
                                                            "every field of the file by the format's own name.")});
    parser.addOption(ReadersOption());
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
    int jobs = 0;
    if (!ReadersFromOption(parser, QStringLiteral("show"), jobs))
        return esUsage;
    int status = esOk;
    std::unique_ptr<TJsonArrayWriter> writer;
    if (json)
        writer = std::make_unique<TJsonArrayWriter>();
    bool first = true;
    // Read on the workers' threads, printed here in the order of the arguments.
    const auto read = [all](TShown& s) {
        const QString path = NormalizePath(s.Raw);
        if (ParseCueTrackReference(path, s.Cue, s.Track)) {
            if (!ReadCueSongs(s.Cue, s.Songs) || s.Track > s.Songs.Count()) {
                s.Error = QStringLiteral("no track %1 in %2").arg(s.Track).arg(s.Cue);
                return;
            }
            s.Which = s.Track - 1;
        } else {
            // The readers open nothing but regular files, so a song with a size needs no look of its own at the
            // file (over a share each look is a round trip); only one without is looked at.
            TSong song = ReadFileSong(path);
            if (song.Performance.FileSize <= 0 && !QFileInfo(path).isFile()) {
                s.Error = QStringLiteral("cannot find \"%1\"").arg(path);
                return;
            }
            s.Songs.Append(std::move(song));
        }
        // A sheet's track has only the fields of the record; a file whose own fields cannot be listed fails.
        if (all && s.Cue.isEmpty()) {
            s.Listed = ReadTagFields(path, s.Fields);
            if (!s.Listed)
                s.FieldsError = LastWriteError().isEmpty() ? QStringLiteral("cannot read the file") : LastWriteError();
        }
        s.Path = path;
    };
    const auto print = [&](TShown& s) {
        if (!s.Error.isEmpty()) {
            Err() << "lyrevane show: " << s.Error << "\n";
            status = esFailed;
            return;
        }
        if (!first && !writer)
            Out() << "\n";
        first = false;
        const TSong& song = s.Songs[s.Which];
        if (!all) {
            if (writer)
                writer->Add(song, s.Cue, s.Track);
            else
                PrintSong(song);
            return;
        }
        if (s.Cue.isEmpty() && !s.Listed) {
            Err() << "lyrevane show: " << s.Path << ": " << s.FieldsError << "\n";
            status = esFailed;
        }
        if (writer)
            writer->AddAll(song, s.Listed ? &s.Fields : nullptr, s.FieldsError, s.Cue, s.Track);
        else
            PrintAllFields(song, s.Listed ? &s.Fields : nullptr, s.FieldsError);
    };
    {
        TOrderedWork<TShown> reader(jobs, read, print);
        if (parser.isSet(QStringLiteral("jobs")))
            reader.StartReaders();
        for (const QString& raw : files) {
            TShown s;
            s.Raw = raw;
            reader.Add(std::move(s));
        }
        reader.Finish();
    }
    writer.reset();
    Out().flush();
    Err().flush();
    return status;
}
