// lyrevane set: changes the named fields of each file's song and writes it back.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/CueSongs.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/OrderedWork.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

struct TChange {
    QString TSong::*Field;
    QString Value;
    QString Option;   // as the failure line names it: "--band" when given under that name
};
using TChanges = std::vector<TChange>;

// Flushes made at the same time are merged by the disk (and a journal's commit), so a growing edit's flush
// costs less the more files are in flight: 300 growing edits on btrfs took 3-4 times as long with 4 writers.
// On a share every call of an edit also waits for a round trip (an edit makes about twenty), and the share
// answers many at once: there twice as many.
constexpr qsizetype kWriters = 32;
constexpr qsizetype kShareWriters = 64;
// The writers beyond kWriters start an edit only while the process holds less than this: an edit holds its tag
// a few times over (read, kept for the checks, written), so with covers of 1 MB 64 edits held 400 MB.
constexpr qint64 kShareWritersMemory = qint64(256) << 20;

// Resident bytes of this process (no file-system call: /proc is local).
qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    const QList<QByteArray> fields = statm.read(128).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Lets up to Always edits run at once, and more only while the process's memory stays under Budget.
class TWritersGate {
public:
    TWritersGate(size_t always, qint64 budget) : FAlways(always), FBudget(budget) {}
    void Enter()
    {
        std::unique_lock<std::mutex> guard(FLock);
        FWake.wait(guard, [&] { return FRunning < FAlways || ResidentBytes() < FBudget; });
        ++FRunning;
    }
    void Leave()
    {
        {
            const std::lock_guard<std::mutex> guard(FLock);
            --FRunning;
        }
        FWake.notify_one();
    }

private:
    const size_t FAlways;
    const qint64 FBudget;
    std::mutex FLock;
    std::condition_variable FWake;
    size_t FRunning = 0;
};

// The total a "N/M" value of a number field also sets.
QString TSong::*TotalOf(QString TSong::*number)
{
    if (number == &TSong::Track)
        return &TSong::TrackTotal;
    if (number == &TSong::Disc)
        return &TSong::DiscTotal;
    return nullptr;
}

// Reads the song, changes the fields, writes it back and then applies the raw edits; the error lines, or empty.
// With Claims, a file another item of the batch reached first is left alone and Deferred set.
QString SetFields(const QString& raw, const TChanges& changes, const TTagFieldEdits& rawEdits,
                  TFileClaims* claims = nullptr, size_t item = 0, bool* deferred = nullptr)
{
    TSongs songs;
    QString cue;
    int track = 0;
    const QString path = NormalizePath(raw);
    // The song is read through the edit that writes it back: on a share every open, lock and read of the file
    // is a round trip. Where the edit cannot open the file, the song is read as usual and the write says why.
    TFileEdit edit(path);
    const TFileEditShare share(edit);
    if (ParseCueTrackReference(path, cue, track)) {
        if (!ReadCueSongs(cue, songs) || track > songs.Count())
            return raw + QStringLiteral(": no such track in the cue sheet");
    } else {
        if (const TSongFormat* format = FindSongFormat(path); format && format->Write) {
            if (claims)
                edit.SetAdmission([&](const QString& real, const struct stat& status) {
                    return claims->Claim(item, real, status);
                });
            if (!edit.Open() && edit.Refused()) {
                *deferred = true;
                return {};
            }
        }
        AddFileToSongs(raw, songs);
    }
    TSong song = songs[track > 0 ? track - 1 : 0];
    // A field the format has no place for is never reported as set: the others are written, and the file
    // still gets a failure line naming what was not.
    QStringList notStored;
    bool toWrite = false;
    const auto change = [&](TSong& s) {
        for (const auto& [field, value, option] : changes) {
            if (!SongFieldStored(s.FileName, field, !cue.isEmpty())) {
                if (value != s.*field && !notStored.contains(option))
                    notStored << option;
                continue;
            }
            s.*field = value;
            toWrite = true;
        }
    };
    change(song);
    const QString name = cue.isEmpty() ? song.FileName : raw;
    if (toWrite && !(cue.isEmpty() ? WriteSongChange(song.FileName, song, change) : WriteCueTrack(track - 1, song)))
        return name + QStringLiteral(": ") + LastWriteError();
    const QString othersWritten = toWrite ? QStringLiteral(" (the other fields were written)") : QString();
    QStringList lines;
    if (!notStored.isEmpty())
        lines << name + QStringLiteral(": not stored, this format has no place for ") +
                     notStored.join(QStringLiteral(", ")) + othersWritten;
    // The raw edit is a second edit of the file, after the song's: what it names wins over the options.
    if (!rawEdits.empty()) {
        if (!cue.isEmpty())
            lines << name +
                         QStringLiteral(": a cue sheet track has no raw fields; --field and --remove-field "
                                        "were not applied") +
                         othersWritten;
        else if (!WriteTagFields(song.FileName, rawEdits))
            lines << name + QStringLiteral(": ") + LastWriteError() + othersWritten;
    }
    return lines.join(QLatin1Char('\n'));
}

// --field NAME=VALUE (several of one name: several values, in order; an empty value alone removes the field)
// and --remove-field NAME as edits; false with Error on a malformed or contradictory request.
bool RawEdits(const QStringList& assignments, const QStringList& removals, TTagFieldEdits& edits, QString& error)
{
    const auto find = [&](const QString& name) {
        return std::find_if(edits.begin(), edits.end(), [&](const TTagFieldEdit& e) { return e.Name == name; });
    };
    for (const QString& a : assignments) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            error = QStringLiteral("--field takes NAME=VALUE, not \"%1\"").arg(a);
            return false;
        }
        const QString name = a.left(eq);
        auto it = find(name);
        if (it == edits.end())
            it = edits.insert(edits.end(), TTagFieldEdit{name, {}});
        if (eq + 1 < a.size())
            it->Values << a.mid(eq + 1);
    }
    for (const QString& name : removals) {
        if (name.isEmpty()) {
            error = QStringLiteral("--remove-field takes a NAME");
            return false;
        }
        const auto it = find(name);
        if (it != edits.end() && !it->Values.isEmpty()) {
            error = QStringLiteral("%1 is both given a value and removed").arg(name);
            return false;
        }
        if (it == edits.end())
            edits.push_back(TTagFieldEdit{name, {}});
    }
    return true;
}

}   // namespace

int CmdSet(const QStringList& arguments)
{
    QCommandLineParser parser;
    const auto optionNames = [](const TSongFieldInfo& f) {
        QStringList names = {QString::fromLatin1(f.Name)};
        if (f.Member == &TSong::Band)
            names << QStringLiteral("band");   // its older name
        return names;
    };
    for (const TSongFieldInfo& f : SongFieldTable()) {
        QString help = QStringLiteral("New %1 (empty to clear).").arg(QLatin1String(f.Name));
        if (TotalOf(f.Member))
            help = QStringLiteral("New %1, or N/M to set the total too (empty to clear).").arg(QLatin1String(f.Name));
        else if (f.Member == &TSong::Compilation)
            help = QStringLiteral("1 for a compilation, 0 or empty for none.");
        parser.addOption({optionNames(f), help, QStringLiteral("TEXT")});
    }
    parser.addOption({QStringLiteral("field"),
                      QStringLiteral("Raw field by the format's own name; repeat a NAME for several values, "
                                     "an empty VALUE removes it."),
                      QStringLiteral("NAME=VALUE")});
    parser.addOption({QStringLiteral("remove-field"), QStringLiteral("Remove a raw field (repeatable)."),
                      QStringLiteral("NAME")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, or SHEET.cue#N for track N of a cue sheet."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("set"), QStringLiteral("Change tag fields of songs."), arguments,
                          exit))
        return exit;
    const auto usage = [](const QString& why) {
        Err() << "lyrevane set: " << why << "\nTry 'lyrevane set --help'.\n";
        Err().flush();
        return int(esUsage);
    };
    const QStringList files = parser.positionalArguments();
    // In the table's order, so that an explicit --tracktotal or --disctotal comes after the total of a "N/M".
    TChanges changes;
    for (const TSongFieldInfo& f : SongFieldTable()) {
        const QString option = QString::fromLatin1(f.Name);
        if (!parser.isSet(option))
            continue;
        QString value = parser.value(option);
        QString given = QStringLiteral("--") + option;
        if (f.Member == &TSong::Band && parser.optionNames().contains(QLatin1String("band")) &&
            !parser.optionNames().contains(option))
            given = QStringLiteral("--band");
        if (QString TSong::*total = TotalOf(f.Member)) {
            QString number, totalValue;
            SplitNumberAndTotal(value, number, totalValue);
            changes.push_back({f.Member, number, given});
            if (value.contains(QLatin1Char('/')))
                changes.push_back({total, totalValue,
                                   QStringLiteral("--") + QLatin1String(FindSongField(total)->Name)});
            continue;
        }
        if (f.Member == &TSong::Compilation) {
            if (value != QLatin1String("1") && value != QLatin1String("0") && !value.isEmpty())
                return usage(QStringLiteral("--compilation takes 1 or 0"));
            if (value == QLatin1String("0"))
                value.clear();
        }
        // Once here rather than per file: 20 KB of lyrics took a tenth of a growing batch's processor time.
        if (f.Member == &TSong::Lyrics) {
            value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            value.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        }
        changes.push_back({f.Member, value, given});
    }
    TTagFieldEdits rawEdits;
    QString rawError;
    if (!RawEdits(parser.values(QStringLiteral("field")), parser.values(QStringLiteral("remove-field")), rawEdits,
                  rawError))
        return usage(rawError);
    if (files.isEmpty() || (changes.empty() && rawEdits.empty()))
        return usage(files.isEmpty() ? QStringLiteral("no FILE given") : QStringLiteral("no field to set"));
    // Files are written several at a time: a write that grows a tag waits for the disk to take the new file
    // before it replaces the old one, and those waits overlap. What WrittenInTurn names is written
    // afterwards, one after another in the order given.
    // Two names of one file are told apart by what each edit learns when it opens its file, instead of a look-up
    // of every name first (on a share a round trip per folder of each).
    const qsizetype count = files.size();
    std::vector<bool> serial = WrittenInTurn(files, 1, false);
    std::vector<QString> errors(static_cast<size_t>(count));
    std::vector<char> deferred(static_cast<size_t>(count), 0);
    TFileClaims claims;
    const qsizetype writers = OnNetworkFileSystem(NormalizePath(files.first())) ? kShareWriters : kWriters;
    TWritersGate gate(size_t(kWriters), kShareWritersMemory);
    ForEachAtOnce(size_t(count), size_t(writers), [&](size_t i) {
        bool later = false;
        if (!serial[i]) {
            gate.Enter();
            errors[i] = SetFields(files[qsizetype(i)], changes, rawEdits, &claims, i, &later);
            gate.Leave();
        }
        deferred[i] = later ? 1 : 0;
    });
    for (qsizetype i = 0; i < count; ++i)
        if (serial[size_t(i)] || deferred[size_t(i)])
            errors[size_t(i)] = SetFields(files[i], changes, rawEdits);

    int status = esOk;
    for (const QString& error : errors)
        if (!error.isEmpty()) {
            Err() << error << "\n";
            status = esFailed;
        }
    Err().flush();
    return status;
}
