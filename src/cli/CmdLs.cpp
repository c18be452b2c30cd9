// lyrevane ls: one row per song of files, folders and cue sheets.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/OrderedWork.h"
#include "platform/StringFileList.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using TSongSink = std::function<void(const TSong&)>;
using TFileSink = std::function<void(const QString&)>;

struct TRead {
    QString Path;
    TSong Song;
    QByteArray Json;   // the song's object, made by the thread that read it (the song is then dropped there)
};

// Subfolders first, depth first in sorted order, then the folder's own audio files: the order of the
// folder view with "Искать в подпапках" down. Each folder is read once; RealPath: Folder is its own real path.
void ListFolder(const QString& folder, bool recursive, const TFileSink& sink, QStringList& unreadable,
                bool realPath = false)
{
    static const QString audioMask = AudioFileMask();
    const TFolderContents contents =
        ReadFolderContents(folder, audioMask, recursive ? QStringLiteral("*") : QString(), realPath);
    if (!contents.Readable) {
        unreadable << QStringLiteral("%1 (%2)").arg(folder, contents.Error);
        return;
    }
    const QString prefix = contents.Directory.endsWith(QLatin1Char('/')) ? contents.Directory
                                                                         : contents.Directory + QLatin1Char('/');
    for (qsizetype i = 0; i < contents.Folders.size(); ++i)
        if (!contents.FolderIsLink[i])   // a link back up would never end
            ListFolder(prefix + contents.Folders[i], true, sink, unreadable, true);
    for (const QString& name : contents.Files)
        sink(prefix + name);
}

// Only the cells shown are kept until the column widths are known, not whole songs.
// Name is the file, or "sheet.cue#N" for a cue track.
QStringList TableRow(const QString& name, const TSong& s)
{
    return {name, s.Track, s.Disc, s.Title, s.Artist, s.Album, s.Year, s.Genre, FormatDuration(s.Performance.Duration)};
}

constexpr int kDiscColumn = 2;

// The disc column is shown only when a song has a disc number.
void PrintTable(QList<QStringList> rows)
{
    QStringList headers = {QStringLiteral("File"),  QStringLiteral("Track"),  QStringLiteral("Disc"),
                           QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"),
                           QStringLiteral("Year"),  QStringLiteral("Genre"),  QStringLiteral("Time")};
    if (std::none_of(rows.begin(), rows.end(), [](const QStringList& r) { return !r[kDiscColumn].isEmpty(); })) {
        headers.removeAt(kDiscColumn);
        for (QStringList& r : rows)
            r.removeAt(kDiscColumn);
    }
    QList<int> widths;
    for (const QString& h : headers)
        widths << int(h.size());
    for (const QStringList& r : rows)
        for (int i = 0; i < r.size(); ++i)
            widths[i] = qMin(40, qMax(widths[i], int(r[i].size())));
    const auto printRow = [&](const QStringList& r) {
        QString line;
        for (int i = 0; i < r.size(); ++i) {
            QString cell = r[i];
            cell.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            if (cell.size() > widths[i])
                cell = cell.left(widths[i] - 1) + QChar(0x2026);
            line += i + 1 < r.size() ? cell.leftJustified(widths[i] + 2) : cell;
        }
        Out() << line << "\n";
    };
    printRow(headers);
    for (const QStringList& r : rows)
        printRow(r);
}

}   // namespace

int CmdLs(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({{QStringLiteral("r"), QStringLiteral("recursive")}, QStringLiteral("List subfolders too.")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON array of songs.")});
    parser.addOption(ReadersOption());
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Audio files, folders or cue sheets."),
                                 QStringLiteral("PATH..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("ls"),
                          QStringLiteral("List the songs of files, folders and cue sheets."), arguments, exit))
        return exit;
    const QStringList paths = parser.positionalArguments();
    if (paths.isEmpty()) {
        Err() << "lyrevane ls: no PATH given\n";
        return esUsage;
    }
    const bool recursive = parser.isSet(QStringLiteral("recursive"));
    const bool json = parser.isSet(QStringLiteral("json"));
    int jobs = 0;
    if (!ReadersFromOption(parser, QStringLiteral("ls"), jobs))
        return esUsage;

    std::unique_ptr<TJsonArrayWriter> writer;
    QList<QStringList> tableRows;
    if (json)
        writer = std::make_unique<TJsonArrayWriter>();
    const TSongSink sink = [&](const TSong& song) {
        if (writer)
            writer->Add(song);
        else
            tableRows << TableRow(FileNameOnly(song.FileName), song);
    };
    const auto cueSink = [&](const TSong& song, const QString& cue, int track) {
        if (writer)
            writer->Add(song, cue, track);
        else
            tableRows << TableRow(QStringLiteral("%1#%2").arg(FileNameOnly(cue)).arg(track), song);
    };

    // Memory is given back by the thread that took it: freeing another thread's would wait for its allocator.
    TOrderedWork<TRead> reader(
        jobs,
        [json](TRead& r) {
            r.Song = ReadFileSong(r.Path);
            if (json) {
                TJsonArrayWriter::AppendSong(r.Json, r.Song);
                r.Song = TSong();
            }
        },
        [&](TRead& r) { writer ? writer->AddObject(r.Json) : sink(r.Song); });
    if (parser.isSet(QStringLiteral("jobs")))
        reader.StartReaders();
    else
        reader.UseSecondThread();
    const TFileSink fileSink = [&](const QString& file) { reader.Add({file, {}, {}}); };
    int status = esOk;
    QStringList unreadable;
    for (const QString& raw : paths) {
        const QString path = NormalizePath(raw);
        const QFileInfo info(path);
        if (IsCueFile(path)) {
            reader.Finish();
            TSongs songs;
            if (!ReadCueSongs(path, songs)) {
                Err() << "lyrevane ls: cannot read the cue sheet " << path << "\n";
                status = esFailed;
            }
            for (int i = 0; i < songs.Count(); ++i)
                cueSink(songs[i], path, i + 1);
        } else if (info.isDir()) {
            ListFolder(path, recursive, fileSink, unreadable);
        } else if (info.isFile()) {
            reader.Add({path, {}, {}});
        } else {
            reader.Finish();
            Err() << "lyrevane ls: cannot find \"" << path << "\"\n";
            status = esFailed;
        }
    }
    reader.Finish();
    writer.reset();
    if (!json)
        PrintTable(std::move(tableRows));
    Out().flush();
    if (!unreadable.isEmpty()) {
        Err() << "lyrevane ls: could not open:\n";
        for (const QString& u : unreadable)
            Err() << "  " << u << "\n";
        status = esFailed;
    }
    Err().flush();
    return status;
}
