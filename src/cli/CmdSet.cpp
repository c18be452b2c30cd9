// lyrevane set: changes the named fields of each file's song and writes it back.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/CueSongs.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"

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

}  // namespace

int CmdSet(const QStringList& arguments)
{
    QCommandLineParser parser;
    for (const TFieldOption& o : FieldOptions())
        parser.addOption({QString::fromLatin1(o.Name), QStringLiteral("New %1 (empty to clear).").arg(QLatin1String(o.Name)),
                          QStringLiteral("TEXT")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Audio files, or SHEET.cue#N for track N of a cue sheet."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("set"), QStringLiteral("Change tag fields of songs."), arguments, exit))
        return exit;
    const QStringList files = parser.positionalArguments();
    std::vector<std::pair<QString TSong::*, QString>> changes;
    for (const TFieldOption& o : FieldOptions())
        if (parser.isSet(QString::fromLatin1(o.Name)))
            changes.emplace_back(o.Field, parser.value(QString::fromLatin1(o.Name)));
    if (files.isEmpty() || changes.empty()) {
        Err() << "lyrevane set: " << (files.isEmpty() ? "no FILE given" : "no field to set") << "\n"
              << "Try 'lyrevane set --help'.\n";
        return esUsage;
    }
    int status = esOk;
    for (const QString& raw : files) {
        TSongs songs;
        QString cue;
        int track = 0;
        if (ParseCueTrackReference(NormalizePath(raw), cue, track)) {
            if (!ReadCueSongs(cue, songs) || track > songs.Count()) {
                Err() << raw << ": no such track in the cue sheet\n";
                status = esFailed;
                continue;
            }
        } else {
            AddFileToSongs(raw, songs);
        }
        TSong song = songs[track > 0 ? track - 1 : 0];
        for (const auto& [field, value] : changes) {
            QString text = value;
            if (field == &TSong::Lyrics) {
                text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
            }
            song.*field = text;
        }
        const bool written = cue.isEmpty() ? WriteSong(song.FileName, song) : WriteCueTrack(track - 1, song);
        if (!written) {
            Err() << (cue.isEmpty() ? song.FileName : raw) << ": " << LastWriteError() << "\n";
            status = esFailed;
        }
    }
    Err().flush();
    return status;
}
