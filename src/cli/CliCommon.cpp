#include "cli/CliCommon.h"

#include "metadata/CueSongs.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/OrderedWork.h"
#include "shell/CommandLineDescription.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>

QTextStream& Out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& Err()
{
    static QTextStream stream(stderr);
    return stream;
}

namespace {

// The value lists given for the next parser, by option name.
QHash<QString, QStringList> gOptionValues;
bool gRecording = false;
QJsonArray gRecorded;

}   // namespace

void SetOptionValues(const QString& option, const QStringList& values) { gOptionValues.insert(option, values); }

void SetCommandLineRecording(bool on)
{
    gRecording = on;
    gRecorded = QJsonArray();
}

const QJsonArray& RecordedCommandLines() { return gRecorded; }

QString CommandHelpText(const QCommandLineParser& parser, const QString& command)
{
    return HelpTextNamed(parser, QStringLiteral("lyrevane ") + command);
}

QCommandLineOption ReadersOption()
{
    return {QStringLiteral("jobs"),
            QStringLiteral("Files read at once (default %1, once reading waits for the disk or network; the order of "
                           "the output is the same).")
                .arg(kReadersInFlight),
            QStringLiteral("N")};
}

bool ReadersFromOption(const QCommandLineParser& parser, const QString& command, int& jobs)
{
    jobs = kReadersInFlight;
    if (!parser.isSet(QStringLiteral("jobs")))
        return true;
    bool ok = false;
    jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
    if (ok && jobs >= 1 && jobs <= 256)
        return true;
    Err() << "lyrevane " << command << ": --jobs takes a number from 1 to 256\n";
    return false;
}

bool ParseCommandLine(QCommandLineParser& parser, const QString& command, const QString& description,
                      const QStringList& arguments, int& exit)
{
    const QHash<QString, QStringList> values = std::exchange(gOptionValues, {});
    parser.setApplicationDescription(description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    if (gRecording) {
        QJsonObject record = DescribeHelpText(CommandHelpText(parser, command));
        record.insert(QStringLiteral("Command"), command);
        QJsonArray options = record.value(QStringLiteral("Options")).toArray();
        for (QJsonValueRef o : options) {
            QJsonObject option = o.toObject();
            for (const QJsonValue name : option.value(QStringLiteral("Names")).toArray())
                if (values.contains(name.toString()))
                    option.insert(QStringLiteral("Values"), QJsonArray::fromStringList(values.value(name.toString())));
            o = option;
        }
        record.insert(QStringLiteral("Options"), options);
        gRecorded.append(record);
        exit = esOk;
        return false;
    }
    QStringList full = arguments;
    full.prepend(QStringLiteral("lyrevane ") + command);
    if (!parser.parse(full)) {
        Err() << "lyrevane " << command << ": " << parser.errorText() << "\n"
              << "Try 'lyrevane " << command << " --help'.\n";
        Err().flush();
        exit = esUsage;
        return false;
    }
    if (parser.isSet(help)) {
        Out() << CommandHelpText(parser, command);
        Out().flush();
        exit = esOk;
        return false;
    }
    return true;
}

QJsonObject SongToJson(const TSong& song)
{
    const TSongPerformance& p = song.Performance;
    QJsonObject performance{
        {QStringLiteral("FileSize"), double(p.FileSize)}, {QStringLiteral("Duration"), p.Duration},
        {QStringLiteral("BitRateInt"), p.BitRateInt},     {QStringLiteral("BitRate"), p.BitRate},
        {QStringLiteral("SampleRate"), p.SampleRate},     {QStringLiteral("Channel"), p.Channel},
        {QStringLiteral("Encoder"), p.Encoder},
    };
    QJsonObject object{
        {QStringLiteral("Performance"), performance},  {QStringLiteral("FileName"), song.FileName},
        {QStringLiteral("Track"), song.Track},         {QStringLiteral("Title"), song.Title},
        {QStringLiteral("Artist"), song.Artist},       {QStringLiteral("Album"), song.Album},
        {QStringLiteral("Year"), song.Year},           {QStringLiteral("Genre"), song.Genre},
        {QStringLiteral("Comment"), song.Comment},     {QStringLiteral("Lang"), song.Lang},
        {QStringLiteral("Composer"), song.Composer},   {QStringLiteral("Band"), song.Band},
        {QStringLiteral("Copyright"), song.Copyright}, {QStringLiteral("URL"), song.URL},
        {QStringLiteral("Encoder"), song.Encoder},     {QStringLiteral("Publisher"), song.Publisher},
        {QStringLiteral("Lyrics"), song.Lyrics},
    };
    for (const TSongFieldInfo* f : LaterFieldRows())
        object.insert(QLatin1String(f->Name), song.*f->Member);
    return object;
}

const std::vector<const TSongFieldInfo*>& LaterFieldRows()
{
    static const std::vector<const TSongFieldInfo*> rows = [] {
        std::vector<const TSongFieldInfo*> result;
        for (QString TSong::*member : LaterSongFields())
            result.push_back(FindSongField(member));
        return result;
    }();
    return rows;
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Room an ASCII text needs as a JSON string: an escaped control character is the longest, six bytes.
qsizetype AsciiJsonRoom(const QString& text) { return 2 + 6 * text.size(); }

// Writes ASCII Text as a JSON string at P, which has AsciiJsonRoom bytes; returns the end.
char* WriteAsciiJson(char* p, const QString& text)
{
    *p++ = '"';
    for (const QChar q : text) {
        const char c = char(q.unicode());
        if (c >= 0x20 && c != '"' && c != '\\') {
            *p++ = c;
            continue;
        }
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHexDigits[c >> 4];
            *p++ = kHexDigits[c & 0xf];
        }
    }
    *p++ = '"';
    return p;
}

void AppendJsonBytes(QByteArray& out, const char* p, qsizetype n)
{
    out += '"';
    qsizetype run = 0;   // start of the characters that need no escape
    for (qsizetype i = 0; i < n; ++i) {
        const uchar u = uchar(p[i]);
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        out.append(p + run, i - run);
        run = i + 1;
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        }
        }
    }
    out.append(p + run, n - run);
    out += '"';
}

// Most tag text is ASCII: it is escaped straight into the output, without a UTF-8 copy of its own.
void AppendJsonString(QByteArray& out, const QString& text)
{
    if (IsAscii(text)) {
        const qsizetype start = out.size();
        out.resize(start + AsciiJsonRoom(text));
        out.resize(WriteAsciiJson(out.data() + start, text) - out.constData());
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    AppendJsonBytes(out, utf8.constData(), utf8.size());
}

void AppendField(QByteArray& out, const char* name, const QString& value)
{
    out += '"';
    out += name;
    out += "\":";
    AppendJsonString(out, value);
    out += ',';
}

}   // namespace

TJsonArrayWriter::TJsonArrayWriter()
{
    Out().flush();
    FBuffer.reserve(1 << 16);
    FBuffer += '[';
}

TJsonArrayWriter::~TJsonArrayWriter()
{
    FBuffer += FFirst ? "]\n" : "\n]\n";
    Flush();
    std::fflush(stdout);
}

void TJsonArrayWriter::Flush()
{
    std::fwrite(FBuffer.constData(), 1, size_t(FBuffer.size()), stdout);
    FBuffer.clear();
}

void TJsonArrayWriter::Separate()
{
    FBuffer += FFirst ? "\n" : ",\n";
    FFirst = false;
}

void TJsonArrayWriter::FlushWhenFull()
{
    if (FBuffer.size() > (1 << 16) - 4096)
        Flush();
}

void TJsonArrayWriter::Add(const TSong& song, const QString& cueFile, int cueTrack)
{
    Separate();
    AppendSong(FBuffer, song, cueFile, cueTrack);
    FlushWhenFull();
}

void TJsonArrayWriter::AddObject(const QByteArray& object)
{
    Separate();
    FBuffer += object;
    FlushWhenFull();
}

void TJsonArrayWriter::AppendSong(QByteArray& out, const TSong& song, const QString& cueFile, int cueTrack)
{
    out += '{';
    AppendField(out, "FileName", song.FileName);
    AppendField(out, "Track", song.Track);
    AppendField(out, "Title", song.Title);
    AppendField(out, "Artist", song.Artist);
    AppendField(out, "Album", song.Album);
    AppendField(out, "Year", song.Year);
    AppendField(out, "Genre", song.Genre);
    AppendField(out, "Comment", song.Comment);
    AppendField(out, "Lang", song.Lang);
    AppendField(out, "Composer", song.Composer);
    AppendField(out, "Band", song.Band);
    AppendField(out, "Copyright", song.Copyright);
    AppendField(out, "URL", song.URL);
    AppendField(out, "Encoder", song.Encoder);
    AppendField(out, "Publisher", song.Publisher);
    AppendField(out, "Lyrics", song.Lyrics);
    for (const TSongFieldInfo* f : LaterFieldRows())
        AppendField(out, f->Name, song.*f->Member);
    AppendCueAndPerformance(out, song, cueFile, cueTrack);
}

void TJsonArrayWriter::AddAll(const TSong& song, const TTagFields* fields, const QString& fieldsError,
                              const QString& cueFile, int cueTrack)
{
    Separate();
    FBuffer += '{';
    AppendField(FBuffer, "FileName", song.FileName);
    FBuffer += "\"Common\":{";
    for (const TSongFieldInfo& f : SongFieldTable())
        AppendField(FBuffer, f.Name, song.*f.Member);
    FBuffer.chop(1);
    FBuffer += "},";
    if (fields) {
        FBuffer += "\"Fields\":[";
        for (const TTagField& field : *fields) {
            FBuffer += '{';
            AppendField(FBuffer, "Name", field.Name);
            AppendField(FBuffer, "Value", field.Value);
            FBuffer.chop(1);
            FBuffer += "},";
        }
        if (!fields->empty())
            FBuffer.chop(1);
        FBuffer += "],";
    } else if (!fieldsError.isEmpty()) {
        AppendField(FBuffer, "FieldsError", fieldsError);
    }
    AppendCueAndPerformance(FBuffer, song, cueFile, cueTrack);
    FlushWhenFull();
}

void TJsonArrayWriter::AppendCueAndPerformance(QByteArray& out, const TSong& song, const QString& cueFile, int cueTrack)
{
    if (!cueFile.isEmpty()) {
        AppendField(out, "CueSheet", cueFile);
        out += "\"CueTrack\":" + QByteArray::number(cueTrack) + ',';
    }
    const TSongPerformance& p = song.Performance;
    out += "\"Performance\":{\"FileSize\":";
    out += QByteArray::number(p.FileSize);
    out += ",\"Duration\":";
    out += QByteArray::number(p.Duration, 'g', QLocale::FloatingPointShortest);
    out += ",\"BitRateInt\":";
    out += QByteArray::number(p.BitRateInt);
    out += ',';
    AppendField(out, "BitRate", p.BitRate);
    AppendField(out, "SampleRate", p.SampleRate);
    AppendField(out, "Channel", p.Channel);
    AppendField(out, "Encoder", p.Encoder);
    out.chop(1);
    out += "}}";
}

QString FormatDuration(double seconds)
{
    const long long total = std::llround(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

bool ParseCueTrackReference(const QString& argument, QString& cueFile, int& track)
{
    const qsizetype hash = argument.lastIndexOf(QLatin1Char('#'));
    if (hash < 0 || QFileInfo::exists(argument))
        return false;
    bool ok = false;
    const int n = argument.mid(hash + 1).toInt(&ok);
    if (!ok || n < 1 || !IsCueFile(argument.left(hash)))
        return false;
    cueFile = argument.left(hash);
    track = n;
    return true;
}

std::vector<TSongArgument> ExpandSongArguments(const QStringList& arguments)
{
    std::vector<TSongArgument> songs;
    for (const QString& raw : arguments) {
        TSongArgument item;
        item.Argument = raw;
        const QString path = NormalizePath(raw);
        QString cue;
        int track = 0;
        const bool one = ParseCueTrackReference(path, cue, track);
        if (!one && !(IsCueFile(path) && QFileInfo(path).isFile())) {
            item.Path = path;
            if (!QFileInfo(path).isFile())
                item.Error = QStringLiteral("no such file");
            songs.push_back(item);
            continue;
        }
        item.Path = one ? cue : path;
        TSongs tracks;
        if (!QFileInfo(item.Path).isFile() || !ReadCueSongs(item.Path, tracks)) {
            item.Error = QFileInfo(item.Path).isFile() ? QStringLiteral("the cue sheet could not be read")
                                                       : QStringLiteral("no such file");
            songs.push_back(item);
            continue;
        }
        if (tracks.IsEmpty() || (one && track > tracks.Count())) {
            item.CueTrack = track;
            item.Error = one ? QStringLiteral("no such track in the cue sheet")
                             : QStringLiteral("the cue sheet has no tracks");
            songs.push_back(item);
            continue;
        }
        const TCueSheet& sheet = SharedCueSheet();
        for (int i = one ? track - 1 : 0; i < (one ? track : tracks.Count()); ++i) {
            TSongArgument t = item;
            t.CueTrack = i + 1;
            t.Song = tracks[i];
            if (!CueTrackCut(sheet, i, t.CueStart, t.CueEnd, t.CueCut)) {
                t.AudioError = QStringLiteral("the track has no usable INDEX 01 in the cue sheet");
            } else {
                if (!QFileInfo(t.Song.FileName).isFile())
                    t.AudioError = QStringLiteral("no such audio file: ") + t.Song.FileName;
            }
            songs.push_back(t);
        }
    }
    return songs;
}

namespace {

// The same for every name of one file: the file itself.
QString FileKey(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return path;
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

}   // namespace

std::vector<bool> WrittenInTurn(const QStringList& names, int threads, bool lookUp)
{
    std::vector<bool> inTurn(static_cast<size_t>(names.size()), false);
    std::vector<QString> paths(static_cast<size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        paths[size_t(i)] = NormalizePath(names[i]);
    std::vector<QString> keys(paths.size());
    if (lookUp)
        ForEachAtOnce(paths.size(), size_t(std::max(threads, 1)), [&](size_t i) { keys[i] = FileKey(paths[i]); });
    else
        keys = paths;
    QHash<QString, int> uses;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& path = paths[size_t(i)];
        QString cue;
        int track = 0;
        const TSongFormat* format = FindSongFormat(path);
        inTurn[size_t(i)] = ParseCueTrackReference(path, cue, track) || !format || !format->Concurrent;
        ++uses[keys[size_t(i)]];
    }
    for (size_t i = 0; i < keys.size(); ++i)
        if (uses.value(keys[i]) > 1)
            inTurn[i] = true;
    return inTurn;
}

bool TFileClaims::Claim(size_t item, const QString& realPath, const struct stat& status)
{
    const std::lock_guard<std::mutex> guard(FLock);
    const auto inode = std::make_pair(status.st_dev, status.st_ino);
    const auto byPath = FPaths.constFind(realPath);
    const auto byInode = FInodes.find(inode);
    if ((byPath != FPaths.cend() && *byPath != item) || (byInode != FInodes.end() && byInode->second != item))
        return false;
    FPaths.insert(realPath, item);
    FInodes.emplace(inode, item);
    return true;
}

namespace {

std::atomic<int> gStopSignal{0};

extern "C" void OnStopSignal(int signal) { gStopSignal = signal; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPreviousActions[std::size(kStopSignals)];

}   // namespace

TStopSignals::TStopSignals()
{
    gStopSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &gPreviousActions[i]);
}

TStopSignals::~TStopSignals()
{
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &gPreviousActions[i], nullptr);
}

bool TStopSignals::Stopped() { return gStopSignal.load() != 0; }

int TStopSignals::Signal() { return gStopSignal.load(); }
