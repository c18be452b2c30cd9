// Temporary file + fsync + rename(2): the target is either the old file or the new one, never a mix. The
// fsync before the rename is what makes that hold after a crash; the folder, and so the rename, is flushed
// with the batch's SyncChangedFiles.
#include "platform/AtomicFile.h"

#include "platform/FileEdit.h"
#include "platform/FileSync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString OsError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Where a write to Path lands: the file a chain of links ends at, even when that file does not exist yet.
QString FollowLinks(const QString& path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            return current;
        current = next;
    }
    return current;
}

// A temporary name is "." + stem + "." + 8 hex digits + ".tmp", and one name holds at most 255 bytes.
constexpr qsizetype kNameMax = 255;
constexpr qsizetype kTemporaryExtra = 14;
constexpr qsizetype kShortStem = 100;

// What a temporary name says of its target: the target's name, or, for a name too long to fit, its first
// characters and a checksum of the whole name.
QString TemporaryStem(const QString& targetName)
{
    const QByteArray bytes = QFile::encodeName(targetName);
    if (bytes.size() + kTemporaryExtra <= kNameMax)
        return targetName;
    QString stem;
    qsizetype used = 0;
    for (qsizetype i = 0; i < targetName.size();) {
        const qsizetype n = targetName[i].isHighSurrogate() && i + 1 < targetName.size() ? 2 : 1;
        const QString piece = targetName.mid(i, n);
        used += QFile::encodeName(piece).size();
        if (used > kShortStem)
            break;
        stem += piece;
        i += n;
    }
    return stem + QLatin1Char('~') +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(8));
}

// Removes the temporary files of ours beside Target that no writer holds (each holds its own locked): a crash
// left them.
void RemoveStaleTemporaries(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    QStringList names;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const QString name = QFile::decodeName(e->d_name);
            if (IsTemporaryNameOf(name, info.fileName()))
                names << name;
        }
        ::closedir(dir);
    }
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

}   // namespace

bool IsWritableFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(name.constData(), W_OK) == 0;
}

bool IsTemporaryNameOf(const QString& fileName, const QString& targetName)
{
    // "." + stem + "." + 8 hex digits + ".tmp"
    const QString stem = TemporaryStem(targetName);
    const qsizetype expected = 1 + stem.size() + 1 + 8 + 4;
    if (fileName.size() != expected || !fileName.startsWith(QLatin1Char('.')) ||
        !fileName.endsWith(QLatin1String(".tmp")) || QStringView(fileName).mid(1, stem.size()) != stem ||
        fileName[1 + stem.size()] != QLatin1Char('.'))
        return false;
    for (const QChar c : QStringView(fileName).mid(stem.size() + 2, 8))
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    return true;
}

TAtomicFile::TAtomicFile(const QString& targetPath) : FTarget(FollowLinks(targetPath)) {}

TAtomicFile::~TAtomicFile()
{
    if (!FCommitted)
        Abort();
}

bool TAtomicFile::Fail(const QString& what)
{
    FError = what;
    Abort();
    return false;
}

bool TAtomicFile::Open()
{
    const QFileInfo target(FTarget);
    if (target.exists() && !IsWritableFile(FTarget)) {
        FError = OsError(EACCES);
        return false;
    }
    const QString folder = target.absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.tmp")
                                 .arg(TemporaryStem(target.fileName()))
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            FError = OsError(errno);
            return false;
        }
        // Held while it is ours, so that a later writer of the same target tells it from one a crash left.
        ::flock(fd, LOCK_EX | LOCK_NB);
        FTempPath = path;
        FFile = std::make_unique<QFile>();
        if (!FFile->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return Fail(FFile->errorString());
        }
        return true;
    }
    FError = QStringLiteral("cannot create a temporary file in %1").arg(folder);
    return false;
}

bool TAtomicFile::Write(const char* data, qint64 size)
{
    if (!FFile || !FFile->isOpen())
        return false;
    if (FFile->write(data, size) != size)
        return Fail(FFile->errorString());
    return true;
}

bool TAtomicFile::Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }

bool TAtomicFile::CopyFrom(QFile& source, qint64 offset, qint64 length)
{
    return CopyFrom(source.handle(), offset, length);
}

bool TAtomicFile::CopyFrom(int sourceHandle, qint64 offset, qint64 length)
{
    if (!FFile || !FFile->isOpen())
        return false;
    if (sourceHandle < 0 || offset < 0 || length < 0)
        return Fail(OsError(EBADF));
    if (!FFile->flush())
        return Fail(FFile->errorString());
    const int to = FFile->handle();
    // In the kernel first: the audio then moves from page cache to page cache without passing through us.
    const qint64 start = FFile->pos();
    loff_t in = offset;
    qint64 copied = 0;
    while (copied < length) {
        const ssize_t n = ::copy_file_range(sourceHandle, &in, to, nullptr, size_t(length - copied), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            return Fail(OsError(errno));
        if (n <= 0)
            break;   // not supported here, or the source ended: the plain copy below takes over
        copied += n;
    }
    if (copied > 0 && !FFile->seek(start + copied))
        return Fail(FFile->errorString());
    offset += copied;
    length -= copied;
    QByteArray buffer;
    if (length > 0)
        buffer.resize(qsizetype(std::min<qint64>(length, 1 << 20)));
    while (length > 0) {
        const ssize_t got =
            ::pread(sourceHandle, buffer.data(), size_t(std::min<qint64>(length, buffer.size())), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Fail(got < 0 ? OsError(errno) : QStringLiteral("the file ended before the expected size"));
        if (!Write(buffer.constData(), got))
            return false;
        offset += got;
        length -= got;
    }
    return true;
}

bool TAtomicFile::Sync()
{
    if (!FFile || !FFile->isOpen())
        return false;
    if (!FFile->flush())
        return Fail(FFile->errorString());
    if (::fsync(FFile->handle()) != 0)
        return Fail(OsError(errno));
    return true;
}

bool TAtomicFile::TakeAttributes(const struct stat& original, bool& ownerKept)
{
    const int fd = Handle();
    if (fd < 0)
        return false;
    if (::fchmod(fd, original.st_mode & 07777) != 0)
        return Fail(QStringLiteral("cannot give the new file the permissions of the old one: %1").arg(OsError(errno)));
    struct stat now {};
    ownerKept = ::fstat(fd, &now) == 0 && now.st_uid == original.st_uid && now.st_gid == original.st_gid;
    if (!ownerKept)
        ownerKept = ::fchown(fd, original.st_uid, original.st_gid) == 0;
    // A changed owner clears the set-id bits; they go back only when the owner is the old one.
    if (ownerKept && (original.st_mode & (S_ISUID | S_ISGID)) && ::fchmod(fd, original.st_mode & 07777) != 0)
        return Fail(QStringLiteral("cannot give the new file the permissions of the old one: %1").arg(OsError(errno)));
    return true;
}

bool TAtomicFile::Rename()
{
    if (!FFile)
        return false;
    FFile->close();
    if (::rename(QFile::encodeName(FTempPath).constData(), QFile::encodeName(FTarget).constData()) != 0)
        return Fail(OsError(errno));
    FCommitted = true;
    // The new file is on the disk already; the folder, and so the rename, goes with the batch.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(FTarget).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        NoteChangedFile(folder);
        ::close(folder);
    }
    return true;
}

bool TAtomicFile::Commit()
{
    // Every byte is in before the permissions are set (a write would clear set-id bits again), and the
    // permissions before the flush, which takes them to the disk with the content.
    if (!FFile || !FFile->isOpen())
        return false;
    if (!FFile->flush())
        return Fail(FFile->errorString());
    const QByteArray targetName = QFile::encodeName(FTarget);
    struct stat st {};
    if (::stat(targetName.constData(), &st) == 0) {
        bool ownerKept = false;
        if (!TakeAttributes(st, ownerKept))
            return false;
        if (!ownerKept)
            return Fail(QStringLiteral("cannot give the new file the owner of the old one"));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(Handle(), 0666 & ~mask) != 0)
            return Fail(OsError(errno));
    }
    if (!Sync())
        return false;
    const int replaced = ::open(targetName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (!Rename()) {
        if (replaced >= 0)
            ::close(replaced);
        return false;
    }
    if (replaced >= 0)
        CloseLater(replaced);
    return true;
}

void TAtomicFile::Abort()
{
    if (FFile) {
        FFile->close();
        FFile.reset();
    }
    if (!FTempPath.isEmpty() && !FCommitted && !FKept) {
        ::unlink(QFile::encodeName(FTempPath).constData());
        FTempPath.clear();
    }
}

bool ReplaceFileAtomically(const QString& target, const std::function<bool(TAtomicFile&)>& writer, QString* error)
{
    TAtomicFile file(target);
    bool ok = file.Open() && writer(file) && file.Commit();
    if (!ok) {
        if (error)
            *error = file.ErrorString().isEmpty() ? QStringLiteral("write cancelled") : file.ErrorString();
        file.Abort();
    } else {
        RemoveStaleTemporaries(file.TargetPath());
    }
    return ok;
}

bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error)
{
    if (!QFileInfo::exists(target))
        return ReplaceFileAtomically(
            target, [&](TAtomicFile& f) { return f.Write(bytes); }, error);
    TFileEdit edit(target);
    const bool ok = edit.Open() && edit.BeginRewrite() && edit.Append(bytes) && edit.EndRewrite() && edit.Commit();
    if (!ok && error)
        *error = edit.ErrorString();
    return ok;
}
