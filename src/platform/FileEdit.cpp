// One locked, all-or-nothing change of one file, and the journal that finishes a change a crash interrupted.
#include "platform/FileEdit.h"

#include "platform/AtomicFile.h"
#include "platform/FileSync.h"
#include "platform/UndoJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString OsError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

std::atomic<int> gLockWaitMs{10000};
std::mutex gJournalLock;
QString gJournalFolder;
bool gJournalReady = false;
std::atomic<unsigned> gRecordCounter{0};

thread_local quint64 tChangedMeanwhile = 0;
thread_local TFileEdit* tShared = nullptr;

// The kernel stops a write only between pages; an interrupted write leaves whole pages of its new bytes.
constexpr qint64 kPage = 4096;
// Copy records keep a checksum of the old content per page.
constexpr qint64 kCopyBlock = kPage;
// Parsers read a header's first bytes, then the header, then its parts, and the writer, the journal and the checks
// read the same tags again; on a share each read is a round trip. A read under kReadBlock fetches that much, and
// reads of up to kKeepRead bytes, kKeepLimit in all, are kept for the edit's life (a large cover, or audio, is read
// again).
constexpr qint64 kReadBlock = 65536;
constexpr qint64 kKeepRead = 256 << 10;
constexpr qint64 kKeepLimit = 1 << 20;

std::mutex gStaleLock;
QHash<QString, QStringList> gStaleCandidates;   // per folder: its hidden ".tmp" names when first looked at

// All of Size bytes at Offset through pread or pwrite, whatever they do in pieces; an early end is EIO.
template <typename Buffer, typename Call>
bool Transfer(Call call, int fd, Buffer data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = call(fd, data, size_t(std::min<qint64>(size, 1 << 30)), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool WriteAll(int fd, const char* data, qint64 size, qint64 offset)
{
    return Transfer(::pwrite, fd, data, size, offset);
}
bool ReadAll(int fd, char* data, qint64 size, qint64 offset) { return Transfer(::pread, fd, data, size, offset); }

bool Truncate(int fd, qint64 size)
{
    for (;;) {
        if (::ftruncate(fd, off_t(size)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Copies Length bytes of From into To at the same offsets.
bool CopyRange(int from, int to, qint64 offset, qint64 length)
{
    loff_t in = offset, out = offset;
    while (length > 0) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(std::min<qint64>(length, 1 << 30)), 0);
        if (n > 0) {
            length -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            break;
        return false;
    }
    QByteArray buffer;
    while (length > 0) {
        buffer.resize(qsizetype(std::min<qint64>(length, 1 << 20)));
        if (!ReadAll(from, buffer.data(), buffer.size(), in) || !WriteAll(to, buffer.constData(), buffer.size(), out))
            return false;
        in += buffer.size();
        out += buffer.size();
        length -= buffer.size();
    }
    return true;
}

// Reserves the blocks a write beyond the end will need without changing the file's length, so that a full disk
// is found before anything is written.
int Reserve(int fd, qint64 from, qint64 length)
{
    if (length <= 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(length)) == 0)
        return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL ? 0 : errno;
}

bool SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// ---- the edit journal ----

// One record per edit in progress: an in-place change of several writes lists, for each write in order, the
// bytes it replaces and the file's length before it; a new content copied into the file names the flushed
// copy. The record is complete before the file is touched (it appears by rename) and goes once the file is done.
enum class TRecordKind { Undo, Copy };

struct TUndoEntry {
    qint64 Offset = 0;
    qint64 Length = 0;
    qint64 SizeBefore = 0;
    QByteArray NewHash;   // of the bytes the write put there, per page (PageHashes); empty for a change of length
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The CRC-32C of each piece of Length bytes at Offset that lies in one page of the file, in hex, joined by commas.
QByteArray PageHashes(const char* data, qint64 offset, qint64 length)
{
    QByteArray out;
    for (qint64 at = 0; at < length;) {
        const qint64 n = std::min(length - at, kPage - (offset + at) % kPage);
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(Crc32c(data + at, n), 16);
        at += n;
    }
    return out;
}

// Whether Now, the bytes at Offset, is what a write of bytes with NewHashes over Old could have left: the old
// bytes, the new ones, or new pages followed by old bytes.
bool LeftByWrite(const QByteArray& now, const char* old, qint64 offset, const QByteArray& newHashes)
{
    const QList<QByteArray> hashes = newHashes.split(',');
    qint64 newEnd = 0;
    for (const QByteArray& hash : hashes) {
        const qint64 n = std::min(qint64(now.size()) - newEnd, kPage - (offset + newEnd) % kPage);
        if (n <= 0 || QByteArray::number(Crc32c(now.constData() + newEnd, n), 16) != hash)
            break;
        newEnd += n;
    }
    qint64 oldFrom = now.size();
    while (oldFrom > newEnd && now[oldFrom - 1] == old[oldFrom - 1])
        --oldFrom;
    return oldFrom <= newEnd;
}

// The file's birth time where the file system keeps one: with device and inode it tells the file apart from
// a later one that got the same inode number.
QByteArray BirthOf(const struct statx& stx)
{
    if (!(stx.stx_mask & STATX_BTIME))
        return "-";
    return QByteArray::number(qint64(stx.stx_btime.tv_sec)) + '.' + QByteArray::number(stx.stx_btime.tv_nsec);
}

QByteArray BirthTime(int fd)
{
    struct statx stx {};
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 ? BirthOf(stx) : QByteArray("-");
}

timespec TimeOf(const statx_timestamp& t) { return {time_t(t.tv_sec), long(t.tv_nsec)}; }

// The status of Fd and its birth time in one call (on a share one round trip instead of two).
bool StatusAndBirth(int fd, struct stat& st, QByteArray& birth)
{
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return false;
    if ((stx.stx_mask & STATX_BASIC_STATS) != STATX_BASIC_STATS) {
        birth = BirthOf(stx);
        return ::fstat(fd, &st) == 0;
    }
    st = {};
    st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st.st_ino = ino_t(stx.stx_ino);
    st.st_mode = mode_t(stx.stx_mode);
    st.st_nlink = nlink_t(stx.stx_nlink);
    st.st_uid = stx.stx_uid;
    st.st_gid = stx.stx_gid;
    st.st_rdev = makedev(stx.stx_rdev_major, stx.stx_rdev_minor);
    st.st_size = off_t(stx.stx_size);
    st.st_blksize = blksize_t(stx.stx_blksize);
    st.st_blocks = blkcnt_t(stx.stx_blocks);
    st.st_atim = TimeOf(stx.stx_atime);
    st.st_mtim = TimeOf(stx.stx_mtime);
    st.st_ctim = TimeOf(stx.stx_ctime);
    birth = BirthOf(stx);
    return true;
}

struct TRecord {
    TRecordKind Kind = TRecordKind::Undo;
    QString Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    QByteArray Birth = "-";
    qint64 Size = 0;        // the new content's length (Copy), the length after every write (Undo)
    QString Temp;           // the new content (Copy)
    qint64 OldSize = -1;    // the file's length before the copy (Copy)
    QByteArray OldBlocks;   // the CRC-32C of each kCopyBlock of the file before the copy, in hex, by commas
    std::vector<TUndoEntry> Entries;
    QByteArray Data;   // the replaced bytes of every entry, one after another
};

// A record of an edit of the file at Path, open as Fd with the status St, whose result is Size bytes long; its
// birth time is Birth when known.
TRecord NewRecord(TRecordKind kind, const QString& path, int fd, const struct stat& st, qint64 size,
                  const QByteArray& birth = {})
{
    TRecord r;
    r.Kind = kind;
    r.Path = path;
    r.Device = st.st_dev;
    r.Inode = st.st_ino;
    r.Birth = birth.isEmpty() ? BirthTime(fd) : birth;
    r.Size = size;
    return r;
}

QString EnsureJournalFolder()
{
    std::lock_guard<std::mutex> guard(gJournalLock);
    if (gJournalFolder.isEmpty())
        gJournalFolder = QDir(QDir::tempPath()).filePath(QStringLiteral("lyrevane-journal-%1").arg(::getuid()));
    if (!gJournalReady) {
        QDir().mkpath(gJournalFolder);
        QFile::setPermissions(gJournalFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        gJournalReady = true;
    }
    return gJournalFolder;
}

QString RecordPrefix(dev_t device, ino_t inode)
{
    return QStringLiteral("%1-%2-").arg(quint64(device)).arg(quint64(inode));
}

QByteArray Encode(const QString& path) { return QUrl::toPercentEncoding(path, "/"); }

QByteArray RenderRecord(const TRecord& r)
{
    QByteArray out("LYREVANE-EDIT 1\n");
    out += r.Kind == TRecordKind::Undo ? "kind undo\n" : "kind copy\n";
    out += "path " + Encode(r.Path) + '\n';
    out += "file " + QByteArray::number(quint64(r.Device)) + ' ' + QByteArray::number(quint64(r.Inode)) + ' ' +
           r.Birth + '\n';
    out += "size " + QByteArray::number(r.Size) + '\n';
    if (r.Kind == TRecordKind::Copy) {
        out += "temp " + Encode(r.Temp) + '\n';
        out += "old " + QByteArray::number(r.OldSize) + ' ' + (r.OldBlocks.isEmpty() ? QByteArray("-") : r.OldBlocks) +
               '\n';
    }
    for (const TUndoEntry& e : r.Entries)
        out += "entry " + QByteArray::number(e.Offset) + ' ' + QByteArray::number(e.Length) + ' ' +
               QByteArray::number(e.SizeBefore) + ' ' + (e.NewHash.isEmpty() ? QByteArray("-") : e.NewHash) + '\n';
    out += "data\n";
    out += r.Data;
    return out;
}

bool ParseRecord(const QByteArray& bytes, TRecord& r)
{
    qsizetype pos = 0;
    bool sawData = false, sawFile = false, first = true;
    qint64 dataLength = 0;
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            return false;
        const QByteArray line = bytes.mid(pos, end - pos);
        pos = end + 1;
        const QList<QByteArray> parts = line.split(' ');
        bool ok = true;
        if (first) {
            if (line != "LYREVANE-EDIT 1")
                return false;
            first = false;
        } else if (line == "data") {
            sawData = true;
            break;
        } else if (parts[0] == "kind" && parts.size() == 2) {
            r.Kind = parts[1] == "copy" ? TRecordKind::Copy : TRecordKind::Undo;
        } else if (parts[0] == "path" && parts.size() == 2) {
            r.Path = QString::fromUtf8(QByteArray::fromPercentEncoding(parts[1]));
        } else if (parts[0] == "temp" && parts.size() == 2) {
            r.Temp = QString::fromUtf8(QByteArray::fromPercentEncoding(parts[1]));
        } else if (parts[0] == "file" && parts.size() == 4) {
            bool ok2 = true;
            r.Device = dev_t(parts[1].toULongLong(&ok));
            r.Inode = ino_t(parts[2].toULongLong(&ok2));
            r.Birth = parts[3];
            ok = ok && ok2;
            sawFile = true;
        } else if (parts[0] == "size" && parts.size() == 2) {
            r.Size = parts[1].toLongLong(&ok);
        } else if (parts[0] == "old" && parts.size() == 3) {
            r.OldSize = parts[1].toLongLong(&ok);
            r.OldBlocks = parts[2] == "-" ? QByteArray() : parts[2];
        } else if (parts[0] == "entry" && parts.size() == 5) {
            TUndoEntry e;
            bool ok2 = true, ok3 = true;
            e.Offset = parts[1].toLongLong(&ok);
            e.Length = parts[2].toLongLong(&ok2);
            e.SizeBefore = parts[3].toLongLong(&ok3);
            if (parts[4] != "-")
                e.NewHash = parts[4];
            ok = ok && ok2 && ok3 && e.Offset >= 0 && e.Length >= 0 && e.SizeBefore >= 0;
            dataLength += e.Length;
            r.Entries.push_back(e);
        }
        if (!ok)
            return false;
    }
    if (!sawData || !sawFile || r.Path.isEmpty() || bytes.size() - pos != dataLength)
        return false;
    r.Data = bytes.mid(pos);
    return r.Kind == TRecordKind::Undo || !r.Temp.isEmpty();
}

// Writes the record under a name that appears only once it is whole; Durable flushes it and the folder.
bool WriteRecord(const TRecord& r, bool durable, QString& recordPath)
{
    const QString folder = EnsureJournalFolder();
    const QString name =
        RecordPrefix(r.Device, r.Inode) + QStringLiteral("%1-%2").arg(::getpid()).arg(gRecordCounter.fetch_add(1));
    const QString part = QDir(folder).filePath(name + QStringLiteral(".part"));
    recordPath = QDir(folder).filePath(name + QStringLiteral(".edit"));
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray bytes = RenderRecord(r);
    bool ok = WriteAll(fd, bytes.constData(), bytes.size(), 0) && (!durable || ::fsync(fd) == 0);
    ::close(fd);
    ok = ok && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(recordPath).constData()) == 0;
    if (ok && durable)
        ok = SyncFolder(folder);
    if (!ok)
        ::unlink(QFile::encodeName(part).constData());
    return ok;
}

void RemoveRecord(const QString& recordPath)
{
    if (!recordPath.isEmpty())
        ::unlink(QFile::encodeName(recordPath).constData());
}

// Whether the file behind Fd is the one the record speaks of, as the interrupted edit left it: the same birth
// (where known), a length the edit went through, and every written range holding its old bytes, its new ones, or
// new pages followed by old bytes. A file that was replaced by another with the same inode number, or changed
// since, is left alone.
bool RecordMatches(const TRecord& r, int fd)
{
    if (r.Birth != "-" && BirthTime(fd) != r.Birth)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const qint64 size = qint64(st.st_size);
    bool sizeSeen = size == r.Size;
    qint64 at = 0;
    for (size_t i = 0; i < r.Entries.size(); ++i) {
        const TUndoEntry& e = r.Entries[i];
        // A write that grows the file may have been stopped anywhere on its way.
        const qint64 after = i + 1 < r.Entries.size() ? r.Entries[i + 1].SizeBefore : r.Size;
        sizeSeen = sizeSeen || size == e.SizeBefore || (size > e.SizeBefore && size <= after);
        const qint64 old = at;
        at += e.Length;
        if (e.NewHash.isEmpty() || e.Length == 0)
            continue;
        // A range a later write overlaps may hold a mix of both; only the others can be judged.
        bool overlapped = false;
        for (size_t j = i + 1; j < r.Entries.size(); ++j)
            overlapped = overlapped || (r.Entries[j].Offset < e.Offset + e.Length &&
                                        r.Entries[j].Offset + std::max<qint64>(r.Entries[j].Length, 1) > e.Offset);
        if (overlapped || e.Offset + e.Length > size)
            continue;
        QByteArray now(qsizetype(e.Length), '\0');
        if (!ReadAll(fd, now.data(), e.Length, e.Offset))
            return false;
        if (!LeftByWrite(now, r.Data.constData() + old, e.Offset, e.NewHash))
            return false;
    }
    return sizeSeen;
}

// Whether the file behind Fd is what an interrupted copy of the new content (From) into it could have left: the
// copy goes from the start to the end, stopping only between pages, and then cuts the file to the new length, so
// the file holds new pages followed by the old content's, or the new content whole. The old part is judged by the
// checksums of its pages. A file changed since is left alone.
bool CopyMatches(const TRecord& r, int fd, int from)
{
    if (r.Birth != "-" && BirthTime(fd) != r.Birth)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const qint64 size = qint64(st.st_size);
    // How far the file holds the new content.
    qint64 copied = 0;
    const qint64 common = std::min(size, r.Size);
    QByteArray mine, theirs;
    while (copied < common) {
        const qint64 n = std::min<qint64>(common - copied, kCopyBlock);
        mine.resize(qsizetype(n));
        theirs.resize(qsizetype(n));
        if (!ReadAll(fd, mine.data(), n, copied) || !ReadAll(from, theirs.data(), n, copied))
            return false;
        if (mine != theirs) {
            qint64 same = 0;
            while (mine[same] == theirs[same])
                ++same;
            copied += same;
            break;
        }
        copied += n;
    }
    if (copied == r.Size && size == r.Size)
        return true;   // finished but for removing the record
    if (size > r.OldSize)
        return copied == size;   // the copy went past the old end
    if (size != r.OldSize)
        return false;
    const QList<QByteArray> blocks = r.OldBlocks.split(',');
    if (r.OldBlocks.isEmpty() ? size > 0 : qint64(blocks.size()) != (size + kCopyBlock - 1) / kCopyBlock)
        return false;
    // The old pages at the end must reach back to where the new ones end.
    qint64 oldFrom = blocks.size();
    while (oldFrom * kCopyBlock > copied) {
        const qint64 at = (oldFrom - 1) * kCopyBlock;
        const qint64 n = std::min(kCopyBlock, size - at);
        mine.resize(qsizetype(n));
        if (!ReadAll(fd, mine.data(), n, at) ||
            QByteArray::number(Crc32c(mine.constData(), n), 16) != blocks[qsizetype(oldFrom - 1)])
            break;
        --oldFrom;
    }
    return oldFrom * kCopyBlock <= copied;
}

// Puts the file (Fd, locked, the record's own) back as the record wants it: the replaced bytes back, or the
// flushed new content copied in. A new content that is missing or short was never started on: it is dropped.
bool ApplyRecord(const TRecord& r, int fd)
{
    if (r.Kind == TRecordKind::Undo) {
        if (!RecordMatches(r, fd))
            return true;   // nothing of ours to finish there: the record just goes
        qint64 end = r.Data.size();
        for (auto e = r.Entries.rbegin(); e != r.Entries.rend(); ++e) {
            end -= e->Length;
            if (!Truncate(fd, e->SizeBefore) || !WriteAll(fd, r.Data.constData() + end, e->Length, e->Offset))
                return false;
        }
        return ::fsync(fd) == 0;
    }
    const QByteArray temp = QFile::encodeName(r.Temp);
    const int from = ::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (from < 0 || ::fstat(from, &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_size) != r.Size ||
        !CopyMatches(r, fd, from)) {
        if (from >= 0)
            ::close(from);
        ::unlink(temp.constData());
        return true;
    }
    const bool ok = CopyRange(from, fd, 0, r.Size) && Truncate(fd, r.Size) && ::fsync(fd) == 0;
    ::close(from);
    if (ok)
        ::unlink(temp.constData());
    return ok;
}

QStringList JournalEntries(const QString& folder, const QString& prefix)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name.startsWith(prefix) && (name.endsWith(QLatin1String(".edit")) || name.endsWith(QLatin1String(".part"))))
            names << name;
    }
    ::closedir(dir);
    names.sort();   // a file's records in the order they were made
    return names;
}

bool ReadRecordFile(const QString& path, TRecord& r)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && ParseRecord(f.readAll(), r);
}

// A ".part" record never became a record: its writer died before the rename, before touching the file.
void RemoveDeadPart(const QString& folder, const QString& name)
{
    const QStringList fields = name.split(QLatin1Char('-'));
    const pid_t pid = fields.size() >= 4 ? pid_t(fields[2].toLong()) : 0;
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
        ::unlink(QFile::encodeName(QDir(folder).filePath(name)).constData());
}

// Handles the records of the file behind Fd, which the caller has locked; Finished tells whether one changed it.
bool FinishRecordsOf(int fd, const struct stat& st, QString* error, bool* finished)
{
    const QString folder = EnsureJournalFolder();
    for (const QString& name : JournalEntries(folder, RecordPrefix(st.st_dev, st.st_ino))) {
        if (name.endsWith(QLatin1String(".part"))) {
            RemoveDeadPart(folder, name);
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        TRecord r;
        if (!ReadRecordFile(path, r)) {
            if (QFileInfo::exists(path) && error)
                *error = QStringLiteral("the edit journal %1 cannot be read").arg(path);
            if (QFileInfo::exists(path))
                return false;
            continue;
        }
        *finished = true;
        if (!ApplyRecord(r, fd)) {
            if (error)
                *error = QStringLiteral("finishing an interrupted edit failed: %1").arg(OsError(errno));
            return false;
        }
        RemoveRecord(path);
    }
    return true;
}

// ---- where the bytes of a content come from ----

using TRuns = std::vector<TFileEdit::TRun>;

qint64 RunsEnd(const TRuns& runs) { return runs.empty() ? 0 : runs.back().Pos + runs.back().Length; }

// The runs after [From, To) was written by the edit.
void MarkWritten(TRuns& runs, qint64 from, qint64 to)
{
    const qint64 end = RunsEnd(runs);
    TRuns out;
    for (const TFileEdit::TRun& r : runs) {
        const qint64 rEnd = r.Pos + r.Length;
        if (rEnd <= from || r.Pos >= to) {
            out.push_back(r);
            continue;
        }
        if (r.Pos < from)
            out.push_back({r.Pos, from - r.Pos, r.From});
        if (rEnd > to)
            out.push_back({to, rEnd - to, r.From < 0 ? -1 : r.From + (to - r.Pos)});
    }
    if (from > end)
        out.push_back({end, from - end, -1});   // the zeros before a write past the end
    out.push_back({from, to - from, -1});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Pos < b.Pos; });
    runs.swap(out);
}

void CutRuns(TRuns& runs, qint64 size)
{
    const qint64 end = RunsEnd(runs);
    if (size >= end) {
        if (size > end)
            runs.push_back({end, size - end, -1});
        return;
    }
    while (!runs.empty() && runs.back().Pos >= size)
        runs.pop_back();
    if (!runs.empty())
        runs.back().Length = size - runs.back().Pos;
}

// The runs of [Offset, Offset + Length) of Runs, placed at At.
void AppendSlice(TRuns& to, const TRuns& runs, qint64 offset, qint64 length, qint64 at)
{
    for (const TFileEdit::TRun& r : runs) {
        const qint64 from = std::max(r.Pos, offset), end = std::min(r.Pos + r.Length, offset + length);
        if (from < end)
            to.push_back({at + (from - offset), end - from, r.From < 0 ? -1 : r.From + (from - r.Pos)});
    }
}

// Where the file system can share blocks between files (btrfs, XFS), the new file takes the old one's audio
// as shared blocks instead of a copy: nothing is read or written, and a later write to either file gets blocks
// of its own. Only whole blocks at the same place within a block can be shared, so the writers put the audio at
// the same offset modulo the block size. Offset starts a block of the source; returns the bytes shared from it
// on, 0 where that cannot be done (the caller then copies).
qint64 ShareBlocks(int from, qint64 offset, qint64 length, int to, qint64 at, qint64 block)
{
    struct stat source {};
    if (length < block || at % block != 0 || ::fstat(from, &source) != 0)
        return 0;
    // A range that ends before the source's end must be whole blocks.
    qint64 shared = length;
    if (offset + length != source.st_size)
        shared -= shared % block;
    file_clone_range range{};
    range.src_fd = from;
    range.src_offset = uint64_t(offset);
    range.src_length = uint64_t(shared);
    range.dest_offset = uint64_t(at);
    return ::ioctl(to, FICLONERANGE, &range) == 0 ? shared : 0;
}

}   // namespace

// ---- the content as changed so far ----

class TFileEdit::TContent : public QIODevice {
public:
    explicit TContent(TFileEdit& edit) : FEdit(edit) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    qint64 size() const override { return FEdit.FSize; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = FEdit.ReadContent(data, pos(), maxSize);
        if (got < 0)
            setErrorString(OsError(errno));
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TFileEdit& FEdit;
};

// ---- TFileEdit ----

TFileEdit::TFileEdit(const QString& path) : FPath(path) {}

TFileEdit::~TFileEdit() { Rollback(); }

bool TFileEdit::FailSystem(const QString& what, int code)
{
    return Fail(QStringLiteral("%1: %2").arg(what, OsError(code)));
}

bool TFileEdit::Fail(const QString& text)
{
    FError = text;
    Rollback();
    return false;
}

void TFileEdit::Close()
{
    FContent.reset();
    if (FFd >= 0) {
        // Explicitly: the batch's flush holds the descriptor or a copy of it, which would keep the lock.
        ::flock(FFd, LOCK_UN);
        if (FFlushAtClose)
            NoteChangedFile(FFd, FStat, true);
        else
            ::close(FFd);
        FFd = -1;
    }
    FFlushAtClose = false;
}

void TFileEdit::Rollback()
{
    FOps.clear();
    FBuilding.reset();
    FNew.reset();
    Close();
}

bool TFileEdit::Lock(bool& waited)
{
    using TClock = std::chrono::steady_clock;
    const auto deadline = TClock::now() + std::chrono::milliseconds(gLockWaitMs.load());
    int pause = 1;
    waited = false;
    for (;;) {
        if (::flock(FFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        waited = true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return FailSystem(QStringLiteral("cannot lock the file"), errno);
        if (TClock::now() >= deadline)
            return Fail(QStringLiteral("the file is being changed by another program"));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, 50);
    }
}

bool TFileEdit::Open()
{
    Rollback();
    FError.clear();
    FRefused = false;
    if (TFileEdit* shared = SharedFileEdit(FPath); shared && shared != this) {
        TakeOver(*shared);
        return true;
    }
    // The file we lock must still be the one at the path: a writer we waited for may have replaced it.
    QByteArray real;
    int unlinked = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A pipe or device named like a song must be refused before an open that could wait for a writer: the
        // file is looked at first through a handle that does not open it. The first look follows the links of
        // the name given, and the kernel names the real path it reached.
        const int at =
            ::open(attempt == 0 ? QFile::encodeName(FPath).constData() : real.constData(), O_PATH | O_CLOEXEC);
        if (at < 0)
            return FailSystem(QStringLiteral("cannot open the file"), errno);
        const QByteArray handle = "/proc/self/fd/" + QByteArray::number(at);
        if (attempt == 0) {
            char resolved[PATH_MAX];
            const ssize_t length = ::readlink(handle.constData(), resolved, sizeof resolved - 1);
            if (length > 0 && length < ssize_t(sizeof resolved - 1) && resolved[0] == '/')
                real = QByteArray(resolved, length);
            else if (::realpath(QFile::encodeName(FPath).constData(), resolved))
                real = resolved;
            FRealPath = QFile::decodeName(real);
        }
        struct stat st {};
        QByteArray birth;
        if (!StatusAndBirth(at, st, birth)) {
            const int code = errno;
            ::close(at);
            return FailSystem(QStringLiteral("cannot open the file"), code);
        }
        // Named before its status is asked: a file with no name left by then was saved over by another writer
        // since the handle reached it, and the kernel named it "... (deleted)". The name leads to the new one.
        if (attempt == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0 && ++unlinked < 100) {
            ::close(at);
            attempt = -1;
            continue;
        }
        int refused = 0;
        if (real.isEmpty())
            refused = ENOENT;
        else if (S_ISDIR(st.st_mode))
            refused = EISDIR;
        else if (!S_ISREG(st.st_mode))
            refused = EINVAL;
        else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            refused = EACCES;
        if (refused == 0 && FAdmit && !FAdmit(FRealPath, st)) {
            ::close(at);
            FRefused = true;
            return Fail(QStringLiteral("the file is being written under another of its names"));
        }
        // Through the handle the open reaches the very file looked at, without looking up every folder of its
        // path again (on a share each is a round trip); without /proc, by its real path.
        const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        bool viaHandle = false;
        if (refused == 0) {
            FFd = ::open(handle.constData(), flags);
            viaHandle = FFd >= 0 || errno != ENOENT;
            if (!viaHandle)
                FFd = ::open(real.constData(), flags);
        }
        const int code = errno;
        ::close(at);
        if (refused == EINVAL)
            return Fail(QStringLiteral("not a regular file"));
        if (refused == EACCES)
            return FailSystem(QStringLiteral("the file is read-only"), EACCES);
        if (refused != 0)
            return FailSystem(QStringLiteral("cannot open the file"), refused);
        if (FFd < 0)
            return FailSystem(QStringLiteral("cannot open the file"), code);
        // A file's birth time never changes, so the journal's records need not ask for it again.
        FBirth.clear();
        if (viaHandle) {
            FStat = st;
            FBirth = birth;
        } else if (::fstat(FFd, &FStat) != 0)
            return FailSystem(QStringLiteral("cannot open the file"), errno);
        if (!S_ISREG(FStat.st_mode))
            return Fail(QStringLiteral("not a regular file"));
        ::fcntl(FFd, F_SETFL, 0);   // blocking again; no other status flag was set
        bool waited = false;
        if (!Lock(waited))
            return false;
        // Only a writer we waited for can have replaced the file with our lock's blessing; a replacement by
        // another program before an immediate lock is one like any during the edit, which the last look before
        // the first byte finds (on a share the look-up is a round trip per folder).
        if (!waited)
            break;
        struct stat now {};
        if (::stat(real.constData(), &now) != 0)
            return FailSystem(QStringLiteral("cannot open the file"), errno);
        if (now.st_dev == FStat.st_dev && now.st_ino == FStat.st_ino) {
            // The same file: its status now, after the wait for the lock, without asking the descriptor again.
            FStat = now;
            break;
        }
        Close();
    }
    if (FFd < 0)
        return Fail(QStringLiteral("the file keeps being replaced by another program"));

    QString journalError;
    bool finished = false;
    if (!FinishRecordsOf(FFd, FStat, &journalError, &finished))
        return Fail(journalError);
    if (finished && ::fstat(FFd, &FStat) != 0)
        return FailSystem(QStringLiteral("cannot open the file"), errno);

    // Temporary files of this file left by a crash: nobody else writes this file now, so none is in use.
    const QFileInfo info(FRealPath);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    {
        std::lock_guard<std::mutex> guard(gStaleLock);
        auto it = gStaleCandidates.find(folder);
        if (it == gStaleCandidates.end()) {
            QStringList names;
            if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
                while (const dirent* e = ::readdir(dir))
                    if (e->d_name[0] == '.' && std::strlen(e->d_name) > 13 &&
                        std::strcmp(e->d_name + std::strlen(e->d_name) - 4, ".tmp") == 0)
                        names << QFile::decodeName(e->d_name);
                ::closedir(dir);
            }
            it = gStaleCandidates.insert(folder, names);
        }
        for (qsizetype i = it->size() - 1; i >= 0; --i)
            if (IsTemporaryNameOf(it->at(i), name)) {
                ::unlink(QFile::encodeName(QDir(folder).filePath(it->at(i))).constData());
                it->removeAt(i);
            }
    }

    FSize = FBaseSize = qint64(FStat.st_size);
    FReads.clear();
    FKept.clear();
    FKeptBytes = 0;
    FCopyChecked = false;
    FRuns = {{0, FSize, 0}};
    if (FSize == 0)
        FRuns.clear();
    return true;
}

void TFileEdit::TakeOver(TFileEdit& from)
{
    FRealPath = from.FRealPath;
    FFd = std::exchange(from.FFd, -1);
    FStat = from.FStat;
    FBirth = from.FBirth;
    FSize = from.FSize;
    FBaseSize = from.FBaseSize;
    FRuns = std::move(from.FRuns);
    FReads = std::move(from.FReads);
    FKept = std::move(from.FKept);
    FKeptBytes = std::exchange(from.FKeptBytes, 0);
    FCopyChecked = false;
    from.Rollback();
}

QIODevice& TFileEdit::Content()
{
    if (!FContent)
        FContent = std::make_unique<TContent>(*this);
    return *FContent;
}

qint64 TFileEdit::ReadContent(char* data, qint64 pos, qint64 length)
{
    const int base = FNew ? FNew->Handle() : FFd;
    if (base < 0 || pos < 0) {
        errno = EBADF;
        return -1;
    }
    length = std::max<qint64>(0, std::min(length, FSize - pos));
    if (length == 0)
        return 0;
    // The file's bytes, zeros past its end, then every change in order.
    const qint64 fromBase = std::max<qint64>(0, std::min(length, FBaseSize - pos));
    if (fromBase > 0 && !(FNew ? ReadAll(base, data, fromBase, pos) : ReadBase(data, pos, fromBase)))
        return -1;
    std::memset(data + fromBase, 0, size_t(length - fromBase));
    qint64 size = FBaseSize;
    for (const TOp& op : FOps) {
        if (op.Offset < 0) {
            if (op.Size < size && op.Size < pos + length) {
                const qint64 from = std::max(op.Size, pos);
                std::memset(data + (from - pos), 0, size_t(pos + length - from));
            }
            size = op.Size;
            continue;
        }
        const qint64 from = std::max(op.Offset, pos);
        const qint64 to = std::min(op.Offset + op.Bytes.size(), pos + length);
        if (from < to)
            std::memcpy(data + (from - pos), op.Bytes.constData() + (from - op.Offset), size_t(to - from));
        size = std::max(size, op.Offset + qint64(op.Bytes.size()));
    }
    return length;
}

void TFileEdit::NoteRead(const char* data, qint64 pos, qint64 length)
{
    // Parsers read in small steps, mostly one after another: consecutive reads make one stretch.
    if (!FReads.empty() && FReads.back().Pos + FReads.back().Length == pos) {
        FReads.back().Crc = Crc32c(data, length, FReads.back().Crc);
        FReads.back().Length += length;
        return;
    }
    for (const TRead& r : FReads)
        if (r.Pos == pos && r.Length == length)
            return;   // read again
    FReads.push_back({pos, length, Crc32c(data, length)});
}

bool TFileEdit::ReadKept(char* data, qint64 pos, qint64 length) const
{
    const auto after =
        std::upper_bound(FKept.begin(), FKept.end(), pos, [](qint64 at, const TKept& k) { return at < k.Pos; });
    if (after == FKept.begin())
        return false;
    const TKept& k = *(after - 1);
    if (pos + length > k.Pos + k.Bytes.size())
        return false;
    std::memcpy(data, k.Bytes.constData() + (pos - k.Pos), size_t(length));
    return true;
}

// Bytes of the file as opened, which the checks then expect to find unchanged: from what was kept, else read
// (with a small read's block) and kept, joined with the stretches it touches; only what is already kept is not
// read again, so every byte kept was read once.
bool TFileEdit::ReadBase(char* data, qint64 pos, qint64 length)
{
    if (ReadKept(data, pos, length))
        return true;
    if (length > kKeepRead || length > kKeepLimit - FKeptBytes) {
        if (!ReadAll(FFd, data, length, pos))
            return false;
        NoteRead(data, pos, length);
        return true;
    }
    const qint64 from = pos;
    qint64 to = pos + length;
    if (length < kReadBlock)
        to = std::max(to, std::min({pos + kReadBlock, FBaseSize, pos + (kKeepLimit - FKeptBytes)}));
    // The stretches [From, To) touches become one.
    auto first = std::lower_bound(FKept.begin(), FKept.end(), from,
                                  [](const TKept& k, qint64 at) { return k.Pos + k.Bytes.size() < at; });
    auto last = first;
    while (last != FKept.end() && last->Pos <= to)
        ++last;
    const qint64 start = first != last ? std::min(from, first->Pos) : from;
    const qint64 end = first != last ? std::max(to, (last - 1)->Pos + (last - 1)->Bytes.size()) : to;
    QByteArray bytes(qsizetype(end - start), Qt::Uninitialized);
    qint64 at = start;
    for (auto k = first; k != last; ++k) {
        if (k->Pos > at && !ReadAll(FFd, bytes.data() + (at - start), k->Pos - at, at))
            return false;
        std::memcpy(bytes.data() + (k->Pos - start), k->Bytes.constData(), size_t(k->Bytes.size()));
        at = k->Pos + k->Bytes.size();
    }
    if (at < end && !ReadAll(FFd, bytes.data() + (at - start), end - at, at))
        return false;
    for (auto k = first; k != last; ++k)
        FKeptBytes -= k->Bytes.size();
    FKeptBytes += bytes.size();
    std::memcpy(data, bytes.constData() + (pos - start), size_t(length));
    const auto placed = FKept.erase(first, last);
    FKept.insert(placed, TKept{start, std::move(bytes)});
    return true;
}

// The file is still the one whose layout was read, at its name: the lock binds only copies of this program, and
// another program may have saved or renamed it meanwhile. Bytes: the stretches read are read again (a status
// alone may not show a change made within the same tick of the clock).
bool TFileEdit::CheckUnchanged(bool bytes, bool name)
{
    // A file renamed meanwhile must not get a new file under its old name; the user renamed it, so no retry.
    // The name's status is the locked file's own once the name leads to it. Without the name, the bytes alone:
    // every commit takes a last look at the name and its status after this, and the change time a write of
    // another program sets cannot be put back, so a status asked for here would find nothing that one misses.
    struct stat now {};
    if (name && !CheckName(&now))
        return false;
    bool same = !name || (now.st_dev == FStat.st_dev && now.st_ino == FStat.st_ino && now.st_size == FStat.st_size &&
                          SameTime(now.st_mtim, FStat.st_mtim) && SameTime(now.st_ctim, FStat.st_ctim));
    QByteArray buffer;
    for (size_t i = 0; same && bytes && i < FKept.size(); ++i) {
        const TKept& k = FKept[i];
        buffer.resize(k.Bytes.size());
        same = ReadAll(FFd, buffer.data(), buffer.size(), k.Pos) && buffer == k.Bytes;
    }
    for (size_t i = 0; same && bytes && i < FReads.size(); ++i) {
        const TRead& r = FReads[i];
        quint32 crc = 0;
        for (qint64 at = r.Pos; same && at < r.Pos + r.Length;) {
            buffer.resize(qsizetype(std::min<qint64>(r.Pos + r.Length - at, 1 << 20)));
            same = ReadAll(FFd, buffer.data(), buffer.size(), at);
            crc = Crc32c(buffer.constData(), buffer.size(), crc);
            at += buffer.size();
        }
        same = same && crc == r.Crc;
    }
    if (same)
        return true;
    // A rename changes the status too; it is told apart, as it is not to be retried.
    if (!name && !CheckName())
        return false;
    ++tChangedMeanwhile;
    return Fail(kFileChangedMeanwhile);
}

// The name still leads to the locked file: another program may have renamed it, or put another file there.
bool TFileEdit::CheckName(struct stat* status)
{
    struct stat now {};
    const bool found = ::stat(QFile::encodeName(FRealPath).constData(), &now) == 0;
    if (found && now.st_dev == FStat.st_dev && now.st_ino == FStat.st_ino) {
        if (status)
            *status = now;
        return true;
    }
    // Another file under the name, and ours under none: a writer saved its new file over ours (another copy of
    // this program too, between our look at the file and a lock that came at once). That is a change like one in
    // place, and the caller may read the file again and start over; a file renamed away keeps its name lost.
    struct stat own {};
    if (found && S_ISREG(now.st_mode) && ::fstat(FFd, &own) == 0 && own.st_nlink == 0) {
        ++tChangedMeanwhile;
        return Fail(kFileChangedMeanwhile);
    }
    return Fail(QStringLiteral("the file was renamed or replaced by another program meanwhile"));
}

bool TFileEdit::WriteAt(qint64 offset, const QByteArray& bytes)
{
    if (FFd < 0 || FBuilding || offset < 0)
        return Fail(QStringLiteral("the file is not open for a change"));
    if (bytes.isEmpty())
        return true;
    FOps.push_back({offset, bytes, 0});
    FSize = std::max(FSize, offset + qint64(bytes.size()));
    return true;
}

bool TFileEdit::Resize(qint64 size)
{
    if (FFd < 0 || FBuilding || size < 0)
        return Fail(QStringLiteral("the file is not open for a change"));
    if (size == FSize)
        return true;
    FOps.push_back({-1, {}, size});
    FSize = size;
    return true;
}

bool TFileEdit::BeginRewrite()
{
    if (FFd < 0 || FBuilding)
        return Fail(QStringLiteral("the file is not open for a change"));
    FBuilding = std::make_unique<TAtomicFile>(FRealPath);
    if (!FBuilding->Open())
        return Fail(QStringLiteral("cannot create a temporary file beside the file: %1").arg(FBuilding->ErrorString()));
    FBuildRuns.clear();
    FBuildSize = 0;
    return true;
}

bool TFileEdit::Append(const QByteArray& bytes)
{
    if (!FBuilding)
        return Fail(QStringLiteral("no new content is being written"));
    if (!FBuilding->Write(bytes))
        return Fail(QStringLiteral("writing the new file failed: %1").arg(FBuilding->ErrorString()));
    if (!bytes.isEmpty())
        FBuildRuns.push_back({FBuildSize, bytes.size(), -1});
    FBuildSize += bytes.size();
    return true;
}

bool TFileEdit::AppendCopy(qint64 offset, qint64 length)
{
    if (!FBuilding)
        return Fail(QStringLiteral("no new content is being written"));
    if (offset < 0 || length < 0 || offset + length > FSize)
        return Fail(QStringLiteral("the file is shorter than its layout says"));
    // Copying from a file another program has changed since would take its bytes from the wrong places.
    if (!FNew && !FCopyChecked) {
        if (!CheckUnchanged(true))
            return false;
        FCopyChecked = true;
    }
    AppendSlice(FBuildRuns, FinalRuns(), offset, length, FBuildSize);
    FBuildSize += length;
    if (FOps.empty()) {
        const int from = FNew ? FNew->Handle() : FFd;
        QFile& to = FBuilding->File();
        // The bytes before the first block boundary are copied, the whole blocks after it shared where they can
        // be, and the rest copied.
        struct stat st {};
        const qint64 block = ::fstat(FBuilding->Handle(), &st) == 0 && st.st_blksize > 0 ? st.st_blksize : 4096;
        const qint64 head = std::min(length, (block - offset % block) % block);
        if (!FBuilding->CopyFrom(from, offset, head) || !to.flush())
            return Fail(QStringLiteral("writing the new file failed: %1").arg(FBuilding->ErrorString()));
        const qint64 shared = ShareBlocks(from, offset + head, length - head, FBuilding->Handle(), to.pos(), block);
        if (shared > 0 && !to.seek(to.pos() + shared))
            return Fail(QStringLiteral("writing the new file failed: %1").arg(to.errorString()));
        if (!FBuilding->CopyFrom(from, offset + head + shared, length - head - shared))
            return Fail(QStringLiteral("writing the new file failed: %1").arg(FBuilding->ErrorString()));
        return true;
    }
    QByteArray buffer;
    while (length > 0) {
        buffer.resize(qsizetype(std::min<qint64>(length, 1 << 20)));
        if (ReadContent(buffer.data(), offset, buffer.size()) != buffer.size())
            return FailSystem(QStringLiteral("reading the file failed"), errno ? errno : EIO);
        if (!FBuilding->Write(buffer))
            return Fail(QStringLiteral("writing the new file failed: %1").arg(FBuilding->ErrorString()));
        offset += buffer.size();
        length -= buffer.size();
    }
    return true;
}

bool TFileEdit::EndRewrite()
{
    if (!FBuilding)
        return Fail(QStringLiteral("no new content is being written"));
    if (!FBuilding->File().flush())
        return Fail(QStringLiteral("writing the new file failed: %1").arg(FBuilding->File().errorString()));
    FNew = std::move(FBuilding);
    FBaseSize = FSize = FNew->File().size();
    FOps.clear();
    FRuns.swap(FBuildRuns);
    FBuildRuns.clear();
    return true;
}

bool TFileEdit::Commit()
{
    if (FFd < 0 || FBuilding)
        return Fail(FError.isEmpty() ? QStringLiteral("the file is not open for a change") : FError);
    if (!FNew && FOps.empty())
        return Rollback(), true;   // nothing changed
    // The name and the status are looked at once, in the last look before the first byte goes in (on a share
    // each look-up of a name is a round trip per folder, each status one more).
    if (!CheckUnchanged(true, false))
        return false;
    quint64 token = 0;
    if (!Journal(token))
        return false;
    const bool ok = FNew ? CommitNewContent() : CommitInPlace();
    if (ok)
        JournalDone(token);
    else
        JournalEditFailed(token);
    if (ok)
        Rollback();   // nothing left to undo: this closes the file and lets go of the lock
    return ok;
}

void TFileEdit::SetModificationTime(const timespec& time)
{
    FSetTime = true;
    FTime = time;
}

void TFileEdit::ApplyTimes(int fd)
{
    if (FSetTime || FKeepTime) {
        const timespec times[2] = {FStat.st_atim, FSetTime ? FTime : FStat.st_mtim};
        ::futimens(fd, times);
    }
}

std::vector<TFileEdit::TRun> TFileEdit::FinalRuns() const
{
    TRuns runs = FRuns;
    for (const TOp& op : FOps) {
        if (op.Offset >= 0)
            MarkWritten(runs, op.Offset, op.Offset + op.Bytes.size());
        else
            CutRuns(runs, op.Size);
    }
    return runs;
}

// Tells the undo journal what this edit replaces, before anything of it reaches the file: the ranges of the new
// content it wrote (with their checksum), and how the old content is rebuilt from the new one, with the old bytes
// the new content no longer holds.
bool TFileEdit::Journal(quint64& token)
{
    token = 0;
    if (!UndoBatchActive())
        return true;
    const TRuns runs = FinalRuns();
    TUndoEdit e;
    e.Path = FRealPath;
    e.OldSize = qint64(FStat.st_size);
    e.OldTime = FStat.st_mtim;
    e.NewSize = FSize;
    const auto readFailed = [this] {
        return FailSystem(QStringLiteral("reading the file failed"), errno ? errno : EIO);
    };
    std::vector<TUndoWritten> written;
    for (const TRun& r : runs) {
        if (r.From >= 0)
            continue;
        QByteArray bytes(qsizetype(r.Length), Qt::Uninitialized);
        if (ReadContent(bytes.data(), r.Pos, r.Length) != r.Length)
            return readFailed();
        e.WrittenCrc = Crc32c(bytes.constData(), bytes.size(), e.WrittenCrc);
        if (!e.Written.empty() && e.Written.back().NewPos + e.Written.back().Length == r.Pos)
            e.Written.back().Length += r.Length;
        else
            e.Written.push_back({r.Pos, r.Length});
        written.push_back({r.Pos, std::move(bytes)});
    }
    // The old content in order: ranges the new content kept, and the bytes of the rest.
    TRuns kept;
    for (const TRun& r : runs)
        if (r.From >= 0)
            kept.push_back(r);
    std::sort(kept.begin(), kept.end(), [](const TRun& a, const TRun& b) { return a.From < b.From; });
    std::vector<TUndoOldStretch> old;
    qint64 at = 0;
    size_t next = 0;
    while (at < e.OldSize) {
        while (next < kept.size() && kept[next].From + kept[next].Length <= at)
            ++next;
        if (next < kept.size() && kept[next].From <= at) {
            const qint64 length = std::min(kept[next].From + kept[next].Length, e.OldSize) - at;
            old.push_back({kept[next].Pos + (at - kept[next].From), length, {}});
            at += length;
            continue;
        }
        const qint64 end = next < kept.size() ? std::min(kept[next].From, e.OldSize) : e.OldSize;
        QByteArray bytes(qsizetype(end - at), Qt::Uninitialized);
        if (!ReadKept(bytes.data(), at, end - at) && !ReadAll(FFd, bytes.data(), end - at, at))
            return readFailed();
        old.push_back({-1, end - at, std::move(bytes)});
        at = end;
    }
    DescribeOldContent(e, old, written);
    QString error;
    if (!JournalEdit(e, token, &error))
        return Fail(QStringLiteral("the change could not be recorded for undo: %1").arg(error));
    return true;
}

void TFileEdit::JournalDone(quint64 token)
{
    // The descriptor is the file's while it is still open (written in place, or the new content copied in).
    struct stat st {};
    if (token > 0 && (FFd >= 0 ? ::fstat(FFd, &st) : ::stat(QFile::encodeName(FRealPath).constData(), &st)) == 0)
        JournalEditDone(token, st.st_mtim);
}

bool TFileEdit::CommitInPlace()
{
    if (FOps.empty()) {
        return true;
    }
    // What each write replaces, read before anything is written; overlapping writes each see the ones before.
    std::vector<TUndoEntry> entries;
    QByteArray replaced;
    {
        const std::vector<TOp> ops = std::move(FOps);
        const qint64 finalSize = FSize;
        FOps.clear();
        FSize = FBaseSize;
        for (const TOp& op : ops) {
            TUndoEntry e;
            e.SizeBefore = FSize;
            if (op.Offset >= 0) {
                e.Offset = op.Offset;
                e.Length = std::max<qint64>(0, std::min<qint64>(op.Bytes.size(), FSize - op.Offset));
                e.NewHash = PageHashes(op.Bytes.constData(), op.Offset, e.Length);
            } else {
                e.Offset = std::min(op.Size, FSize);
                e.Length = FSize - e.Offset;
            }
            const qsizetype at = replaced.size();
            replaced.resize(at + e.Length);
            if (e.Length > 0 && ReadContent(replaced.data() + at, e.Offset, e.Length) != e.Length)
                return FailSystem(QStringLiteral("reading the file failed"), errno ? errno : EIO);
            entries.push_back(e);
            FOps.push_back(op);
            FSize = op.Offset >= 0 ? std::max(FSize, op.Offset + qint64(op.Bytes.size())) : op.Size;
        }
        FSize = finalSize;
    }
    qint64 reach = FBaseSize;
    for (const TOp& op : FOps)
        reach = std::max(reach, op.Offset >= 0 ? op.Offset + qint64(op.Bytes.size()) : op.Size);
    // More than one write, or a write over more than one page: a process killed between them leaves a record for
    // the next start to undo.
    bool torn = FOps.size() > 1;
    for (const TOp& op : FOps)
        torn = torn || (op.Offset >= 0 && op.Offset / kPage != (op.Offset + op.Bytes.size() - 1) / kPage);
    QString recordPath;
    if (torn) {
        TRecord r = NewRecord(TRecordKind::Undo, FRealPath, FFd, FStat, FSize, FBirth);
        r.Entries = entries;
        r.Data = replaced;
        if (!WriteRecord(r, false, recordPath))
            return FailSystem(QStringLiteral("cannot write the edit journal in %1").arg(EditJournalFolder()), errno);
    }
    // The last look before the first byte goes in.
    if (!CheckUnchanged(false))
        return RemoveRecord(recordPath), false;
    if (const int code = Reserve(FFd, FBaseSize, reach - FBaseSize)) {
        RemoveRecord(recordPath);
        return FailSystem(QStringLiteral("the file could not grow; it is as it was"), code);
    }
    size_t done = 0;
    int code = 0;
    for (; done < FOps.size(); ++done) {
        const TOp& op = FOps[done];
        const bool ok = op.Offset >= 0 ? WriteAll(FFd, op.Bytes.constData(), op.Bytes.size(), op.Offset)
                                       : Truncate(FFd, op.Size);
        if (!ok) {
            code = errno;
            break;
        }
    }
    if (done < FOps.size()) {
        // Put back what was written, the failed write included, newest first.
        bool restored = true;
        qint64 end = 0;
        for (size_t i = 0; i <= done; ++i)
            end += entries[i].Length;
        for (size_t i = done + 1; i-- > 0;) {
            end -= entries[i].Length;
            restored = restored && Truncate(FFd, entries[i].SizeBefore) &&
                       WriteAll(FFd, replaced.constData() + end, entries[i].Length, entries[i].Offset);
        }
        restored = restored && Truncate(FFd, FBaseSize);
        if (restored) {
            // "As it was" includes the time: undo and other programs judge a file changed by it.
            const timespec times[2] = {FStat.st_atim, FStat.st_mtim};
            ::futimens(FFd, times);
            RemoveRecord(recordPath);
            NoteChangedFile(FFd, FStat);
            return FailSystem(QStringLiteral("writing the file failed; it is as it was"), code);
        }
        if (recordPath.isEmpty()) {
            TRecord r = NewRecord(TRecordKind::Undo, FRealPath, FFd, FStat, FSize, FBirth);
            r.Entries.assign(entries.begin(), entries.begin() + qsizetype(done) + 1);
            r.Data = replaced.left(std::accumulate(r.Entries.begin(), r.Entries.end(), qint64(0),
                                                   [](qint64 sum, const TUndoEntry& e) { return sum + e.Length; }));
            WriteRecord(r, true, recordPath);
        }
        return FailSystem(QStringLiteral("writing the file failed, and so did putting the old bytes back; the next "
                                         "start of the program tries again"),
                          code);
    }
    ApplyTimes(FFd);
    FFlushAtClose = true;   // the descriptor goes to the batch's flush when the edit lets go of the file
    RemoveRecord(recordPath);
    FOps.clear();
    return true;
}

bool TFileEdit::CommitNewContent()
{
    const int fd = FNew->Handle();
    for (const TOp& op : FOps) {
        const bool ok = op.Offset >= 0 ? WriteAll(fd, op.Bytes.constData(), op.Bytes.size(), op.Offset)
                                       : Truncate(fd, op.Size);
        if (!ok)
            return FailSystem(QStringLiteral("writing the new file failed"), errno);
    }
    FOps.clear();
    ApplyTimes(fd);
    // Permissions and owner first, so that the one flush before the rename takes them to the disk with the
    // content: the renamed file is never seen with the temporary file's mode after a crash.
    bool ownerKept = false;
    if (!FNew->TakeAttributes(FStat, ownerKept))
        return Fail(FNew->ErrorString());
    if (!FNew->Sync())
        return Fail(QStringLiteral("writing the new file failed: %1").arg(FNew->ErrorString()));
    // Every name of the file, and an owner we cannot give a new file, stay only if the file itself changes.
    if (FStat.st_nlink > 1 || !ownerKept)
        return CopyNewContentIntoFile();
    if (!CheckUnchanged(false))
        return false;
    if (!FNew->Rename())
        return Fail(QStringLiteral("replacing the file failed: %1").arg(FNew->ErrorString()));
    FNew.reset();
    // The old file's blocks are freed when its last descriptor goes; that is left to the background.
    ::flock(FFd, LOCK_UN);
    CloseLater(FFd);
    FFd = -1;
    return true;
}

bool TFileEdit::CopyNewContentIntoFile()
{
    const int from = FNew->Handle();
    const qint64 size = FSize;
    TRecord r = NewRecord(TRecordKind::Copy, FRealPath, FFd, FStat, size);
    r.Temp = FNew->TempPath();
    // The old content's checksums tell the next start whether the file is still as the copy left it.
    r.OldSize = qint64(FStat.st_size);
    QByteArray block;
    for (qint64 at = 0; at < r.OldSize; at += kCopyBlock) {
        block.resize(qsizetype(std::min(kCopyBlock, r.OldSize - at)));
        if (!ReadAll(FFd, block.data(), block.size(), at))
            return FailSystem(QStringLiteral("reading the file failed"), errno ? errno : EIO);
        if (!r.OldBlocks.isEmpty())
            r.OldBlocks += ',';
        r.OldBlocks += QByteArray::number(Crc32c(block.constData(), block.size()), 16);
    }
    QString recordPath;
    if (!WriteRecord(r, true, recordPath))
        return FailSystem(QStringLiteral("cannot write the edit journal in %1").arg(EditJournalFolder()), errno);
    // The last look before the first byte goes in.
    if (!CheckUnchanged(false))
        return RemoveRecord(recordPath), false;
    if (const int code = Reserve(FFd, qint64(FStat.st_size), size - qint64(FStat.st_size))) {
        RemoveRecord(recordPath);
        return FailSystem(QStringLiteral("the file could not grow; it is as it was"), code);
    }
    if (!CopyRange(from, FFd, 0, size) || !Truncate(FFd, size) || ::fsync(FFd) != 0) {
        const int code = errno;
        FNew->Keep();
        return Fail(QStringLiteral("writing the file failed: %1; its new content is kept in %2 and is written "
                                   "into it at the next start of the program")
                        .arg(OsError(code), r.Temp));
    }
    ApplyTimes(FFd);
    FNew.reset();   // removes the temporary file
    RemoveRecord(recordPath);
    return true;
}

// ---- free functions ----

const QString kFileChangedMeanwhile = QStringLiteral("the file was changed by another program meanwhile");

quint64 FileChangedMeanwhileCount() { return tChangedMeanwhile; }

TFileEditShare::TFileEditShare(TFileEdit& edit) : FPrevious(std::exchange(tShared, &edit)) {}

TFileEditShare::~TFileEditShare() { tShared = FPrevious; }

TFileEdit* SharedFileEdit(const QString& path)
{
    return tShared && tShared->IsOpen() && tShared->Unchanged() && tShared->Path() == path ? tShared : nullptr;
}

bool OpenRegularFile(QFile& file, QString* error, QIODevice::OpenMode mode)
{
    const QByteArray name = QFile::encodeName(file.fileName());
    struct stat st {};
    int code = ::stat(name.constData(), &st) != 0 ? errno : 0;
    if (code == 0 && S_ISDIR(st.st_mode))
        code = EISDIR;
    else if (code == 0 && !S_ISREG(st.st_mode))
        code = EINVAL;
    int fd = -1;
    if (code == 0) {
        const int access = (mode & QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
        fd = ::open(name.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &st) != 0)
            code = errno;
        else if (!S_ISREG(st.st_mode))
            code = EINVAL;
    }
    if (code == 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
            return true;
        code = EIO;
    }
    if (fd >= 0)
        ::close(fd);
    if (error)
        *error = code == EINVAL ? QStringLiteral("not a regular file") : OsError(code);
    return false;
}

void SetFileLockWait(int milliseconds) { gLockWaitMs = std::max(0, milliseconds); }

void SetEditJournalFolder(const QString& folder)
{
    std::lock_guard<std::mutex> guard(gJournalLock);
    gJournalFolder = folder;
    gJournalReady = false;
}

QString EditJournalFolder()
{
    std::lock_guard<std::mutex> guard(gJournalLock);
    return gJournalFolder.isEmpty()
               ? QDir(QDir::tempPath()).filePath(QStringLiteral("lyrevane-journal-%1").arg(::getuid()))
               : gJournalFolder;
}

int FinishInterruptedEdits()
{
    const QString folder = EditJournalFolder();
    if (!QFileInfo(folder).isDir())
        return 0;
    int handled = 0;
    for (const QString& name : JournalEntries(folder, QString())) {
        if (name.endsWith(QLatin1String(".part"))) {
            RemoveDeadPart(folder, name);
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        TRecord r;
        if (!ReadRecordFile(path, r))
            continue;
        const int fd = ::open(QFile::encodeName(r.Path).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != r.Device || st.st_ino != r.Inode) {
            // The file is gone or another took its place: the record speaks of nothing that is still there.
            if (fd >= 0)
                ::close(fd);
            if (r.Kind == TRecordKind::Copy)
                ::unlink(QFile::encodeName(r.Temp).constData());
            RemoveRecord(path);
            ++handled;
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A writer holding the file is alive and finishes its edit itself; once we hold it, a record still
        // there was left by one that died.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && QFileInfo::exists(path) && ApplyRecord(r, fd)) {
            RemoveRecord(path);
            ++handled;
        }
        ::close(fd);
    }
    return handled;
}

void ForgetStaleTemporaries()
{
    std::lock_guard<std::mutex> guard(gStaleLock);
    gStaleCandidates.clear();
}
