// The iPod's lock and journals, over flock and plain POSIX files so that every step is one system call a crash
// can fall between and the next run can tell where it fell.
#include "devices/IPodJournal.h"

#include "devices/IPodLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// GLib names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
extern "C" {
#include <gpod/itdb.h>
}
#pragma pop_macro("signals")

namespace {

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString TakeGPath(gchar* path)
{
    QString result = path ? QFile::decodeName(path) : QString();
    g_free(path);
    return result;
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes Text into Path through a flushed temporary file and one rename.
bool WriteSynced(const QString& path, const QByteArray& text, QString* error)
{
    const QString temporary = path + QStringLiteral(".new");
    const int fd = ::open(Native(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && WriteAll(fd, text.constData(), text.size()) && ::fsync(fd) == 0;
    if (!ok)
        *error = QStringLiteral("«%1»: %2").arg(temporary, SystemError());
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(Native(temporary).constData(), Native(path).constData()) != 0) {
        *error = QStringLiteral("«%1»: %2").arg(path, SystemError());
        ok = false;
    }
    if (!ok)
        ::unlink(Native(temporary).constData());
    else
        SyncFolder(QFileInfo(path).path());
    return ok;
}

QStringList Thumbnails(const QString& artwork)
{
    return QDir(artwork).entryList({QStringLiteral("*.ithmb")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The entries of the journal, plain ones and ones still being made.
QStringList EntryNames(const TIPodPaths& paths)
{
    return QDir(paths.Journal())
        .entryList({QStringLiteral("copy-*"), QStringLiteral(".copy-*.new")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Opens an entry and takes its lock when no process holds it; -1 otherwise.
int TakeEntry(const QString& entry)
{
    const int fd = ::open(Native(entry).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}   // namespace

bool CopyNewFile(const QString& from, const QString& to, const std::function<bool()>& stopped, QString* error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("«%1»: %2").arg(from, in.errorString());
        return false;
    }
    const int fd = ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("«%1»: %2").arg(to, SystemError());
        return false;
    }
    bool ok = true, stop = false;
    while (ok) {
        if (stopped && stopped()) {
            stop = true;
            break;
        }
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) {
            ok = in.error() == QFileDevice::NoError;
            if (!ok)
                *error = QStringLiteral("«%1»: %2").arg(from, in.errorString());
            break;
        }
        ok = WriteAll(fd, chunk.constData(), chunk.size());
        if (!ok)
            *error = QStringLiteral("«%1»: %2").arg(to, SystemError());
    }
    if (ok && !stop && ::fsync(fd) != 0) {
        *error = QStringLiteral("«%1»: %2").arg(to, SystemError());
        ok = false;
    }
    ::close(fd);
    if (ok && !stop)
        return true;
    if (stop)
        *error = QStringLiteral("остановлено");
    ::unlink(Native(to).constData());
    return false;
}

TIPodPaths IPodPathsOf(const QString& mount)
{
    TIPodPaths paths;
    // The journal names files relative to the mount, which must not depend on the working folder.
    paths.Mount = QFileInfo(mount).absoluteFilePath();
    const QByteArray m = Native(paths.Mount);
    const QString control = TakeGPath(GPOD(itdb_get_control_dir)(m.constData()));
    paths.ITunes = TakeGPath(GPOD(itdb_get_itunes_dir)(m.constData()));
    if (paths.ITunes.isEmpty() && !control.isEmpty())
        paths.ITunes = control + QStringLiteral("/iTunes");
    paths.Artwork = TakeGPath(GPOD(itdb_get_artwork_dir)(m.constData()));
    if (paths.Artwork.isEmpty() && !control.isEmpty())
        paths.Artwork = control + QStringLiteral("/Artwork");
    paths.Music = TakeGPath(GPOD(itdb_get_music_dir)(m.constData()));
    if (paths.Music.isEmpty() && !control.isEmpty())
        paths.Music = control + QStringLiteral("/Music");
    return paths;
}

bool TIPodLock::Lock(const TIPodPaths& paths, int timeoutMs, QString* error)
{
    Unlock();
    FFd = ::open(Native(paths.LockFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (FFd < 0) {
        *error = QStringLiteral("не удалось открыть «%1»: %2").arg(paths.LockFile(), SystemError());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || timer.elapsed() > timeoutMs) {
            *error = errno == EWOULDBLOCK ? QStringLiteral("базу iPod сейчас меняет другая программа, попробуйте позже")
                                          : QStringLiteral("не удалось заблокировать базу iPod: %1").arg(SystemError());
            Unlock();
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void TIPodLock::Unlock()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TIPodFileEntry::Begin(const TIPodPaths& paths, const QString& relativeFile, QString* error)
{
    Release();
    if (!QDir().mkpath(paths.Journal())) {
        *error = QStringLiteral("не удалось создать папку «%1»").arg(paths.Journal());
        return false;
    }
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 16);
    // Made under a name settling ignores the content of, so that no one reads it half written.
    const QString making = paths.Journal() + QStringLiteral("/.copy-%1.new").arg(token);
    const QString entry = paths.Journal() + QStringLiteral("/copy-%1").arg(token);
    const int fd = ::open(Native(making).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("«%1»: %2").arg(making, SystemError());
        return false;
    }
    const QByteArray text = relativeFile.toUtf8();
    if (::flock(fd, LOCK_EX) != 0 || !WriteAll(fd, text.constData(), text.size()) || ::fsync(fd) != 0 ||
        ::rename(Native(making).constData(), Native(entry).constData()) != 0) {
        *error = QStringLiteral("«%1»: %2").arg(entry, SystemError());
        ::unlink(Native(making).constData());
        ::close(fd);
        return false;
    }
    SyncFolder(paths.Journal());
    FFd = fd;
    FEntry = entry;
    return true;
}

void TIPodFileEntry::Finish()
{
    if (!FEntry.isEmpty())
        ::unlink(Native(FEntry).constData());
    Release();
}

void TIPodFileEntry::Release()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FEntry.clear();
}

bool HasDeadEntries(const TIPodPaths& paths)
{
    for (const QString& name : EntryNames(paths)) {
        const int fd = TakeEntry(paths.Journal() + QLatin1Char('/') + name);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

QStringList SettleDeadEntries(const TIPodPaths& paths, const QStringList& listed)
{
    QSet<QString> kept;
    for (const QString& file : listed)
        kept.insert(QFileInfo(file).canonicalFilePath());
    const QString music = QDir::cleanPath(QFileInfo(paths.Music).canonicalFilePath());
    QStringList removed;
    for (const QString& name : EntryNames(paths)) {
        const QString entry = paths.Journal() + QLatin1Char('/') + name;
        const int fd = TakeEntry(entry);
        if (fd < 0)
            continue;
        bool settled = true;
        if (!name.startsWith(QLatin1Char('.'))) {
            QFile text;
            QByteArray relative;
            if (text.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
                relative = text.readAll();
            const QFileInfo file(paths.Mount + QLatin1Char('/') + QString::fromUtf8(relative));
            const QString real = file.canonicalFilePath();
            // Only a file inside the music folders, never a folder or a link elsewhere.
            const bool inMusic = !music.isEmpty() && real.startsWith(music + QLatin1Char('/'));
            if (inMusic && file.isFile() && !file.isSymLink() && !kept.contains(real)) {
                if (QFile::remove(real))
                    removed.append(real);
                else
                    settled = false;
            }
        }
        if (settled)
            ::unlink(Native(entry).constData());
        ::close(fd);
    }
    return removed;
}

bool KeepDatabaseFiles(const TIPodPaths& paths, bool wholeThumbnails, QString* error)
{
    const QString folder = paths.WriteJournal();
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("не удалось создать папку «%1»").arg(folder);
        return false;
    }
    const QDir mount(paths.Mount);
    QByteArray state;
    int kept = 0;
    auto keep = [&](const QString& file) {
        const QString relative = mount.relativeFilePath(file);
        if (!QFileInfo(file).isFile()) {
            state += "absent\t" + relative.toUtf8() + "\n";
            return true;
        }
        const QString copy = QStringLiteral("k%1").arg(kept++);
        state += "copy\t" + relative.toUtf8() + "\t" + copy.toUtf8() + "\n";
        return CopyNewFile(file, folder + QLatin1Char('/') + copy, {}, error);
    };
    for (const char* name : {"iTunesDB", "iTunesCDB", "iTunesSD"}) {
        if (!keep(paths.ITunes + QLatin1Char('/') + QLatin1String(name)))
            return false;
    }
    if (!keep(paths.Artwork + QStringLiteral("/ArtworkDB")))
        return false;
    state += "thumbnails\t" + mount.relativeFilePath(paths.Artwork).toUtf8() + "\n";
    for (const QString& name : Thumbnails(paths.Artwork)) {
        const QString file = paths.Artwork + QLatin1Char('/') + name;
        if (wholeThumbnails) {
            if (!keep(file))
                return false;
        } else {
            state += "size\t" + mount.relativeFilePath(file).toUtf8() + "\t" +
                     QByteArray::number(QFileInfo(file).size()) + "\n";
        }
    }
    SyncFolder(folder);
    return WriteSynced(folder + QStringLiteral("/state"), state, error);
}

void ForgetDatabaseFiles(const TIPodPaths& paths)
{
    ::unlink(Native(paths.WriteJournal() + QStringLiteral("/state")).constData());
    QDir(paths.WriteJournal()).removeRecursively();
}

bool RestoreDatabaseFiles(const TIPodPaths& paths, QString* error)
{
    const QString folder = paths.WriteJournal();
    QFile stateFile(folder + QStringLiteral("/state"));
    if (!stateFile.open(QIODevice::ReadOnly)) {
        // Without a state the write had not begun: what lies there is a keeping that never finished.
        if (QFileInfo::exists(folder))
            QDir(folder).removeRecursively();
        return true;
    }
    const QList<QByteArray> lines = stateFile.readAll().split('\n');
    stateFile.close();
    QSet<QString> known;
    QString thumbnails;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 2)
            continue;
        const QString target = paths.Mount + QLatin1Char('/') + QString::fromUtf8(f[1]);
        const QByteArray& kind = f[0];
        if (kind == "thumbnails") {
            thumbnails = target;
            continue;
        }
        known.insert(QFileInfo(target).fileName());
        if (kind == "copy" && f.size() >= 3) {
            // A copy already renamed back by an earlier try is gone from the journal.
            const QString copy = folder + QLatin1Char('/') + QString::fromUtf8(f[2]);
            if (QFileInfo::exists(copy) && ::rename(Native(copy).constData(), Native(target).constData()) != 0) {
                *error = QStringLiteral("не удалось вернуть «%1»: %2").arg(target, SystemError());
                return false;
            }
        } else if (kind == "absent") {
            if (::unlink(Native(target).constData()) != 0 && errno != ENOENT) {
                *error = QStringLiteral("не удалось удалить «%1»: %2").arg(target, SystemError());
                return false;
            }
        } else if (kind == "size" && f.size() >= 3) {
            const qint64 size = f[2].toLongLong();
            if (QFileInfo(target).size() > size && ::truncate(Native(target).constData(), size) != 0) {
                *error = QStringLiteral("не удалось вернуть размер «%1»: %2").arg(target, SystemError());
                return false;
            }
        }
    }
    if (!thumbnails.isEmpty()) {
        for (const QString& name : Thumbnails(thumbnails)) {
            if (!known.contains(name))
                ::unlink(Native(thumbnails + QLatin1Char('/') + name).constData());
        }
    }
    SyncFolder(paths.ITunes);
    SyncFolder(paths.Artwork);
    ForgetDatabaseFiles(paths);
    return true;
}
