// lyrevane fingerprint: names the recordings each file sounds like (fpcalc and the AcoustID service).
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "online/AcoustID.h"
#include "online/OnlineSettings.h"
#include "shell/Settings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

int CmdFingerprint(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("Print one JSON array: [{\"File\", \"Recordings\": [{\"MBID\", "
                                     "\"Title\", \"Artist\", \"Score\"}], \"Error\"}].")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Audio files (at least about 3 s long)."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(
            parser, QStringLiteral("fingerprint"),
            QStringLiteral("Identify recordings by their sound: one fpcalc run per file, then an AcoustID "
                           "look-up (at most three a second). The client key is \"Online\"/\"AcoustIDKey\" "
                           "or LYREVANE_ACOUSTID_KEY. Exit status 1 when a file failed or nothing was found."),
            arguments, exit))
        return exit;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        Err() << "lyrevane fingerprint: no FILE given\nTry 'lyrevane fingerprint --help'.\n";
        Err().flush();
        return esUsage;
    }
    const TOnlineSettings settings = ReadOnlineSettings(SettingsIni());
    QString key = QProcessEnvironment::systemEnvironment().value(QStringLiteral("LYREVANE_ACOUSTID_KEY")).trimmed();
    if (key.isEmpty())
        key = settings.AcoustIDKey;
    TAcoustID acoustid(settings.AcoustIDURL, key);
    const bool json = parser.isSet(QStringLiteral("json"));
    QJsonArray out;
    for (const QString& file : files) {
        QString error;
        const bool found = acoustid.Lookup(file, &error);
        const QString why = found ? QString() : error.isEmpty() ? QStringLiteral("no recording found") : error;
        if (!found) {
            Err() << file << ": " << why << "\n";
            exit = esFailed;
        }
        if (json) {
            QJsonArray recordings;
            for (const TAcoustIDTrack& t : acoustid.Tracks)
                recordings.append(QJsonObject{{QStringLiteral("MBID"), t.MBID},
                                              {QStringLiteral("Title"), t.Title},
                                              {QStringLiteral("Artist"), t.Artist},
                                              {QStringLiteral("Score"), t.Score}});
            QJsonObject entry{{QStringLiteral("File"), file}, {QStringLiteral("Recordings"), recordings}};
            if (!why.isEmpty())
                entry.insert(QStringLiteral("Error"), why);
            out.append(entry);
        } else if (found) {
            Out() << file << "\n";
            for (const TAcoustIDTrack& t : acoustid.Tracks)
                Out() << "  " << t.MBID << "  " << t.Artist << " - " << t.Title << "  ("
                      << QString::number(t.Score, 'f', 2) << ")\n";
        }
        Out().flush();
        Err().flush();
    }
    if (json) {
        Out() << QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
        Out().flush();
    }
    return exit;
}
