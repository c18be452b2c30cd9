// New files: O_TMPFILE and linkat where the file system has them, else a short hidden name and
// renameat2(RENAME_NOREPLACE), else link + unlink. No step ever replaces a file that holds the name.
#include "platform/NewFile.h"

#include "platform/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

std::function<void(const QString&)> TNewFile::BeforePlace;
bool TNewFile::ForceNamedForTests = false;

namespace {

// Enough for any "(N)" a real folder holds; beyond it something is wrong with the folder.
constexpr int kMaxNumber = 100000;

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool SyncFolder(const QString& folder, int& error)
{
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    error = ok ? 0 : errno;
    ::close(fd);
    return ok;
}

int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (TNewFile::ForceNamedForTests) {
        errno = ENOSYS;
        return -1;
    }
    return int(::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE));
}

// Gives the named file From the name Target or the first free "Target (N)". Errno tells why not.
bool MoveNamedIntoPlace(const QString& from, const QString& target, QString& placed, bool numbered = true)
{
    const QByteArray src = Native(from);
    bool renameWorks = true;
    for (int n = 0; n < (numbered ? kMaxNumber : 1); ++n) {
        const QString candidate = NumberedFileName(target, n);
        const QByteArray dst = Native(candidate);
        if (renameWorks) {
            if (RenameNoReplace(src, dst) == 0) {
                placed = candidate;
                return true;
            }
            if (errno == EEXIST)
                continue;
            if (errno != ENOSYS && errno != EINVAL)
                return false;
            renameWorks = false;   // an older kernel or a file system without it: a link fails on a taken name too
        }
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            placed = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool ProcessGone(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

qint64 LeftoverPid(const QString& name)
{
    // Also the temporary a tag writer made beside one of ours (".NAME.XXXXXXXX.tmp").
    static const QRegularExpression current(QStringLiteral("^\\.?\\.lyrevane-(\\d{1,10})-[0-9a-f]{8}\\.part"));
    static const QRegularExpression older(QStringLiteral("^\\.~.*\\.(\\d{1,10})-\\d+\\.part(\\.[^.]*)?$"));
    QRegularExpressionMatch m = current.match(name);
    if (!m.hasMatch())
        m = older.match(name);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

QMutex gLeftoverLock;
QSet<QString> gCleanedFolders;
std::function<bool(const QString&)> gFinisher;

}   // namespace

QString NumberedFileName(const QString& path, int n)
{
    if (n <= 0)
        return path;
    const QString ext = LowerExtension(path).isEmpty() ? QString() : path.mid(path.lastIndexOf(QLatin1Char('.')));
    const QString stem = path.left(path.size() - ext.size());
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
}

QString NewFileTempName(const QString& folder, const QString& extension)
{
    RemoveDeadLeftovers(folder);
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // Tools go by the extension; a long one would only make the name long.
    return prefix + QStringLiteral(".lyrevane-%1-%2.part%3")
                        .arg(::getpid())
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                        .arg(extension.left(16));
}

bool PlaceNewFile(const QString& temp, const QString& target, QString* placed, QString* error, bool numbered)
{
    const auto fail = [&](int code) {
        if (error)
            *error = SystemText(code);
        return false;
    };
    const int fd = ::open(Native(temp).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced)
        return fail(syncError);
    if (TNewFile::BeforePlace)
        TNewFile::BeforePlace(target);
    QString name;
    if (!MoveNamedIntoPlace(temp, target, name, numbered)) {
        if (errno == EEXIST && error) {
            *error = QStringLiteral("файл %1 уже существует").arg(target);
            return false;
        }
        return fail(errno);
    }
    int code = 0;
    if (!SyncFolder(QFileInfo(name).absolutePath(), code)) {
        // Reported as failed, so it must not stay: the name was free and is ours.
        ::unlink(Native(name).constData());
        return fail(code);
    }
    if (placed)
        *placed = name;
    return true;
}

bool MoveToNewFile(const QString& from, const QString& to, QString* error)
{
    const auto fail = [&](int code) {
        if (error)
            *error = SystemText(code);
        return false;
    };
    const QByteArray src = Native(from), dst = Native(to);
    if (RenameNoReplace(src, dst) == 0)
        return true;
    if (errno == EEXIST)
        return fail(EEXIST);
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL)
        return fail(errno);
    if (errno != EXDEV && ::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        return true;
    }
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    const int out = ::open(dst.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return fail(code);
    }
    int code = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            code = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && code == 0;) {
            const ssize_t n = ::write(out, buffer.data() + done, size_t(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                code = n < 0 ? errno : EIO;
            else
                done += n;
        }
        if (code != 0)
            break;
    }
    if (code == 0 && ::fsync(out) != 0)
        code = errno;
    if (::close(out) != 0 && code == 0)
        code = errno;
    ::close(in);
    if (code != 0) {
        ::unlink(dst.constData());
        return fail(code);
    }
    ::unlink(src.constData());
    return true;
}

void SetLeftoverFinisher(std::function<bool(const QString&)> finisher)
{
    const QMutexLocker locker(&gLeftoverLock);
    gFinisher = std::move(finisher);
}

bool IsDeadLeftover(const QString& name) { return ProcessGone(LeftoverPid(FileNameOnly(name))); }

void RemoveDeadLeftovers(const QString& folder)
{
    const QString key = QFileInfo(folder).absoluteFilePath();
    std::function<bool(const QString&)> finisher;
    {
        const QMutexLocker locker(&gLeftoverLock);
        if (gCleanedFolders.contains(key))
            return;
        gCleanedFolders.insert(key);
        finisher = gFinisher;
    }
    const QDir dir(key);
    const QStringList names = dir.entryList({QStringLiteral(".lyrevane-*.part*"), QStringLiteral("..lyrevane-*.part*"),
                                             QStringLiteral(".~*.part*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!IsDeadLeftover(name))
            continue;
        const QString path = dir.filePath(name);
        if (finisher && finisher(path))
            continue;
        ::unlink(Native(path).constData());
    }
}

TNewFile::TNewFile(const QString& target, TTemporary kind, const QString& tempExtension)
    : FTarget(target), FFileName(target), FTempExtension(tempExtension), FKind(kind)
{
}

TNewFile::~TNewFile()
{
    if (!FCommitted)
        Discard();
}

bool TNewFile::Fail(const QString& what, int error)
{
    FError = what.isEmpty() ? SystemText(error) : what + QStringLiteral(": ") + SystemText(error);
    return false;
}

bool TNewFile::Open()
{
    Discard();
    FCommitted = false;
    FError.clear();
    FFileName = FTarget;
    const QString folder = QFileInfo(FTarget).absolutePath();
    RemoveDeadLeftovers(folder);
    // The file appears through /proc/self/fd; without /proc it needs a name of its own.
    if (FKind == Unnamed && !ForceNamedForTests && ::access("/proc/self/fd", X_OK) == 0) {
        FHandle = ::open(Native(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (FHandle >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail(QString(), errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTempName = NewFileTempName(folder, FTempExtension);
        FHandle = ::open(Native(FTempName).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (FHandle >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    const int code = errno;
    FTempName.clear();
    return Fail(QString(), code);
}

bool TNewFile::Write(const char* data, qint64 size)
{
    return WriteWhole(data, size, [this](const char* p, size_t n, qint64) { return ::write(FHandle, p, n); });
}

bool TNewFile::WriteAt(qint64 offset, const QByteArray& data)
{
    return WriteWhole(data.constData(), data.size(), [this, offset](const char* p, size_t n, qint64 done) {
        return ::pwrite(FHandle, p, n, off_t(offset + done));
    });
}

bool TNewFile::WriteWhole(const char* data, qint64 size,
                          const std::function<ssize_t(const char*, size_t, qint64)>& call)
{
    if (FHandle < 0)
        return Fail(QString(), EBADF);
    for (qint64 done = 0; done < size;) {
        const ssize_t n = call(data + done, size_t(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(QString(), n < 0 ? errno : EIO);
        done += n;
    }
    return true;
}

bool TNewFile::Commit()
{
    if (FHandle < 0)
        return Fail(QString(), EBADF);
    if (::fsync(FHandle) != 0)
        return Fail(QString(), errno);
    if (BeforePlace)
        BeforePlace(FTarget);
    QString placed;
    if (FTempName.isEmpty()) {
        const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(FHandle);
        bool linked = false;
        for (int n = 0; n < kMaxNumber && !linked; ++n) {
            placed = NumberedFileName(FTarget, n);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, Native(placed).constData(), AT_SYMLINK_FOLLOW) == 0)
                linked = true;
            else if (errno != EEXIST)
                return Fail(QString(), errno);
        }
        if (!linked)
            return Fail(QString(), EEXIST);
    } else if (!MoveNamedIntoPlace(FTempName, FTarget, placed)) {
        return Fail(QString(), errno);
    }
    const int fd = FHandle;
    FHandle = -1;
    int code = 0;
    const bool closed = ::close(fd) == 0;
    if (!closed)
        code = errno;
    if (!closed || !SyncFolder(QFileInfo(placed).absolutePath(), code)) {
        // Reported as failed, so it must not stay: the name was free and is ours.
        ::unlink(Native(placed).constData());
        FTempName.clear();
        return Fail(QString(), code);
    }
    FTempName.clear();
    FFileName = placed;
    FCommitted = true;
    return true;
}

bool TNewFile::Finish()
{
    if (FHandle < 0 || FTempName.isEmpty())
        return Fail(QString(), EBADF);
    const bool synced = ::fsync(FHandle) == 0;
    int code = synced ? 0 : errno;
    if (::close(FHandle) != 0 && code == 0)
        code = errno;
    FHandle = -1;
    if (code != 0)
        return Fail(QString(), code);
    FCommitted = true;
    return true;
}

void TNewFile::Discard()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (!FTempName.isEmpty()) {
        ::unlink(Native(FTempName).constData());
        FTempName.clear();
    }
}
