// Temporary file + fsync + rename(2): the target is either the old file or the new one, never a mix. The
// fsync before the rename is what makes that hold after a crash; the folder, and so the rename, is flushed
// with the batch's SyncChangedFiles.
#include "platform/AtomicFile.h"

#include "platform/FileSync.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString OsError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

}  // namespace

bool IsWritableFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(name.constData(), W_OK) == 0;
}

TAtomicFile::TAtomicFile(const QString& targetPath) : FTarget(targetPath) {}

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
                                 .arg(target.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            FError = OsError(errno);
            return false;
        }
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
    if (!FFile || !FFile->isOpen())
        return false;
    // In the kernel first: the audio then moves from page cache to page cache without passing through us.
    const int from = source.handle();
    if (from >= 0 && length > 0 && FFile->flush()) {
        const int to = FFile->handle();
        const qint64 start = FFile->pos();
        loff_t in = offset;
        qint64 copied = 0;
        while (copied < length) {
            const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size_t(length - copied), 0);
            if (n <= 0)
                break;   // not supported here, or the source ended: the plain copy below takes over
            copied += n;
        }
        if (copied > 0 && !FFile->seek(start + copied))
            return Fail(FFile->errorString());
        offset += copied;
        length -= copied;
        if (length == 0)
            return true;
    }
    if (!source.seek(offset))
        return Fail(source.errorString());
    QByteArray buffer;
    buffer.resize(1 << 20);
    while (length > 0) {
        const qint64 want = qMin<qint64>(length, buffer.size());
        const qint64 got = source.read(buffer.data(), want);
        if (got <= 0)
            return Fail(got < 0 ? source.errorString() : QStringLiteral("unexpected end of %1").arg(source.fileName()));
        if (!Write(buffer.constData(), got))
            return false;
        length -= got;
    }
    return true;
}

bool TAtomicFile::Commit()
{
    if (!FFile || !FFile->isOpen())
        return false;
    if (!FFile->flush())
        return Fail(FFile->errorString());
    const int fd = FFile->handle();
    if (::fsync(fd) != 0)
        return Fail(OsError(errno));
    const QByteArray targetName = QFile::encodeName(FTarget);
    struct stat st {};
    if (::stat(targetName.constData(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
        // Keeping the owner needs privileges we usually lack; a failure there is harmless.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    FFile->close();
    const int replaced = ::open(targetName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (::rename(QFile::encodeName(FTempPath).constData(), targetName.constData()) != 0) {
        if (replaced >= 0)
            ::close(replaced);
        return Fail(OsError(errno));
    }
    FCommitted = true;
    if (replaced >= 0)
        CloseLater(replaced);
    // The new file is on the disk already; the folder, and so the rename, goes with the batch.
    const int folder = ::open(QFile::encodeName(QFileInfo(FTarget).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        NoteChangedFile(folder);
        ::close(folder);
    }
    return true;
}

void TAtomicFile::Abort()
{
    if (FFile) {
        FFile->close();
        FFile.reset();
    }
    if (!FTempPath.isEmpty() && !FCommitted) {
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
    }
    return ok;
}

bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error)
{
    return ReplaceFileAtomically(target, [&](TAtomicFile& f) { return f.Write(bytes); }, error);
}
