// lyrevane cover: lists a file's pictures, copies its cover out as it is stored (JPEG or PNG), sets a JPEG or
// PNG as the cover of files, removes covers, finds covers online and stores a picture fetched from the web as
// the cover of files.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/Pictures.h"
#include "metadata/SongIO.h"
#include "online/AmazonImage.h"
#include "online/CoverSearch.h"
#include "online/Keyring.h"
#include "online/OnlineSettings.h"
#include "platform/FileUtils.h"
#include "shell/Settings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

int Usage(const QString& why)
{
    Err() << "lyrevane cover: " << why << "\nTry 'lyrevane cover --help'.\n";
    Err().flush();
    return esUsage;
}

void Failure(const QString& file, const QString& why)
{
    Err() << file << ": " << why << "\n";
    Err().flush();
}

// Why a cover operation on File failed: the writer's own reason where it gave one.
QString WhyNot(const QString& file, const QString& what)
{
    if (!QFileInfo(file).isFile())
        return QStringLiteral("no such file");
    if (!FindSongFormat(file))
        return QStringLiteral("unsupported file type");
    return LastWriteError().isEmpty() ? what : what + QStringLiteral(": ") + LastWriteError();
}

// OUT named for a JPEG (".jpg", ".jpeg") or a PNG (".png") whose cover is of the other kind gets the cover's
// extension instead, so that the name never lies about the bytes; any other name is taken as it is.
QString CoverOutName(const QString& out)
{
    const QString extension = CoverPicture().Extension();
    const QString lower = out.toLower();
    for (const char* named : {".jpg", ".jpeg", ".png"})
        if (lower.endsWith(QLatin1String(named))) {
            const bool png = qstrcmp(named, ".png") == 0;
            if (png == (extension == QLatin1String(".png")))
                return out;
            return out.left(out.size() - int(qstrlen(named))) + extension;
        }
    return out;
}

int Get(const QStringList& files)
{
    if (files.size() != 2)
        return Usage(QStringLiteral("'get' takes FILE and OUT.jpg"));
    const QString file = NormalizePath(files[0]);
    SetLastWriteError(QString());
    if (!ReadCover(file)) {
        Failure(file, WhyNot(file, QStringLiteral("no JPEG or PNG cover")));
        return esFailed;
    }
    const QString out = CoverOutName(files[1]);
    QString error;
    if (!CoverPicture().SaveToFile(out, &error)) {
        Failure(out, error);
        return esFailed;
    }
    if (out != files[1]) {
        Out() << out << "\n";
        Out().flush();
    }
    return esOk;
}

// One line a picture: number, type, MIME type, size in bytes, description.
int List(const QStringList& files, bool json)
{
    if (files.size() != 1)
        return Usage(QStringLiteral("'list' takes FILE"));
    const QString file = NormalizePath(files[0]);
    SetLastWriteError(QString());
    std::vector<TTagPicture> pictures;
    if (!ReadPictures(file, pictures)) {
        Failure(file, WhyNot(file, QStringLiteral("the pictures could not be read")));
        return esFailed;
    }
    const int cover = FrontCoverIndex(pictures);
    QJsonArray list;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const TTagPicture& p = pictures[i];
        if (json) {
            list.append(QJsonObject{{QStringLiteral("type"), p.Type},
                                    {QStringLiteral("mime"), QString::fromLatin1(p.MimeType)},
                                    {QStringLiteral("description"), p.Description},
                                    {QStringLiteral("size"), qint64(p.Data.size())},
                                    {QStringLiteral("cover"), int(i) == cover}});
            continue;
        }
        Out() << qulonglong(i) + 1 << (int(i) == cover ? "*" : "") << "\t" << p.Type << "\t" << p.MimeType << "\t"
              << qint64(p.Data.size()) << "\t" << p.Description << "\n";
    }
    if (json)
        Out() << QJsonDocument(list).toJson(QJsonDocument::Indented);
    Out().flush();
    return esOk;
}

int Set(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return Usage(QStringLiteral("'set' takes FILE... and IN.jpg (or IN.png)"));
    const QString& picture = arguments.last();
    if (!QFileInfo(picture).isFile()) {
        Failure(picture, QStringLiteral("no such file"));
        return esFailed;
    }
    if (!CoverPicture().LoadFromFile(picture)) {
        Failure(picture, QStringLiteral("not a JPEG or PNG picture"));
        return esFailed;
    }
    int exit = esOk;
    for (const QString& argument : arguments.mid(0, arguments.size() - 1)) {
        const QString file = NormalizePath(argument);
        if (!WriteCover(file)) {
            Failure(file, WhyNot(file, QStringLiteral("the cover could not be written")));
            exit = esFailed;
        }
    }
    return exit;
}

int Remove(const QStringList& files)
{
    if (files.isEmpty())
        return Usage(QStringLiteral("'rm' takes FILE..."));
    int exit = esOk;
    for (const QString& argument : files) {
        const QString file = NormalizePath(argument);
        if (!DeleteCover(file)) {
            Failure(file, WhyNot(file, QStringLiteral("the cover could not be removed")));
            exit = esFailed;
        }
    }
    return exit;
}

QString SecretFor(const char* environment, const char* key)
{
    QString fromEnvironment =
        QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(environment)).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString value = ReadSecret(QString::fromLatin1(key));
    const QString notice = TakeSecretsNotice();
    if (!notice.isEmpty())
        Err() << notice << "\n";
    return value;
}

int Search(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("artist"), QStringLiteral("The album's artist."), QStringLiteral("A")});
    parser.addOption({QStringLiteral("album"), QStringLiteral("The album's title."), QStringLiteral("B")});
    parser.addOption({QStringLiteral("service"),
                      QStringLiteral("coverart (the Cover Art Archive of MusicBrainz releases, the default), discogs "
                                     "(needs a token: LYREVANE_DISCOGS_TOKEN or the keyring) or amazon (keys in the "
                                     "settings, the secret in LYREVANE_AMAZON_SECRET or the keyring)."),
                      QStringLiteral("NAME"), QStringLiteral("coverart")});
    parser.addOption({QStringLiteral("limit"), QStringLiteral("Look at most N releases up (default 5)."),
                      QStringLiteral("N"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("Print one JSON array: [{\"Service\", \"Artist\", \"Title\", "
                                     "\"Width\", \"Height\", \"Url\", \"Thumbnail\"}].")});
    SetOptionValues(QStringLiteral("service"),
                    {QStringLiteral("coverart"), QStringLiteral("discogs"), QStringLiteral("amazon")});
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("cover search"),
                          QStringLiteral("Find cover pictures of an album online; each has the address 'lyrevane cover "
                                         "fetch' takes."),
                          arguments, exit))
        return exit;
    const QString artist = parser.value(QStringLiteral("artist")).trimmed();
    const QString album = parser.value(QStringLiteral("album")).trimmed();
    if (artist.isEmpty() || album.isEmpty())
        return Usage(QStringLiteral("'search' needs --artist and --album"));
    bool ok = false;
    const int limit = parser.value(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit < 1)
        return Usage(QStringLiteral("--limit takes a number above 0"));
    const QString service = parser.value(QStringLiteral("service")).toLower();
    const TOnlineSettings settings = ReadOnlineSettings(SettingsIni());
    QVector<TCoverHit> hits;
    QString error;
    bool searched = false;
    if (service == QLatin1String("coverart")) {
        searched = SearchCoverArt(settings, artist, album, limit, hits, &error);
    } else if (service == QLatin1String("discogs")) {
        searched = SearchDiscogsCovers(settings, SecretFor("LYREVANE_DISCOGS_TOKEN", kDiscogsTokenKey), artist, album,
                                       limit, hits, &error);
    } else if (service == QLatin1String("amazon")) {
        TAmazonImage amazon(settings.AmazonURL, settings.AmazonAccessKey,
                            SecretFor("LYREVANE_AMAZON_SECRET", kAmazonSecretKey), settings.AmazonAssociateTag);
        searched = amazon.LookupImage(artist, album, &error);
        hits = amazon.Hits();
    } else {
        return Usage(QStringLiteral("unknown service '%1'").arg(service));
    }
    if (!searched) {
        Err() << "lyrevane cover search: " << service << ": " << error << "\n";
        Err().flush();
        return esFailed;
    }
    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray out;
        for (const TCoverHit& h : hits)
            out.append(QJsonObject{{QStringLiteral("Service"), h.Service},
                                   {QStringLiteral("Artist"), h.Artist},
                                   {QStringLiteral("Title"), h.Title},
                                   {QStringLiteral("Width"), h.Width},
                                   {QStringLiteral("Height"), h.Height},
                                   {QStringLiteral("Url"), h.ImageURL},
                                   {QStringLiteral("Thumbnail"), h.ThumbURL}});
        Out() << QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
    } else {
        for (const TCoverHit& h : hits)
            Out() << h.Caption() << "\n    " << h.ImageURL << "\n";
        if (hits.isEmpty())
            Err() << "lyrevane cover search: nothing found\n";
    }
    Out().flush();
    Err().flush();
    return esOk;
}

int Fetch(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return Usage(QStringLiteral("'fetch' takes URL and FILE..."));
    const QString& url = arguments.first();
    if (!IsWebAddress(url))
        return Usage(QStringLiteral("'%1' is not an http or https address").arg(url));
    QByteArray bytes;
    QString kind;
    QString error;
    if (!FetchPicture(url, bytes, kind, &error)) {
        Failure(url, error);
        return esFailed;
    }
    if ((kind != QLatin1String("jpeg") && kind != QLatin1String("png")) || !CoverPicture().LoadFromBytes(bytes)) {
        Failure(url, QStringLiteral("not a JPEG or PNG picture (%1)")
                         .arg(kind.isEmpty() ? QStringLiteral("unknown") : kind));
        return esFailed;
    }
    int exit = esOk;
    for (const QString& argument : arguments.mid(1)) {
        const QString file = NormalizePath(argument);
        if (!WriteCover(file)) {
            Failure(file, WhyNot(file, QStringLiteral("the cover could not be written")));
            exit = esFailed;
        }
    }
    return exit;
}

}   // namespace

int CmdCover(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(
        QStringLiteral("ACTION"),
        QStringLiteral("list FILE [--json]: the file's pictures (number, * for the cover, type, MIME type, size, "
                       "description)\n"
                       "get FILE OUT.jpg: write the file's cover to OUT.jpg (OUT.png for a PNG cover)\n"
                       "set FILE... IN.jpg: make IN.jpg (or a PNG) the front cover of every FILE\n"
                       "rm FILE...: remove the front cover of every FILE\n"
                       "search --artist A --album B [--service NAME] [--json]: find covers online\n"
                       "fetch URL FILE...: make the JPEG or PNG at URL the cover of every FILE"),
        QStringLiteral("list|get|set|rm|search|fetch"));
    parser.addPositionalArgument(QStringLiteral("ARGS"), QStringLiteral("Files of the action."),
                                 QStringLiteral("ARGS..."));
    parser.addOption({QStringLiteral("json"), QStringLiteral("list: the pictures as a JSON array.")});
    // The search has options of its own, which the general parser would refuse.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("search"))
        return Search(arguments.mid(1));
    int exit = esOk;
    if (!ParseCommandLine(
            parser, QStringLiteral("cover"),
            QStringLiteral("List the pictures of audio files, read, set or remove their cover (JPEG or PNG, kept as "
                           "it is), or find one online. Exit status 1 when any file failed (one line each on "
                           "standard error)."),
            arguments, exit))
        return exit;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return Usage(QStringLiteral("no action given"));
    const QString& action = positional.first();
    const QStringList rest = positional.mid(1);
    if (action == QLatin1String("list"))
        return List(rest, parser.isSet(QStringLiteral("json")));
    if (action == QLatin1String("get"))
        return Get(rest);
    if (action == QLatin1String("set"))
        return Set(rest);
    if (action == QLatin1String("rm"))
        return Remove(rest);
    if (action == QLatin1String("fetch"))
        return Fetch(rest);
    return Usage(QStringLiteral("unknown action '%1'").arg(action));
}
