// lyrevane set: changes the named fields of each file's song and writes it back.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/CueSongs.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TFieldOption {
    const char* Name;
    QString TSong::*Field;
};

const std::vector<TFieldOption>& FieldOptions()
{
    static const std::vector<TFieldOption> options = {
        {"track", &TSong::Track},         {"title", &TSong::Title},       {"artist", &TSong::Artist},
        {"album", &TSong::Album},         {"year", &TSong::Year},         {"genre", &TSong::Genre},
        {"comment", &TSong::Comment},     {"composer", &TSong::Composer}, {"band", &TSong::Band},
        {"copyright", &TSong::Copyright}, {"url", &TSong::URL},           {"encoder", &TSong::Encoder},
        {"publisher", &TSong::Publisher}, {"lyrics", &TSong::Lyrics},
    };
    return options;
}

const char* OptionName(QString TSong::*field)
{
    for (const TFieldOption& o : FieldOptions())
        if (o.Field == field)
            return o.Name;
    return "";
}

using TChanges = std::vector<std::pair<QString TSong::*, QString>>;

constexpr qsizetype kWriters = 4;

// Reads the song, changes the fields and writes it back; the error line, or empty.
QString SetFields(const QString& raw, const TChanges& changes)
{
    TSongs songs;
    QString cue;
    int track = 0;
    if (ParseCueTrackReference(NormalizePath(raw), cue, track)) {
        if (!ReadCueSongs(cue, songs) || track > songs.Count())
            return raw + QStringLiteral(": no such track in the cue sheet");
    } else {
        AddFileToSongs(raw, songs);
    }
    TSong song = songs[track > 0 ? track - 1 : 0];
    const TSong before = song;
    // A field the format has no place for is never reported as set: the others are written, and the file
    // still gets a failure line naming what was not.
    QStringList notStored;
    bool toWrite = false;
    for (const auto& [field, value] : changes) {
        QString text = value;
        if (field == &TSong::Lyrics) {
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        }
        if (!SongFieldStored(song.FileName, field, !cue.isEmpty())) {
            if (text != before.*field)
                notStored << QStringLiteral("--") + QString::fromLatin1(OptionName(field));
            continue;
        }
        song.*field = text;
        toWrite = true;
    }
    const QString name = cue.isEmpty() ? song.FileName : raw;
    if (toWrite && !(cue.isEmpty() ? WriteSong(song.FileName, song) : WriteCueTrack(track - 1, song)))
        return name + QStringLiteral(": ") + LastWriteError();
    if (!notStored.isEmpty())
        return name + QStringLiteral(": not stored, this format has no place for ") +
               notStored.join(QStringLiteral(", ")) +
               (toWrite ? QStringLiteral(" (the other fields were written)") : QString());
    return QString();
}

}   // namespace

int CmdSet(const QStringList& arguments)
{
    QCommandLineParser parser;
    for (const TFieldOption& o : FieldOptions())
        parser.addOption({QString::fromLatin1(o.Name),
                          QStringLiteral("New %1 (empty to clear).").arg(QLatin1String(o.Name)),
                          QStringLiteral("TEXT")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, or SHEET.cue#N for track N of a cue sheet."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("set"), QStringLiteral("Change tag fields of songs."), arguments,
                          exit))
        return exit;
    const QStringList files = parser.positionalArguments();
    TChanges changes;
    for (const TFieldOption& o : FieldOptions())
        if (parser.isSet(QString::fromLatin1(o.Name)))
            changes.emplace_back(o.Field, parser.value(QString::fromLatin1(o.Name)));
    if (files.isEmpty() || changes.empty()) {
        Err() << "lyrevane set: " << (files.isEmpty() ? "no FILE given" : "no field to set") << "\n"
              << "Try 'lyrevane set --help'.\n";
        return esUsage;
    }
    // Files are written several at a time: a write that grows a tag waits for the disk to take the new file
    // before it replaces the old one, and those waits overlap. What WrittenInTurn names is written
    // afterwards, one after another in the order given.
    const qsizetype count = files.size();
    const std::vector<bool> serial = WrittenInTurn(files);
    std::vector<QString> errors(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i; (i = next++) < count;)
            if (!serial[size_t(i)])
                errors[size_t(i)] = SetFields(files[i], changes);
    };
    const int threads = int(std::min<qsizetype>(kWriters, count));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    for (qsizetype i = 0; i < count; ++i)
        if (serial[size_t(i)])
            errors[size_t(i)] = SetFields(files[i], changes);

    int status = esOk;
    for (const QString& error : errors)
        if (!error.isEmpty()) {
            Err() << error << "\n";
            status = esFailed;
        }
    Err().flush();
    return status;
}
