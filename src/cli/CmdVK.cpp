// lyrevane vk: the tracks of a VK account listed and downloaded, and the login that gets the token.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "online/Keyring.h"
#include "platform/FileUtils.h"
#include "shell/Settings.h"
#include "vk/VKAudio.h"
#include "vk/VKAuthorize.h"
#include "vk/VKSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <optional>
#include <cstdio>
#include <memory>

namespace {

const QString kCommand = QStringLiteral("vk");

int Usage(const QString& sub, const QString& message)
{
    Err() << "lyrevane vk" << (sub.isEmpty() ? QString() : QLatin1Char(' ') + sub) << ": " << message << "\n"
          << "Try 'lyrevane vk " << (sub.isEmpty() ? QString() : sub + QLatin1Char(' ')) << "--help'.\n";
    Err().flush();
    return esUsage;
}

int Failed(const QString& message)
{
    Err() << "lyrevane vk: " << message << "\n";
    Err().flush();
    return esFailed;
}

void PrintSecretsNotice()
{
    const QString notice = TakeSecretsNotice();
    if (!notice.isEmpty())
        Err() << notice << "\n";
}

// The token: the environment (for scripts), else the keyring.
QString Token()
{
    QString fromEnvironment =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("LYREVANE_VK_TOKEN")).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString token = ReadVKToken(SettingsIni());
    PrintSecretsNotice();
    return token;
}

// What a failed VK call tells the user.
QString Explain(const EVKError& e)
{
    if (const auto* vk = dynamic_cast<const EVKException*>(&e)) {
        if (vk->ErrorCode() == kVKErrorAuthorization)
            return QStringLiteral("the access token is no longer valid: run 'lyrevane vk login' (VK: %1)")
                .arg(vk->Message());
        if (VKAudioClosed(*vk))
            return QStringLiteral("VK has closed its audio methods to this application (error 3: %1)")
                .arg(vk->Message());
        return QStringLiteral("VK error %1: %2").arg(vk->ErrorCode()).arg(vk->Message());
    }
    return e.Message();
}

std::unique_ptr<TVKAudio> Client(const QString& token)
{
    const TVKSettings settings = ReadVKSettings(SettingsIni());
    auto audio = std::make_unique<TVKAudio>(settings.APIURL, settings.APIVersion);
    audio->SetAccessToken(token);
    return audio;
}

// Every album of the user, id to title.
QHash<qint64, QString> AlbumTitles(TVKAudio& audio)
{
    QHash<qint64, QString> titles;
    int pages = 1;
    for (int page = 1; page <= pages; ++page) {
        audio.Albums().Get(page);
        pages = audio.Albums().Page();
        for (int i = 0; i < audio.Albums().Count(); ++i) {
            TVKAlbum& album = audio.Albums().GetAlbum(i);
            titles.insert(album.AlbumID(), album.Title());
        }
    }
    return titles;
}

int RunLs(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON array of tracks.")});
    int exit = esOk;
    if (!ParseCommandLine(parser, kCommand + QStringLiteral(" ls"),
                          QStringLiteral("The tracks of the VK account: ID, artist, title, duration, album."),
                          arguments, exit))
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Usage(QStringLiteral("ls"), QStringLiteral("takes no arguments"));
    const QString token = Token();
    if (token.isEmpty())
        return Failed(QStringLiteral("no access token: run 'lyrevane vk login' or set LYREVANE_VK_TOKEN"));
    auto audio = Client(token);
    QJsonArray rows;
    try {
        audio->Tracks().Get();
        if (audio->Tracks().OnlyPlaceholders())
            return Failed(
                QStringLiteral("VK has closed its audio methods to this application (it lists placeholders only)"));
        const QHash<qint64, QString> albums = AlbumTitles(*audio);
        for (int i = 0; i < audio->Tracks().Count(); ++i) {
            TVKTrack& t = audio->Tracks().GetTrack(i);
            t.Load();
            rows.append(QJsonObject{{QStringLiteral("ID"), double(t.aid())},
                                    {QStringLiteral("Artist"), t.Artist()},
                                    {QStringLiteral("Title"), t.Title()},
                                    {QStringLiteral("Duration"), t.Duration()},
                                    {QStringLiteral("Album"), albums.value(t.AlbumID())}});
        }
    } catch (const EVKError& e) {
        return Failed(Explain(e));
    }
    if (parser.isSet(QStringLiteral("json"))) {
        Out() << QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
    } else {
        for (const QJsonValue v : rows) {
            const QJsonObject o = v.toObject();
            const QString album = o.value(QStringLiteral("Album")).toString();
            Out() << qint64(o.value(QStringLiteral("ID")).toDouble()) << "  "
                  << o.value(QStringLiteral("Artist")).toString() << " - "
                  << o.value(QStringLiteral("Title")).toString() << " ("
                  << FormatDuration(o.value(QStringLiteral("Duration")).toInt()) << ")"
                  << (album.isEmpty() ? QString() : QStringLiteral("  [") + album + QLatin1Char(']')) << "\n";
        }
    }
    Out().flush();
    return esOk;
}

int RunDownload(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("dir"), QStringLiteral("The folder the files go to."), QStringLiteral("DIR")});
    parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("Tracks as 'lyrevane vk ls' numbers them."),
                                 QStringLiteral("ID..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, kCommand + QStringLiteral(" download"),
                          QStringLiteral("Downloads tracks as \"Artist - Title.mp3\"; a taken name gets \" (1)\"; a "
                                         "failed or stopped download leaves no file."),
                          arguments, exit))
        return exit;
    const QStringList ids = parser.positionalArguments();
    if (ids.isEmpty())
        return Usage(QStringLiteral("download"), QStringLiteral("no ID given"));
    const QString dir = parser.value(QStringLiteral("dir"));
    if (dir.isEmpty())
        return Usage(QStringLiteral("download"), QStringLiteral("--dir is needed"));
    if (!QFileInfo(dir).isDir())
        return Usage(QStringLiteral("download"), QStringLiteral("no folder %1").arg(dir));
    QList<qint64> wanted;
    for (const QString& id : ids) {
        bool ok = false;
        wanted << id.toLongLong(&ok);
        if (!ok)
            return Usage(QStringLiteral("download"), QStringLiteral("not a track ID: %1").arg(id));
    }
    const QString token = Token();
    if (token.isEmpty())
        return Failed(QStringLiteral("no access token: run 'lyrevane vk login' or set LYREVANE_VK_TOKEN"));
    auto audio = Client(token);
    QHash<qint64, int> indexOf;
    try {
        audio->Tracks().Get();
        for (int i = 0; i < audio->Tracks().Count(); ++i) {
            TVKTrack& t = audio->Tracks().GetTrack(i);
            t.Load();
            if (!indexOf.contains(t.aid()))
                indexOf.insert(t.aid(), i);
        }
    } catch (const EVKError& e) {
        return Failed(Explain(e));
    }
    const QString symbol =
        SettingsIni().ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("_"));
    int status = esOk;
    // Ctrl+C ends the running download; its temporary file is removed like that of any stopped download.
    std::optional<TStopSignals> stopSignals(std::in_place);
    audio->Connection().Stopped = [] { return TStopSignals::Stopped(); };
    for (qint64 id : wanted) {
        if (TStopSignals::Stopped()) {
            status = esFailed;
            break;
        }
        if (!indexOf.contains(id)) {
            Err() << id << ": no such track in the account\n";
            status = esFailed;
            continue;
        }
        TVKTrack& t = audio->Tracks().GetTrack(indexOf.value(id));
        t.Load();
        const QString target =
            UniqueFileName(QDir(dir).filePath(VKTrackFileName(t.Artist(), t.Title(),
                                                              symbol.isEmpty() ? QLatin1Char('_') : symbol.at(0))));
        try {
            QString saved;
            if (!audio->Tracks().Download(indexOf.value(id), target, &saved)) {
                Err() << id << ": stopped\n";
                status = esFailed;
                break;
            }
            Out() << saved << "\n";
            Out().flush();
        } catch (const EVKError& e) {
            const auto* transfer = dynamic_cast<const EVKTransferError*>(&e);
            Err() << id << ": " << Explain(e)
                  << (transfer && transfer->ErrorCode() == 404
                          ? QStringLiteral(" (the address expired or the file is gone: list again)")
                          : QString())
                  << "\n";
            status = esFailed;
        }
    }
    stopSignals.reset();
    Err().flush();
    return status;
}

int RunLogin(const QStringList& arguments)
{
    QCommandLineParser parser;
    int exit = esOk;
    if (!ParseCommandLine(parser, kCommand + QStringLiteral(" login"),
                          QStringLiteral("Log in to VK: open the printed address in a browser, allow access, and paste "
                                         "the address the browser ends at. The token goes to the keyring."),
                          arguments, exit))
        return exit;
    const TVKSettings settings = ReadVKSettings(SettingsIni());
    if (settings.AppID.isEmpty())
        return Failed(QStringLiteral("no VK application number: set \"VK\"/\"AppID\" in the settings"));
    TVKAuthorize auth(settings.OAuthURL, settings.AppID, VKScope(vkaAudio) | VKScope(vkaOffline), vkadPage,
                      settings.RedirectURI);
    Err() << "Open this address in a browser and allow access:\n\n"
          << auth.URL() << "\n\n"
          << "Then paste the address the browser shows (it begins with " << auth.RedirectURI() << "):\n";
    Err().flush();
    QTextStream in(stdin);
    for (;;) {
        const QString line = in.readLine();
        if (line.isNull())
            return Failed(QStringLiteral("no address given"));
        if (line.trimmed().isEmpty())
            continue;
        switch (auth.ReceiveAddress(line)) {
        case TVKAuthorize::arAuthorized:
            WriteVKToken(auth.AccessToken());
            PrintSecretsNotice();
            Err() << "Logged in (user " << auth.UserID() << ").\n";
            Err().flush();
            return esOk;
        case TVKAuthorize::arIncomplete: return Failed(QStringLiteral("the login failed: ") + auth.LastError());
        case TVKAuthorize::arElsewhere:
            Err() << "That is not the address the login ends at (" << auth.RedirectURI() << "...). Paste it again:\n";
            Err().flush();
            break;
        }
    }
}

}   // namespace

int CmdVK(const QStringList& arguments)
{
    const QString sub = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (sub == QLatin1String("ls"))
        return RunLs(rest);
    if (sub == QLatin1String("download"))
        return RunDownload(rest);
    if (sub == QLatin1String("login"))
        return RunLogin(rest);
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h")) {
        Out() << "Usage: lyrevane vk ls [--json]\n"
                 "       lyrevane vk download ID... --dir DIR\n"
                 "       lyrevane vk login\n"
                 "The token comes from LYREVANE_VK_TOKEN, else from the keyring ('lyrevane vk login' puts it there).\n";
        Out().flush();
        return esOk;
    }
    return Usage(QString(), sub.isEmpty() ? QStringLiteral("give ls, download or login")
                                          : QStringLiteral("unknown subcommand %1").arg(sub));
}
