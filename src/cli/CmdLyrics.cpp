// lyrevane lyrics: asks the sites of "lyrics.js" for each song's lyrics; prints them or writes them into the files.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "online/LyricsSearch.h"
#include "shell/Settings.h"

#include <QFileInfo>

int CmdLyrics(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("site"), QStringLiteral("Ask only the site of this name (as in lyrics.js)."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("write"),
                      QStringLiteral("Write the lyrics found into each file instead of printing them.")});
    parser.addOption({QStringLiteral("sites"),
                      QStringLiteral("The sites file (default: lyrics.js of the settings folder)."),
                      QStringLiteral("FILE")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Songs; their artist and title are looked up."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("lyrics"),
                          QStringLiteral("Find the lyrics of songs on the sites of lyrics.js, asked in order until one "
                                         "has them. Exit status 1 when a song's lyrics were not found or not written."),
                          arguments, exit))
        return exit;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        Err() << "lyrevane lyrics: no FILE given\nTry 'lyrevane lyrics --help'.\n";
        Err().flush();
        return esUsage;
    }
    const QString sitesFile = parser.isSet(QStringLiteral("sites")) ? parser.value(QStringLiteral("sites"))
                                                                    : SettingsFilePath(QStringLiteral("lyrics.js"));
    TLyricsSearch search;
    QString error;
    if (!search.LoadFromFile(sitesFile, &error) || search.ServiceCount() == 0) {
        Err() << "lyrevane lyrics: " << sitesFile << ": "
              << (error.isEmpty() ? QStringLiteral("no lyrics sites") : error) << "\n";
        Err().flush();
        return esFailed;
    }
    QVector<int> sites;
    for (int i = 0; i < search.ServiceCount(); ++i)
        if (!parser.isSet(QStringLiteral("site")) ||
            search.Service[i].Name.compare(parser.value(QStringLiteral("site")), Qt::CaseInsensitive) == 0)
            sites << i;
    if (sites.isEmpty()) {
        Err() << "lyrevane lyrics: no site named '" << parser.value(QStringLiteral("site")) << "'\n";
        Err().flush();
        return esUsage;
    }
    const bool write = parser.isSet(QStringLiteral("write"));
    for (const QString& file : files) {
        TSong song;
        if (!ReadSong(file, song)) {
            Err() << file << ": cannot read the song\n";
            exit = esFailed;
            continue;
        }
        if (song.Artist.trimmed().isEmpty() || song.Title.trimmed().isEmpty()) {
            Err() << file << ": the artist or the title is empty\n";
            exit = esFailed;
            continue;
        }
        QStringList reasons;
        bool found = false;
        for (int site : sites) {
            if (search.LyricsLookup(site, song.Artist, song.Title)) {
                found = true;
                break;
            }
            reasons << search.Service[site].Name + QStringLiteral(": ") + search.LyricsErrorMsg;
        }
        if (!found) {
            Err() << file << ": not found (" << reasons.join(QStringLiteral("; ")) << ")\n";
            exit = esFailed;
            continue;
        }
        if (write) {
            TSong changed = song;
            changed.FileName = file;
            changed.Lyrics = search.Lyrics;
            if (!WriteSong(file, changed)) {
                Err() << file << ": the lyrics could not be written"
                      << (LastWriteError().isEmpty() ? QString() : QStringLiteral(": ") + LastWriteError()) << "\n";
                exit = esFailed;
            } else {
                Out() << file << ": " << search.LyricsURL << "\n";
            }
        } else {
            Out() << "== " << file << " (" << search.LyricsURL << ")\n"
                  << QString(search.Lyrics).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
        }
        Out().flush();
        Err().flush();
    }
    return exit;
}
