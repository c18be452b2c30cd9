// The iPod over libgpod. libgpod keeps every change in memory until itdb_write; each operation that changes
// the device makes its change on a fresh reading under the device's lock and ends with one write of it.
#include "devices/IPodDevice.h"

#include "devices/IPodFinder.h"
#include "devices/IPodJournal.h"
#include "devices/IPodLibrary.h"
#include "formats/mp4/MP4Properties.h"
#include "metadata/Covers.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/stat.h>
#include <utility>
#include <memory>
#include <vector>

// GLib names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
extern "C" {
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>
}
#pragma pop_macro("signals")

namespace {

// A null libgpod string gives a null QString, so unset track fields read back as empty.
QString FromUtf8(const gchar* text) { return text ? QString::fromUtf8(text) : QString(); }

// Frees the old string before storing the new one. An empty value stores nullptr rather than an
// empty string, and FromUtf8 reads both back as empty.
void SetText(gchar*& field, const QString& value)
{
    g_free(field);
    field = value.isEmpty() ? nullptr : g_strdup(value.toUtf8().constData());
}

// Returns the GError's message, frees the error and sets the pointer back to null, so the same
// variable can go to the next call. With no error set it returns an empty string.
QString TakeGError(GError*& error)
{
    QString text;
    if (error) {
        text = QString::fromUtf8(error->message);
        g_error_free(error);
        error = nullptr;
    }
    return text;
}

// "3/12" and "03" both give 3.
int LeadingNumber(const QString& text)
{
    // Trims the text, then reads digits until the first non-digit: "12a" gives 12, while "" and
    // "x3" give 0. Growth stops once the value passes 1,000,000, so a long run of digits cannot
    // overflow int: "99999999" stops at 9999999.
    int value = 0;
    for (QChar c : text.trimmed()) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
        if (value > 1000000)
            break;
    }
    return value;
}

// A track is video if its media type has any of the movie, music video or TV show bits, or if
// movie_flag is set. SongAt gives such tracks an empty song.
bool IsVideoTrack(const Itdb_Track* track)
{
    constexpr guint32 kVideo = ITDB_MEDIATYPE_MOVIE | ITDB_MEDIATYPE_MUSICVIDEO | ITDB_MEDIATYPE_TVSHOW;
    return (track->mediatype & kVideo) != 0 || track->movie_flag != 0;
}

// Picks the filetype text stored in the track. The lower-cased extension decides for mp3 and wav.
// Any other file is read as MP4: an ALAC codec gives Apple Lossless, and everything else,
// including a file that cannot be read, gives AAC.
QString FileTypeFor(const QString& file)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == QLatin1String("mp3"))
        return QStringLiteral("MPEG audio file");
    if (ext == QLatin1String("wav"))
        return QStringLiteral("WAV audio file");
    TMP4Properties properties;
    if (ReadMP4PropertiesFromFile(file, properties) && properties.Codec == mcALAC)
        return QStringLiteral("Apple Lossless audio file");
    return QStringLiteral("AAC audio file");
}

// How long a change waits for another program's change of the database.
constexpr int kLockWaitMs = 60000;

// The files of every track of Db, as libgpod names them.
QStringList ListedFiles(Itdb_iTunesDB* db)
{
    // itdb_filename_on_ipod returns a newly allocated path, so it is freed on each pass. A track
    // without a file name is skipped.
    QStringList files;
    for (GList* l = db->tracks; l; l = l->next) {
        gchar* name = GPOD(itdb_filename_on_ipod)(static_cast<Itdb_Track*>(l->data));
        if (name)
            files.append(QFile::decodeName(name));
        g_free(name);
    }
    return files;
}

Itdb_iTunesDB* Parse(const QString& mount, QString* error)
{
    GError* gerror = nullptr;
    // The GError is taken on success too. Error is written only when parsing fails, and callers
    // must then pass a non-null pointer.
    Itdb_iTunesDB* db = GPOD(itdb_parse)(QFile::encodeName(mount).constData(), &gerror);
    const QString why = TakeGError(gerror);
    if (!db)
        *error = QStringLiteral("не удалось прочитать базу iPod «%1»: %2").arg(mount, why);
    return db;
}

// Tracks, and tracks with artwork: what a reading of the written database must show again.
std::pair<int, int> TrackCounts(Itdb_iTunesDB* db)
{
    // Update compares these two counts between the reading it wrote and a fresh reading of the
    // written files.
    int tracks = 0, artwork = 0;
    for (GList* l = db->tracks; l; l = l->next) {
        ++tracks;
        if (GPOD(itdb_track_has_thumbnails)(static_cast<Itdb_Track*>(l->data)))
            ++artwork;
    }
    return {tracks, artwork};
}

}   // namespace

// Index is zero-based and the name is one-based, padded to four digits: index 0 gives "#0001" and
// index 41 gives "#0042". From index 9999 on the name grows wider.
QString IPodSongName(int index) { return QStringLiteral("#%1").arg(index + 1, 4, 10, QLatin1Char('0')); }

// Numeric fields of zero or less become empty strings, so a track with no year or disc shows
// nothing rather than "0".
void TrackToSong(const Itdb_Track* track, TSong& song)
{
    song.Track = track->track_nr > 0 ? QString::number(track->track_nr) : QString();
    song.Title = FromUtf8(track->title);
    song.Artist = FromUtf8(track->artist);
    song.Album = FromUtf8(track->album);
    song.Year = track->year > 0 ? QString::number(track->year) : QString();
    song.Genre = FromUtf8(track->genre);
    song.Comment = FromUtf8(track->comment);
    song.Composer = FromUtf8(track->composer);
    const auto count = [](gint32 n) { return n > 0 ? QString::number(n) : QString(); };
    song.TrackTotal = count(track->tracks);
    song.Disc = count(track->cd_nr);
    song.DiscTotal = count(track->cds);
    song.Band = FromUtf8(track->albumartist);
    song.Compilation = track->compilation ? QStringLiteral("1") : QString();
    song.BPM = count(track->BPM);
    song.ArtistSort = FromUtf8(track->sort_artist);
    song.AlbumArtistSort = FromUtf8(track->sort_albumartist);
    song.AlbumSort = FromUtf8(track->sort_album);
    song.TitleSort = FromUtf8(track->sort_title);
    // libgpod keeps track length in milliseconds: 215000 becomes 215.0 seconds.
    song.Performance.Duration = track->tracklen / 1000.0;
    song.Performance.BitRateInt = track->bitrate;
    song.Performance.BitRate = QString::number(track->bitrate);
    song.Performance.SampleRate = QString::number(track->samplerate);
    song.Performance.FileSize = track->size;
    song.Performance.Encoder = FromUtf8(track->filetype);
}

// Writes only tag fields; length, bit rate, sample rate, size and file type stay as they are. The
// modification time is set to now on each call.
void SongToTrack(const TSong& song, Itdb_Track* track)
{
    // A number typed as "3/12" brings its total along.
    QString number, total = song.TrackTotal;
    SplitNumberAndTotal(song.Track, number, total);
    // LeadingNumber keeps only the digits before any non-digit. An empty or non-numeric part
    // stores 0, which TrackToSong shows as empty.
    track->track_nr = LeadingNumber(number);
    track->tracks = LeadingNumber(total);
    total = song.DiscTotal;
    SplitNumberAndTotal(song.Disc, number, total);
    track->cd_nr = LeadingNumber(number);
    track->cds = LeadingNumber(total);
    SetText(track->albumartist, song.Band);
    track->compilation = song.Compilation.trimmed() == QLatin1String("1") ? 1 : 0;
    // The BPM field is 16-bit signed, so larger values are capped: "40000" stores 32767.
    // LeadingNumber never returns a negative number.
    track->BPM = gint16(std::min(LeadingNumber(song.BPM), 32767));
    SetText(track->sort_artist, song.ArtistSort);
    SetText(track->sort_albumartist, song.AlbumArtistSort);
    SetText(track->sort_album, song.AlbumSort);
    SetText(track->sort_title, song.TitleSort);
    SetText(track->title, song.Title);
    SetText(track->artist, song.Artist);
    SetText(track->album, song.Album);
    track->year = LeadingNumber(song.Year);
    SetText(track->genre, song.Genre);
    SetText(track->comment, song.Comment);
    SetText(track->composer, song.Composer);
    track->time_modified = std::time(nullptr);
}

// Close frees the parsed database, so no reading outlives the object.
TiPod::~TiPod() { Close(); }

// Order matters. The folder check and library loading come first, because every later step calls
// into libgpod. Recovery of an interrupted write runs before parsing, so the reading never sees a
// half-written database. FMount is set only when everything succeeded.
bool TiPod::Open(const QString& mount)
{
    Close();
    FError.clear();
    if (!IsIPodFolder(mount))
        return Fail(QStringLiteral("в папке «%1» нет iPod (нет папки iPod_Control)").arg(mount));
    if (QString missing; !LoadIPodLibrary(&missing))
        return Fail(missing);
    const TIPodPaths paths = IPodPathsOf(mount);
    // A write journal or dead journal entries mean an earlier change stopped part way. Recovery
    // runs with the lock so it does not race another program's change. The lock object lives only
    // inside this block.
    if (QFileInfo::exists(paths.WriteJournal()) || HasDeadEntries(paths)) {
        TIPodLock lock;
        QString why;
        if (!lock.Lock(paths, kLockWaitMs, &why) || !Recover(paths)) {
            // FError was cleared above. If Lock failed, it is still empty and the lock's reason is
            // used; if Recover failed, Fail has already filled it.
            if (FError.isEmpty())
                FError = why;
            return Fail(QStringLiteral("iPod «%1»: не удалось завершить прерванную запись: %2").arg(mount, FError));
        }
    }
    QString why;
    FDb = Parse(mount, &why);
    if (!FDb)
        return Fail(why);
    // The listing holds the master playlist's members in that playlist's order, not the order of
    // db->tracks. Indexes used by every other method refer to this listing.
    if (Itdb_Playlist* mpl = GPOD(itdb_playlist_mpl)(FDb)) {
        for (GList* l = mpl->members; l; l = l->next)
            FView.push_back(static_cast<Itdb_Track*>(l->data));
    }
    FMount = mount;
    return true;
}

// Puts back the saved database files first and clears FUnsettled once that works. Only if dead
// entries remain does it read the restored database and hand the list of files it names to
// SettleDeadEntries. The reading is freed right after.
bool TiPod::Recover(const TIPodPaths& paths)
{
    QString why;
    if (!RestoreDatabaseFiles(paths, &why))
        return Fail(why);
    FUnsettled = false;
    if (!HasDeadEntries(paths))
        return true;
    Itdb_iTunesDB* db = Parse(paths.Mount, &why);
    if (!db)
        return Fail(why);
    const QStringList listed = ListedFiles(db);
    GPOD(itdb_free)(db);
    SettleDeadEntries(paths, listed);
    return true;
}

// Can be called again at any time; a null FDb is skipped. Track pointers in FView belong to FDb,
// so both are dropped together.
void TiPod::Close()
{
    if (FDb)
        GPOD(itdb_free)(FDb);
    FDb = nullptr;
    FView.clear();
    FMount.clear();
}

// Stores the text and returns false, so callers can write "return Fail(...)".
bool TiPod::Fail(const QString& text)
{
    FError = text;
    return false;
}

// An index inside the listing that the fresh reading no longer has was removed by another program.
// An index outside the listing never existed, and gets a different message.
bool TiPod::FailMissing(int index)
{
    if (index >= 0 && index < Count())
        return Fail(QStringLiteral("песни %1 на iPod уже нет: её удалила другая программа").arg(IPodSongName(index)));
    return Fail(QStringLiteral("на iPod нет песни %1").arg(IPodSongName(index)));
}

// Uses the master playlist's name when it is non-empty; otherwise the last component of the mount
// path, so "/media/x/IPOD" gives "IPOD".
QString TiPod::Name() const
{
    if (FDb) {
        if (Itdb_Playlist* mpl = GPOD(itdb_playlist_mpl)(FDb); mpl && mpl->name && *mpl->name)
            return QString::fromUtf8(mpl->name);
    }
    return QFileInfo(FMount).fileName();
}

// Empty when no database is open or libgpod has no model number for the device.
QString TiPod::ModelNumber() const
{
    const Itdb_IpodInfo* info = FDb ? GPOD(itdb_device_get_ipod_info)(FDb->device) : nullptr;
    return info && info->model_number ? QString::fromLatin1(info->model_number) : QString();
}

// Empty when no database is open or the generation is unknown.
QString TiPod::ModelName() const
{
    const Itdb_IpodInfo* info = FDb ? GPOD(itdb_device_get_ipod_info)(FDb->device) : nullptr;
    if (!info || info->ipod_generation == ITDB_IPOD_GENERATION_UNKNOWN)
        return {};
    return QString::fromUtf8(GPOD(itdb_info_get_ipod_generation_string)(info->ipod_generation));
}

// Sets reason only when it refuses. Shuffle 3/4, nano 6, touch, iPhone and iPad are always
// refused. Nano 5 needs the HashInfo file, and nano 3/4 and classic need a FirewireGuid in
// SysInfo. Every other generation, including an unknown one, may be written.
bool TiPod::Writable(QString* reason) const
{
    auto refuse = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (!FDb)
        return refuse(QStringLiteral("iPod не открыт"));
    const Itdb_IpodInfo* info = GPOD(itdb_device_get_ipod_info)(FDb->device);
    const Itdb_IpodGeneration generation = info ? info->ipod_generation : ITDB_IPOD_GENERATION_UNKNOWN;
    const QString name = ModelName();
    const QString control = FMount + QStringLiteral("/iPod_Control/Device/");
    switch (generation) {
    case ITDB_IPOD_GENERATION_SHUFFLE_3:
    case ITDB_IPOD_GENERATION_SHUFFLE_4:
        return refuse(QStringLiteral("%1: запись на iPod shuffle третьего и четвёртого поколения не "
                                     "поддерживается, его база была бы записана не полностью")
                          .arg(name));
    case ITDB_IPOD_GENERATION_NANO_6:
        return refuse(QStringLiteral("%1: база этой модели защищена контрольной суммой, которую программа "
                                     "вычислить не умеет; iPod открыт только для чтения")
                          .arg(name));
    case ITDB_IPOD_GENERATION_NANO_5:
        if (!QFileInfo::exists(control + QStringLiteral("HashInfo")))
            return refuse(QStringLiteral("%1: для записи нужна контрольная сумма, а файла "
                                         "iPod_Control/Device/HashInfo на iPod нет; iPod открыт только для чтения")
                              .arg(name));
        break;
    case ITDB_IPOD_GENERATION_TOUCH_1:
    case ITDB_IPOD_GENERATION_TOUCH_2:
    case ITDB_IPOD_GENERATION_TOUCH_3:
    case ITDB_IPOD_GENERATION_TOUCH_4:
    case ITDB_IPOD_GENERATION_IPHONE_1:
    case ITDB_IPOD_GENERATION_IPHONE_2:
    case ITDB_IPOD_GENERATION_IPHONE_3:
    case ITDB_IPOD_GENERATION_IPHONE_4:
    case ITDB_IPOD_GENERATION_IPAD_1:
        return refuse(QStringLiteral("%1: запись на iPhone, iPod touch и iPad не поддерживается; открыт "
                                     "только для чтения")
                          .arg(name));
    case ITDB_IPOD_GENERATION_NANO_3:
    case ITDB_IPOD_GENERATION_NANO_4:
    case ITDB_IPOD_GENERATION_CLASSIC_1:
    case ITDB_IPOD_GENERATION_CLASSIC_2:
    case ITDB_IPOD_GENERATION_CLASSIC_3: {
        // The SysInfo value is allocated by libgpod and freed right after the check. An empty
        // string counts the same as a missing one.
        gchar* guid = GPOD(itdb_device_get_sysinfo)(FDb->device, "FirewireGuid");
        const bool known = guid && *guid;
        g_free(guid);
        if (!known)
            return refuse(QStringLiteral("%1: для записи базы нужен номер FirewireGuid, а в файле "
                                         "iPod_Control/Device/SysInfo его нет; iPod открыт только для чтения")
                              .arg(name));
        break;
    }
    default: break;
    }
    return true;
}

// The same checks as Writable, but the refusal goes to FError, so callers can simply return false.
bool TiPod::CheckWritable()
{
    QString reason;
    if (!FDb)
        return Fail(QStringLiteral("iPod не открыт"));
    if (!Writable(&reason))
        return Fail(reason);
    return true;
}

int TiPod::Count() const { return int(FView.size()); }

// Returns null outside the listing. After Update it can also return null inside it, for tracks the
// new reading did not match.
Itdb_Track* TiPod::TrackAt(int index) const { return index >= 0 && index < Count() ? FView[size_t(index)] : nullptr; }

TSongs TiPod::SongsFromIPod() const
{
    TSongs songs;
    const int n = Count();
    for (int k = 0; k < n; ++k)
        songs.Append(SongAt(k));
    return songs;
}

// A missing or video index gives an empty song, so the result still has one entry per index.
// FileName is the "#NNNN" name, not a path.
TSong TiPod::SongAt(int index) const
{
    TSong song;
    const Itdb_Track* track = TrackAt(index);
    if (!track || IsVideoTrack(track))
        return song;
    TrackToSong(track, song);
    song.FileName = IPodSongName(index);
    return song;
}

bool TiPod::IsVideo(int index) const
{
    const Itdb_Track* track = TrackAt(index);
    return track && IsVideoTrack(track);
}

// The full path of the track's file as libgpod builds it from the mount. Empty for a missing index
// or when libgpod gives no name.
QString TiPod::TrackFile(int index) const
{
    Itdb_Track* track = TrackAt(index);
    if (!track)
        return {};
    gchar* name = GPOD(itdb_filename_on_ipod)(track);
    QString file = name ? QFile::decodeName(name) : QString();
    g_free(name);
    return file;
}

// Finds the track at a listing index in another reading, db. A non-zero dbid must match exactly;
// if no track matches, the result is null and the position is not tried.
Itdb_Track* TiPod::SameTrack(Itdb_iTunesDB* db, int index) const
{
    const Itdb_Track* old = TrackAt(index);
    if (!old)
        return nullptr;
    if (old->dbid != 0) {
        for (GList* l = db->tracks; l; l = l->next) {
            auto* track = static_cast<Itdb_Track*>(l->data);
            if (track->dbid == old->dbid)
                return track;
        }
        return nullptr;
    }
    // A database without track ids: the same place in a list of the same length.
    Itdb_Playlist* mpl = GPOD(itdb_playlist_mpl)(db);
    // The position fallback needs the master playlist to have as many members as the listing. With
    // 10 listed and 9 read, it gives null, so a change meant for one song is never applied to
    // another.
    if (!mpl || int(g_list_length(mpl->members)) != Count())
        return nullptr;
    return static_cast<Itdb_Track*>(g_list_nth_data(mpl->members, guint(index)));
}

// The one write path. It takes the lock, finishes any interrupted write and parses a fresh
// reading, and change edits that reading. It then saves copies of the database files, writes, and
// checks the result. Any failure restores the copies. On success the new reading replaces FDb, so
// track pointers taken from the old reading are no longer valid.
bool TiPod::Update(const std::function<bool(Itdb_iTunesDB* db)>& change, bool dropsArtwork)
{
    if (!CheckWritable())
        return false;
    const TIPodPaths paths = IPodPathsOf(FMount);
    TIPodLock lock;
    QString why;
    if (!lock.Lock(paths, kLockWaitMs, &why))
        return Fail(why);
    if (!Recover(paths))
        return false;
    Itdb_iTunesDB* db = Parse(FMount, &why);
    if (!db)
        return Fail(why);
    // Change reports its own failure through Fail before returning false. No copies exist yet, so
    // freeing the reading is all the undoing needed.
    if (!change(db)) {
        GPOD(itdb_free)(db);
        return false;
    }
    // The copies let a failed write be undone. If saving them fails, the partial copies are
    // dropped and nothing is written.
    if (!KeepDatabaseFiles(paths, dropsArtwork, &why)) {
        ForgetDatabaseFiles(paths);
        GPOD(itdb_free)(db);
        return Fail(QStringLiteral("не удалось сохранить копию базы iPod перед записью: %1").arg(why));
    }
    // libgpod says nothing of a failed artwork write, which it makes first and replaces ArtworkDB with each
    // time: an ArtworkDB still the old file afterwards, or written files that do not read back as they were
    // meant, fail the write.
    const QByteArray artworkDb = QFile::encodeName(paths.Artwork + QStringLiteral("/ArtworkDB"));
    struct stat artworkBefore {};
    // The inode, size and modification time are recorded so the check after the write can tell
    // whether ArtworkDB was replaced.
    const bool hadArtwork = ::stat(artworkDb.constData(), &artworkBefore) == 0;
    GError* error = nullptr;
    bool written = GPOD(itdb_write)(db, &error);
    QString text = QStringLiteral("не удалось записать базу iPod: %1").arg(TakeGError(error));
    if (written && GPOD(itdb_device_supports_artwork)(db->device)) {
        struct stat after {};
        const bool hasArtwork = ::stat(artworkDb.constData(), &after) == 0;
        // After the write, ArtworkDB must exist and differ from the earlier file in inode, size or
        // modification time. A file that was missing before and exists now passes.
        written = hasArtwork &&
                  !(hadArtwork && after.st_ino == artworkBefore.st_ino && after.st_size == artworkBefore.st_size &&
                    after.st_mtim.tv_sec == artworkBefore.st_mtim.tv_sec &&
                    after.st_mtim.tv_nsec == artworkBefore.st_mtim.tv_nsec);
        if (!written)
            text = QStringLiteral("не удалось записать обложки в базу iPod");
    }
    if (written) {
        Itdb_iTunesDB* check = Parse(FMount, &why);
        // A second, independent reading of the written files must show the same counts. For
        // example, 120 tracks with 80 covers must read back as 120 and 80.
        written = check && TrackCounts(check) == TrackCounts(db);
        if (check)
            GPOD(itdb_free)(check);
        if (!written)
            text = check ? QStringLiteral("записанная база iPod читается не так, как была записана") : why;
    }
    // FDb and FView are untouched, so the listing stays usable. If the copies cannot be restored,
    // FUnsettled is set. The next Update calls Recover first, and that tries the restore again.
    if (!written) {
        GPOD(itdb_free)(db);
        if (!RestoreDatabaseFiles(paths, &why)) {
            FUnsettled = true;
            text += QStringLiteral("; прежняя база не восстановлена (%1), это будет сделано при следующем "
                                   "подключении")
                        .arg(why);
        }
        return Fail(text);
    }
    ForgetDatabaseFiles(paths);
    // The listing's tracks in the written reading, before the old reading goes.
    std::vector<Itdb_Track*> view(FView.size(), nullptr);
    for (size_t i = 0; i < FView.size(); ++i)
        view[i] = SameTrack(db, int(i));
    FView = std::move(view);
    GPOD(itdb_free)(FDb);
    FDb = db;
    return true;
}

namespace {

// Takes a track out of every playlist and the database, and frees it.
void RemoveTrack(Itdb_iTunesDB* db, Itdb_Track* track)
{
    for (GList* l = db->playlists; l; l = l->next) {
        auto* pl = static_cast<Itdb_Playlist*>(l->data);
        // Repeats until the playlist no longer contains the track, so every entry of it in that
        // playlist goes.
        while (GPOD(itdb_playlist_contains_track)(pl, track))
            GPOD(itdb_playlist_remove_track)(pl, track);
    }
    GPOD(itdb_track_remove)(track);
}

}   // namespace

// The file is copied before the database lock is taken; only the database change runs under it. If
// the change fails, the copy is deleted when the old database is known to be back.
bool TiPod::AddFile(const QString& file, const TSong& song, const QByteArray& coverJpeg)
{
    FError.clear();
    if (!CheckWritable())
        return false;
    const QFileInfo info(file);
    if (!info.isFile())
        return Fail(QStringLiteral("файл «%1» не найден").arg(file));

    // The copy gets a name of this program's own in a music folder; the journal names it before it exists,
    // so that a copy a kill interrupts is found and removed by the next run.
    const TIPodPaths paths = IPodPathsOf(FMount);
    const QStringList folders =
        QDir(paths.Music).entryList({QStringLiteral("F*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (folders.isEmpty())
        return Fail(QStringLiteral("на iPod нет папок для музыки в «%1»").arg(paths.Music));
    // Picks one of the F* music folders at random; the empty case was refused above.
    const QString& folder = folders[int(QRandomGenerator::global()->bounded(folders.size()))];
    // A random eight-digit hex name with the lower-cased suffix, e.g. "F07/lyrv00a3f1c2.mp3" under
    // the music folder.
    const QString dest = QStringLiteral("%1/%2/lyrv%3.%4")
                             .arg(paths.Music, folder)
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                             .arg(info.suffix().toLower());
    TIPodFileEntry entry;
    QString why;
    if (!entry.Begin(paths, QDir(FMount).relativeFilePath(dest), &why))
        return Fail(QStringLiteral("не удалось скопировать «%1» на iPod: %2").arg(info.fileName(), why));
    if (!CopyNewFile(file, dest, Stopped, &why)) {
        entry.Finish();
        return Fail(QStringLiteral("не удалось скопировать «%1» на iPod: %2").arg(info.fileName(), why));
    }

    Itdb_Track* added = nullptr;
    const bool written = Update(
        [&](Itdb_iTunesDB* db) {
            Itdb_Track* track = GPOD(itdb_track_new)();
            SongToTrack(song, track);
            SetText(track->filetype, FileTypeFor(file));
            track->mediatype = ITDB_MEDIATYPE_AUDIO;
            track->tracklen = gint32(std::lround(song.Performance.Duration * 1000.0));
            track->bitrate = song.Performance.BitRateInt;
            track->samplerate = guint16(std::clamp(song.Performance.SampleRate.toInt(), 0, 65535));
            track->size = guint32(info.size());
            track->time_added = std::time(nullptr);
            // Added at the end of the database and of the master playlist. This matches appending
            // to FView, since Open builds the listing from the master playlist.
            GPOD(itdb_track_add)(db, track, -1);
            GPOD(itdb_playlist_add_track)(GPOD(itdb_playlist_mpl)(db), track, -1);
            GError* error = nullptr;
            // If itdb_cp_finalize fails, the new track is taken out of every playlist and the
            // database before failing, so no half-added track remains in the reading.
            if (!GPOD(itdb_cp_finalize)(track, QFile::encodeName(FMount).constData(),
                                        QFile::encodeName(dest).constData(), &error)) {
                const QString text = TakeGError(error);
                RemoveTrack(db, track);
                return Fail(QStringLiteral("не удалось скопировать «%1» на iPod: %2").arg(info.fileName(), text));
            }
            if (!coverJpeg.isEmpty() && GPOD(itdb_device_supports_artwork)(db->device))
                GPOD(itdb_track_set_thumbnails_from_data)
                (track, reinterpret_cast<const guchar*>(coverJpeg.constData()), gsize(coverJpeg.size()));
            // The pointer belongs to db, and db becomes FDb only if Update succeeds, so it is
            // stored in FView only then.
            added = track;
            return true;
        },
        false);
    if (!written) {
        // While the old database is not back, it may list the copy: the next run decides.
        if (!FUnsettled && (QFile::remove(dest) || !QFileInfo::exists(dest)))
            entry.Finish();
        return false;
    }
    entry.Finish();
    FView.push_back(added);
    return true;
}

// CoverPicture() is shared, so it is saved and put back, leaving the caller's picture unchanged. A
// file that ReadSong cannot read is refused; a file without a cover is added without one.
bool TiPod::AddFile(const QString& file)
{
    TSong song;
    if (!ReadSong(file, song))
        return Fail(QStringLiteral("«%1»: такие файлы на iPod не добавляются").arg(QFileInfo(file).fileName()));
    QByteArray cover;
    TCoverPicture saved = CoverPicture();
    if (ReadCover(file))
        cover = CoverPicture().JpegBytes();
    CoverPicture() = saved;
    return AddFile(file, song, cover);
}

bool TiPod::DeleteTracks(QVector<int> indices)
{
    FError.clear();
    if (!CheckWritable())
        return false;
    // Sorted and duplicates dropped, so {5, 2, 5} becomes {2, 5}. Every index must exist before
    // anything is journalled, and dropsArtwork is set if any of them has a cover.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    bool dropsArtwork = false;
    for (int index : indices) {
        Itdb_Track* track = TrackAt(index);
        if (!track)
            return FailMissing(index);
        dropsArtwork = dropsArtwork || GPOD(itdb_track_has_thumbnails)(track);
    }
    // The database lets go of the songs first, then the files go: a file that cannot be deleted is then only
    // space lost, never a song the iPod lists without its file. The journal names each file meanwhile, so
    // that one a failure or a kill leaves behind goes with the next run.
    const TIPodPaths paths = IPodPathsOf(FMount);
    const QString music = QFileInfo(paths.Music).canonicalFilePath();
    QStringList files;
    std::vector<std::unique_ptr<TIPodFileEntry>> entries;
    for (int index : indices) {
        const QString file = QFileInfo(TrackFile(index)).canonicalFilePath();
        // Only files whose canonical path lies inside the canonical music folder are journalled
        // and deleted. A track whose file is already missing gives an empty path, so only its
        // database entry goes.
        if (file.isEmpty() || music.isEmpty() || !file.startsWith(music + QLatin1Char('/')))
            continue;
        auto entry = std::make_unique<TIPodFileEntry>();
        QString why;
        // Nothing has been removed yet, so the entries made so far are finished and the call
        // fails.
        if (!entry->Begin(paths, QDir(FMount).relativeFilePath(file), &why)) {
            for (auto& e : entries)
                e->Finish();
            return Fail(QStringLiteral("песни не удалены: %1").arg(why));
        }
        files.append(file);
        entries.push_back(std::move(entry));
    }
    const bool removed = Update(
        [&](Itdb_iTunesDB* db) {
            QVector<Itdb_Track*> tracks;
            // Every track is located before any is removed, so one index missing from the fresh
            // reading fails the whole change with nothing removed.
            for (int index : indices) {
                Itdb_Track* track = SameTrack(db, index);
                if (!track)
                    return FailMissing(index);
                tracks.append(track);
            }
            for (Itdb_Track* track : tracks)
                RemoveTrack(db, track);
            return true;
        },
        dropsArtwork);
    if (!removed) {
        for (auto& e : entries) {
            // While the old database is not back, the entries are released so the next run can
            // decide. Otherwise the database still lists the files, so they stay and their entries
            // are finished.
            if (FUnsettled)
                e->Release();
            else
                e->Finish();
        }
        return false;
    }
    // Erased from the highest index down, so earlier erasures do not shift later ones: {2, 5}
    // erases 5, then 2.
    for (auto i = indices.crbegin(); i != indices.crend(); ++i)
        FView.erase(FView.begin() + *i);
    QStringList failed;
    for (int i = 0; i < files.size(); ++i) {
        QFile file(files[i]);
        // A file that is already gone counts as removed. A file that stays is released for the
        // next run and named in the error.
        if (file.remove() || !file.exists()) {
            entries[size_t(i)]->Finish();
        } else {
            failed.append(QStringLiteral("«%1»: %2").arg(files[i], file.errorString()));
            entries[size_t(i)]->Release();
        }
    }
    // The database change stands even when this returns false.
    if (!failed.isEmpty())
        return Fail(QStringLiteral("песни удалены из базы iPod, но их файлы не удалены (программа попробует "
                                   "ещё раз при следующем подключении): %1")
                        .arg(failed.join(QStringLiteral("; "))));
    return true;
}

// The index is checked against the listing first, then matched again in the fresh reading, since
// another program may have changed the database in between. Only tags are written.
bool TiPod::WriteTrack(int index, const TSong& song)
{
    FError.clear();
    if (!CheckWritable())
        return false;
    if (!TrackAt(index))
        return FailMissing(index);
    return Update(
        [&](Itdb_iTunesDB* db) {
            Itdb_Track* track = SameTrack(db, index);
            if (!track)
                return FailMissing(index);
            SongToTrack(song, track);
            return true;
        },
        false);
}

bool TiPod::ReadArtwork(int index, TCoverPicture& picture) const
{
    Itdb_Track* track = TrackAt(index);
    if (!track || !GPOD(itdb_track_has_thumbnails)(track))
        return false;
    // The pixbuf is released at the end on every path after this point, whether or not the
    // conversion succeeds.
    auto* pixbuf = static_cast<GdkPixbuf*>(GPOD(itdb_track_get_thumbnail)(track, -1, -1));
    if (!pixbuf)
        return false;
    const int width = GPOD(gdk_pixbuf_get_width)(pixbuf);
    const int height = GPOD(gdk_pixbuf_get_height)(pixbuf);
    const int channels = GPOD(gdk_pixbuf_get_n_channels)(pixbuf);
    const int stride = GPOD(gdk_pixbuf_get_rowstride)(pixbuf);
    const guchar* pixels = GPOD(gdk_pixbuf_get_pixels)(pixbuf);
    bool ok = false;
    // Only 8-bit pixbufs with at least three channels are converted. Alpha and row padding are
    // dropped: a 100x100 four-channel image with a stride of 400 gives 30000 RGB bytes, which are
    // encoded as JPEG at quality 95.
    if (width > 0 && height > 0 && channels >= 3 && GPOD(gdk_pixbuf_get_bits_per_sample)(pixbuf) == 8) {
        QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
        char* out = rgb.data();
        for (int y = 0; y < height; ++y) {
            const guchar* row = pixels + qsizetype(y) * stride;
            for (int x = 0; x < width; ++x) {
                *out++ = char(row[qsizetype(x) * channels]);
                *out++ = char(row[x * channels + 1]);
                *out++ = char(row[x * channels + 2]);
            }
        }
        ok = picture.LoadFromPixelsAsJpeg(width, height, rgb, 95);
    }
    GPOD(g_object_unref)(pixbuf);
    return ok;
}

// An empty picture means deleting the cover. The last argument tells Update whether an existing
// cover is being replaced.
bool TiPod::SetArtwork(int index, const TCoverPicture& picture)
{
    FError.clear();
    if (picture.IsEmpty())
        return DeleteArtwork(index);
    if (!CheckWritable())
        return false;
    Itdb_Track* old = TrackAt(index);
    if (!old)
        return FailMissing(index);
    if (!GPOD(itdb_device_supports_artwork)(FDb->device))
        return Fail(QStringLiteral("эта модель iPod не показывает обложки"));
    const QByteArray jpeg = picture.JpegBytes();
    return Update(
        [&](Itdb_iTunesDB* db) {
            Itdb_Track* track = SameTrack(db, index);
            if (!track)
                return FailMissing(index);
            if (!GPOD(itdb_track_set_thumbnails_from_data)(track, reinterpret_cast<const guchar*>(jpeg.constData()),
                                                           gsize(jpeg.size())))
                return Fail(QStringLiteral("обложку не удалось передать iPod"));
            return true;
        },
        GPOD(itdb_track_has_thumbnails)(old));
}

// A track without a cover returns true without writing the database.
bool TiPod::DeleteArtwork(int index)
{
    FError.clear();
    if (!CheckWritable())
        return false;
    Itdb_Track* old = TrackAt(index);
    if (!old)
        return FailMissing(index);
    if (!GPOD(itdb_track_has_thumbnails)(old))
        return true;
    return Update(
        [&](Itdb_iTunesDB* db) {
            Itdb_Track* track = SameTrack(db, index);
            if (!track)
                return FailMissing(index);
            GPOD(itdb_track_remove_thumbnails)(track);
            return true;
        },
        true);
}

bool TiPod::Eject(const QString& mount, QString* message)
{
    // The block device mounted at the given path is what udisksctl unmounts. Without it or without
    // udisksctl, message gets a hint to unmount by hand.
    const QString device = MountedDevice(mount);
    const QString udisks = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
    const QString byHand = QStringLiteral("Отключите его вручную: umount \"%1\"").arg(mount);
    auto fail = [message](const QString& text) {
        if (message)
            *message = text;
        return false;
    };
    if (udisks.isEmpty())
        return fail(QStringLiteral("Программа udisksctl (пакет Debian «udisks2») не найдена, iPod не извлечён. ") +
                    byHand);
    if (device.isEmpty())
        return fail(QStringLiteral("Не найдено устройство, смонтированное в «%1». ").arg(mount) + byHand);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(udisks,
                  {QStringLiteral("unmount"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), device});
    // A timeout after 60 s, a crash or a non-zero exit all fail. The merged output is read before
    // the kill, and an empty output falls back to QProcess's error text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        process.kill();
        return fail(QStringLiteral("iPod не извлечён: %1. ").arg(output.isEmpty() ? process.errorString() : output) +
                    byHand);
    }
    // On success message is cleared, so the caller never sees an earlier failure text.
    if (message)
        message->clear();
    return true;
}
