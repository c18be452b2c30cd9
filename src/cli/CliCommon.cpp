#include "cli/CliCommon.h"

#include "metadata/SongIO.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>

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

bool ParseCommandLine(QCommandLineParser& parser, const QString& command, const QString& description,
                      const QStringList& arguments, int& exit)
{
    parser.setApplicationDescription(description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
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
        Out() << parser.helpText();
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
        {QStringLiteral("FileSize"), double(p.FileSize)},
        {QStringLiteral("Duration"), p.Duration},
        {QStringLiteral("BitRateInt"), p.BitRateInt},
        {QStringLiteral("BitRate"), p.BitRate},
        {QStringLiteral("SampleRate"), p.SampleRate},
        {QStringLiteral("Channel"), p.Channel},
        {QStringLiteral("Encoder"), p.Encoder},
    };
    return QJsonObject{
        {QStringLiteral("Performance"), performance},
        {QStringLiteral("FileName"), song.FileName},
        {QStringLiteral("Track"), song.Track},
        {QStringLiteral("Title"), song.Title},
        {QStringLiteral("Artist"), song.Artist},
        {QStringLiteral("Album"), song.Album},
        {QStringLiteral("Year"), song.Year},
        {QStringLiteral("Genre"), song.Genre},
        {QStringLiteral("Comment"), song.Comment},
        {QStringLiteral("Lang"), song.Lang},
        {QStringLiteral("Composer"), song.Composer},
        {QStringLiteral("Band"), song.Band},
        {QStringLiteral("Copyright"), song.Copyright},
        {QStringLiteral("URL"), song.URL},
        {QStringLiteral("Encoder"), song.Encoder},
        {QStringLiteral("Publisher"), song.Publisher},
        {QStringLiteral("Lyrics"), song.Lyrics},
    };
}

TJsonArrayWriter::TJsonArrayWriter(QTextStream& out) : FOut(out) { FOut << "["; }

TJsonArrayWriter::~TJsonArrayWriter()
{
    FOut << (FFirst ? "]\n" : "\n]\n");
    FOut.flush();
}

void TJsonArrayWriter::Add(const QJsonObject& object)
{
    FOut << (FFirst ? "\n" : ",\n") << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    FFirst = false;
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

QJsonObject CueSongToJson(const TSong& song, const QString& cueFile, int track)
{
    QJsonObject object = SongToJson(song);
    object.insert(QStringLiteral("CueSheet"), cueFile);
    object.insert(QStringLiteral("CueTrack"), track);
    return object;
}
