// lyrevane album: finds albums on MusicBrainz, Discogs or a CDDB server and writes one into files.
#include "cli/CliCommon.h"
#include "metadata/SongIO.h"
#include "online/Discogs.h"
#include "online/FreeDB.h"
#include "online/Keyring.h"
#include "online/MusicBrainz.h"
#include "online/OnlineSettings.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

// Declared with the other commands in Commands.h.
int CmdAlbum(const QStringList& arguments);

namespace {

const QString kCommand = QStringLiteral("album");

int Usage(const QString& sub, const QString& message)
{
    Err() << "lyrevane album" << (sub.isEmpty() ? QString() : QLatin1Char(' ') + sub) << ": " << message << "\n"
          << "Try 'lyrevane album " << (sub.isEmpty() ? QString() : sub + QLatin1Char(' ')) << "--help'.\n";
    Err().flush();
    return esUsage;
}

int Failed(const QString& message)
{
    Err() << "lyrevane album: " << message << "\n";
    Err().flush();
    return esFailed;
}

// The token for this command: the environment (for scripts), else the keyring.
QString DiscogsToken()
{
    const QString fromEnvironment =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("LYREVANE_DISCOGS_TOKEN"));
    if (!fromEnvironment.trimmed().isEmpty())
        return fromEnvironment.trimmed();
    QString token = ReadSecret(QString::fromLatin1(kDiscogsTokenKey));
    const QString notice = TakeSecretsNotice();
    if (!notice.isEmpty())
        Err() << notice << "\n";
    return token;
}

QJsonObject ReleaseToJson(const TAlbumRelease& r)
{
    QJsonArray tracks;
    for (const TAlbumTrack& t : r.Tracks())
        tracks.append(QJsonObject{{QStringLiteral("Disc"), t.Disc},
                                  {QStringLiteral("Number"), t.Number},
                                  {QStringLiteral("TrackTotal"), t.TrackTotal},
                                  {QStringLiteral("Title"), t.Title},
                                  {QStringLiteral("Artist"), t.Artist},
                                  {QStringLiteral("Duration"), t.Duration},
                                  {QStringLiteral("RecordingID"), t.RecordingID},
                                  {QStringLiteral("TrackID"), t.TrackID}});
    return QJsonObject{{QStringLiteral("Service"), r.Service},
                       {QStringLiteral("ID"), r.ID},
                       {QStringLiteral("Artist"), r.Artist},
                       {QStringLiteral("Title"), r.Title},
                       {QStringLiteral("Year"), r.Year()},
                       {QStringLiteral("OriginalDate"), r.OriginalDate},
                       {QStringLiteral("Genre"), r.Genre},
                       {QStringLiteral("Label"), r.Label},
                       {QStringLiteral("CatalogNumber"), r.CatalogNumber},
                       {QStringLiteral("ReleaseGroupID"), r.ReleaseGroupID},
                       {QStringLiteral("DiscTotal"), r.DiscTotal},
                       {QStringLiteral("Url"), r.Url},
                       {QStringLiteral("Tracks"), tracks}};
}

void PrintRelease(const TAlbumRelease& r)
{
    Out() << r.Service << "  " << r.ID << "  " << (r.Artist.isEmpty() ? QString() : r.Artist + QStringLiteral(" - "))
          << r.Title << (r.Year().isEmpty() ? QString() : QStringLiteral(" (") + r.Year() + QLatin1Char(')')) << "\n";
    const bool several = r.Media.size() > 1;
    for (const TAlbumTrack& t : r.Tracks())
        Out() << "    " << (several ? QString::number(t.Disc) + QLatin1Char('/') : QString()) << t.Number << ". "
              << t.Title << (t.Artist.isEmpty() || t.Artist == r.Artist ? QString() : QStringLiteral(" / ") + t.Artist)
              << (t.Duration.isEmpty() ? QString() : QStringLiteral(" (") + t.Duration + QLatin1Char(')')) << "\n";
}

// What a dry run of apply tells of one file: the track it goes with, every field it would hold, and the
// fields that would change.
QJsonObject PlannedSongJson(const QString& file, const TAlbumTrack& track, const TSong& before, const TSong& after)
{
    QJsonObject fields = SongToJson(after);
    const QJsonObject old = SongToJson(before);
    fields.remove(QStringLiteral("Performance"));
    fields.remove(QStringLiteral("FileName"));
    QJsonArray changed;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (old.value(it.key()) != it.value())
            changed.append(it.key());
    return QJsonObject{{QStringLiteral("File"), file},
                       {QStringLiteral("Disc"), track.Disc},
                       {QStringLiteral("Position"), track.Number},
                       {QStringLiteral("Fields"), fields},
                       {QStringLiteral("Changed"), changed}};
}

// Unreadable files are reported and marked in Read.
bool ReadSongs(const QStringList& files, TSongs& songs, QVector<bool>* read = nullptr)
{
    bool ok = true;
    for (const QString& file : files) {
        TSong song;
        const bool readable = ReadSong(file, song);
        if (read)
            *read << readable;
        if (!readable) {
            Err() << file << ": cannot read the song\n";
            ok = false;
        }
        song.FileName = file;
        songs.Append(song);
    }
    return ok;
}

QString CddbEmail(const QCommandLineParser& parser, const TOnlineSettings& settings)
{
    const QString email = parser.value(QStringLiteral("email")).trimmed();
    return email.isEmpty() ? settings.CddbEmail : email;
}

// The CDDB search: the disc the files make, every matching record.
bool SearchCddb(const QStringList& files, const QString& email, const TOnlineSettings& settings,
                QVector<TAlbumRelease>& releases, QString* error, bool* partial)
{
    TSongs songs;
    if (!ReadSongs(files, songs)) {
        *error = QStringLiteral("every FILE must be readable: the disc id follows all of them");
        return false;
    }
    QVector<double> durations;
    for (const TSong& s : songs)
        durations << s.Performance.Duration;
    TCddbToc toc{};
    const int n = FillCddbTocFromDurations(toc, durations);
    TFreeDB cddb(settings.CddbURL, email);
    if (!cddb.LookUpAlbums(CddbQueryArgument(toc, n), error))
        return false;
    // A record that cannot be read costs only itself: the others are shown, it is named.
    QStringList failed;
    const bool ok = cddb.LookUpAllAlbums(releases, &failed, error);
    for (const QString& f : failed)
        Err() << "lyrevane album: CDDB: " << f << "\n";
    Err().flush();
    if (!failed.isEmpty())
        *partial = true;
    return ok;
}

int RunSearch(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("musicbrainz"), QStringLiteral("Search MusicBrainz.")});
    parser.addOption({QStringLiteral("discogs"),
                      QStringLiteral("Search Discogs (needs a token: LYREVANE_DISCOGS_TOKEN or the keyring).")});
    parser.addOption({QStringLiteral("cddb"),
                      QStringLiteral("Look the disc the FILEs make (in this order) up on the CDDB server.")});
    parser.addOption({QStringLiteral("album"), QStringLiteral("The album's title."), QStringLiteral("B")});
    parser.addOption({QStringLiteral("artist"), QStringLiteral("The album's artist."), QStringLiteral("A")});
    parser.addOption({QStringLiteral("limit"), QStringLiteral("Read the tracks of at most N releases (default 5)."),
                      QStringLiteral("N"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("email"),
                      QStringLiteral("The e-mail the CDDB server is told (default \"Online\"/\"CddbEmail\")."),
                      QStringLiteral("E")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON array of releases.")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("With --cddb: the songs of one disc, in order."),
                                 QStringLiteral("[FILE...]"));
    int exit = esOk;
    if (!ParseCommandLine(parser, kCommand + QStringLiteral(" search"),
                          QStringLiteral("Find albums: candidates with their tracks."), arguments, exit))
        return exit;
    const int services = int(parser.isSet(QStringLiteral("musicbrainz"))) +
                         int(parser.isSet(QStringLiteral("discogs"))) + int(parser.isSet(QStringLiteral("cddb")));
    if (services != 1)
        return Usage(QStringLiteral("search"), QStringLiteral("give one of --musicbrainz, --discogs, --cddb"));
    const TOnlineSettings settings = ReadOnlineSettings(SettingsIni());
    QVector<TAlbumRelease> releases;
    QStringList failures;
    QString error;
    bool partial = false;
    if (parser.isSet(QStringLiteral("cddb"))) {
        const QStringList files = parser.positionalArguments();
        if (files.isEmpty())
            return Usage(QStringLiteral("search"), QStringLiteral("--cddb needs the FILEs of one disc"));
        const QString email = CddbEmail(parser, settings);
        if (email.isEmpty())
            return Usage(
                QStringLiteral("search"),
                QStringLiteral("the CDDB server asks for your e-mail: set \"Online\"/\"CddbEmail\" or give --email"));
        if (!SearchCddb(files, email, settings, releases, &error, &partial))
            return Failed(QStringLiteral("CDDB: ") + error);
    } else {
        const QString album = parser.value(QStringLiteral("album")).trimmed();
        const QString artist = parser.value(QStringLiteral("artist")).trimmed();
        if (album.isEmpty())
            return Usage(QStringLiteral("search"), QStringLiteral("--album is needed"));
        bool ok = false;
        const int limit = parser.value(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 0)
            return Usage(QStringLiteral("search"), QStringLiteral("--limit takes a number"));
        if (parser.isSet(QStringLiteral("musicbrainz"))) {
            TMusicBrainz mb(settings.MusicBrainzURL, settings.CddbEmail);
            if (!mb.Search(album, artist, releases, &error))
                return Failed(QStringLiteral("MusicBrainz: ") + error);
            releases.resize(std::min<qsizetype>(releases.size(), limit));
            QVector<TAlbumRelease> read;
            for (const TAlbumRelease& found : releases) {
                TAlbumRelease full;
                if (!mb.LookupRelease(found.ID, full, &error)) {
                    failures << QStringLiteral("MusicBrainz: release %1 (%2): %3").arg(found.ID, found.Title, error);
                    continue;
                }
                full.Score = found.Score;
                read << full;
            }
            releases = read;
        } else {
            TDiscogs discogs(settings.DiscogsURL, DiscogsToken(), settings.CddbEmail);
            if (!discogs.Search(album, artist, releases, &error))
                return Failed(QStringLiteral("Discogs: ") + error);
            releases.resize(std::min<qsizetype>(releases.size(), limit));
            QVector<TAlbumRelease> read;
            for (TAlbumRelease r : releases) {
                TAlbumRelease full;
                if (!discogs.LookupRelease(r.ID, full, &error)) {
                    failures << QStringLiteral("Discogs: release %1 (%2): %3").arg(r.ID, r.Title, error);
                    continue;
                }
                r.Media = full.Media;
                r.DiscTotal = full.DiscTotal;
                r.CatalogNumber = full.CatalogNumber;
                if (!full.Label.isEmpty())
                    r.Label = full.Label;
                if (!full.Artist.isEmpty())
                    r.Artist = full.Artist;
                if (r.Date.isEmpty())
                    r.Date = full.Date;
                if (r.Genre.isEmpty())
                    r.Genre = full.Genre;
                read << r;
            }
            releases = read;
        }
    }
    // A release that could not be read is named; the others are still shown.
    for (const QString& failure : failures)
        Err() << "lyrevane album: " << failure << "\n";
    Err().flush();
    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (const TAlbumRelease& r : releases)
            array.append(ReleaseToJson(r));
        Out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    } else {
        if (releases.isEmpty() && failures.isEmpty() && !partial)
            Out() << "nothing found\n";
        for (const TAlbumRelease& r : releases)
            PrintRelease(r);
    }
    Out().flush();
    return failures.isEmpty() && !partial ? esOk : esFailed;
}

int RunApply(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("musicbrainz"), QStringLiteral("The MusicBrainz release id."),
                      QStringLiteral("ID")});
    parser.addOption({QStringLiteral("discogs"), QStringLiteral("The Discogs release id."), QStringLiteral("ID")});
    parser.addOption({QStringLiteral("cddb"), QStringLiteral("The CDDB record."), QStringLiteral("CATEGORY/DISCID")});
    parser.addOption({QStringLiteral("disc"), QStringLiteral("The disc of a release of several (default 1)."),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("email"),
                      QStringLiteral("The e-mail the CDDB server is told (default \"Online\"/\"CddbEmail\")."),
                      QStringLiteral("E")});
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Print what each file would get; change nothing.")});
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("With --dry-run: print one JSON array, per file every field it would hold.")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The songs, in the order of the release's tracks."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, kCommand + QStringLiteral(" apply"),
                          QStringLiteral("Write a release's album, album artist, year, genre, label, catalogue number, "
                                         "original date, disc and track numbers with their totals, titles, artists "
                                         "and the service's ids into the files, in their order. What the service does "
                                         "not give, a file keeps."),
                          arguments, exit))
        return exit;
    const int services = int(parser.isSet(QStringLiteral("musicbrainz"))) +
                         int(parser.isSet(QStringLiteral("discogs"))) + int(parser.isSet(QStringLiteral("cddb")));
    if (services != 1)
        return Usage(QStringLiteral("apply"),
                     QStringLiteral("give one of --musicbrainz ID, --discogs ID, --cddb CATEGORY/DISCID"));
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return Usage(QStringLiteral("apply"), QStringLiteral("no FILE given"));
    bool ok = false;
    const int disc = parser.value(QStringLiteral("disc")).toInt(&ok);
    if (!ok || disc < 1)
        return Usage(QStringLiteral("apply"), QStringLiteral("--disc takes a number from 1"));
    if (parser.isSet(QStringLiteral("json")) && !parser.isSet(QStringLiteral("dry-run")))
        return Usage(QStringLiteral("apply"), QStringLiteral("--json goes with --dry-run"));

    const TOnlineSettings settings = ReadOnlineSettings(SettingsIni());
    TAlbumRelease release;
    QString error;
    if (parser.isSet(QStringLiteral("musicbrainz"))) {
        TMusicBrainz mb(settings.MusicBrainzURL, settings.CddbEmail);
        if (!mb.LookupRelease(parser.value(QStringLiteral("musicbrainz")).trimmed(), release, &error))
            return Failed(QStringLiteral("MusicBrainz: ") + error);
    } else if (parser.isSet(QStringLiteral("discogs"))) {
        TDiscogs discogs(settings.DiscogsURL, DiscogsToken(), settings.CddbEmail);
        if (!discogs.LookupRelease(parser.value(QStringLiteral("discogs")).trimmed(), release, &error))
            return Failed(QStringLiteral("Discogs: ") + error);
    } else {
        const QStringList id = parser.value(QStringLiteral("cddb")).split(QLatin1Char('/'));
        if (id.size() != 2 || id[0].isEmpty() || id[1].isEmpty())
            return Usage(QStringLiteral("apply"), QStringLiteral("--cddb takes CATEGORY/DISCID"));
        const QString email = CddbEmail(parser, settings);
        if (email.isEmpty())
            return Usage(
                QStringLiteral("apply"),
                QStringLiteral("the CDDB server asks for your e-mail: set \"Online\"/\"CddbEmail\" or give --email"));
        TFreeDB cddb(settings.CddbURL, email);
        if (!cddb.ReadDisc(id[0], id[1], &error))
            return Failed(QStringLiteral("CDDB: ") + error);
        release = cddb.Release(id[0], id[1]);
    }
    const QVector<TAlbumTrack> tracks = release.Tracks(disc);
    int dataTracks = 0;
    bool hasDisc = false;
    for (const TAlbumMedium& m : release.Media)
        if (m.Position == disc) {
            hasDisc = true;
            dataTracks += int(m.DataTracks.size());
        }
    if (tracks.isEmpty())
        return Failed(hasDisc && dataTracks > 0
                          ? QStringLiteral("disc %1 of the release holds only data tracks (%2), no audio")
                                .arg(disc)
                                .arg(dataTracks)
                          : QStringLiteral("the release has no disc %1").arg(disc));
    if (dataTracks > 0)
        Err() << "note: disc " << disc << " also holds " << dataTracks
              << " data track(s), which are not audio and are matched with no file\n";

    TSongs songs;
    QVector<bool> readable;
    const bool readAll = ReadSongs(files, songs, &readable);
    const TAlbumFields fields = AlbumFieldsOf(release);
    int status = readAll ? esOk : esFailed;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    const bool json = parser.isSet(QStringLiteral("json"));
    QJsonArray planned;
    if (dryRun && !json)
        Out() << release.Artist << " - " << release.Title << " (" << fields.Year << ")"
              << (fields.Genre.isEmpty() ? QString() : QStringLiteral(", ") + fields.Genre) << "\n";
    // One batch for the whole album, so that it is taken back at once.
    TUndoBatch batch(QStringLiteral("Альбом из интернета"));
    for (int i = 0; i < songs.Count(); ++i) {
        const QString& file = files[i];
        if (i >= tracks.size()) {
            Err() << file << ": the release has no track " << (i + 1) << " on disc " << disc << "\n";
            status = esFailed;
            continue;
        }
        if (!readable[i])
            continue;
        const TSong song = SongWithTrack(songs[i], tracks[i], fields);
        if (dryRun && json) {
            planned.append(PlannedSongJson(file, tracks[i], songs[i], song));
            continue;
        }
        if (dryRun) {
            Out() << file << ": " << song.Track << ". " << song.Title << " / " << song.Artist << "\n";
            continue;
        }
        if (!WriteSong(file, song)) {
            Err() << file << ": " << LastWriteError() << "\n";
            status = esFailed;
        }
    }
    if (tracks.size() > songs.Count())
        Err() << "note: the release has " << tracks.size() << " tracks on disc " << disc << ", " << songs.Count()
              << " files were given\n";
    if (dryRun && json)
        Out() << QString::fromUtf8(QJsonDocument(planned).toJson(QJsonDocument::Indented));
    Out().flush();
    Err().flush();
    return status;
}

}   // namespace

int CmdAlbum(const QStringList& arguments)
{
    const QString sub = arguments.value(0);
    if (sub == QLatin1String("search"))
        return RunSearch(arguments.mid(1));
    if (sub == QLatin1String("apply"))
        return RunApply(arguments.mid(1));
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h")) {
        Out()
            << "Usage: lyrevane album search (--musicbrainz | --discogs) --album B [--artist A] [--limit N] [--json]\n"
               "       lyrevane album search --cddb [--email E] [--json] FILE...\n"
               "       lyrevane album apply (--musicbrainz ID | --discogs ID | --cddb CATEGORY/DISCID) [--disc N]\n"
               "                            [--email E] [--dry-run [--json]] FILE...\n"
               "Finds albums online and writes one into files. 'lyrevane album search --help' and\n"
               "'lyrevane album apply --help' describe the options.\n";
        Out().flush();
        return esOk;
    }
    return Usage(QString(), sub.isEmpty() ? QStringLiteral("give search or apply")
                                          : QStringLiteral("unknown action '%1'").arg(sub));
}
