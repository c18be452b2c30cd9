#include "formats/toolkit/FileReader.h"

#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// The device of the last file whose file system refused reads that do not wait (its files are read plainly).
thread_local unsigned long tNoWaitRefusedBy = ~0ul;
}   // namespace

QByteArray ReadAt(QIODevice& file, qint64 offset, qint64 size)
{
    if (offset < 0 || size <= 0 || !file.seek(offset))
        return {};
    return file.read(size);
}

bool ReadExactly(QIODevice& file, qint64 offset, char* buffer, qint64 size)
{
    if (offset < 0 || size < 0 || !file.seek(offset))
        return false;
    return file.read(buffer, size) == size;
}

bool TFileSource::OpenForReading()
{
    close();
    if ((FEdit = SharedFileEdit(FFileName))) {
        FSize = FEdit->Size();
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Non-blocking, so that a pipe given for a file is refused below instead of waiting for a writer.
    FHandle = ::open(QFile::encodeName(FFileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    int error = 0;
    if (FHandle < 0 || ::fstat(FHandle, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;   // a pipe or device would block or never end
    if (error != 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(error)));
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = -1;
        return false;
    }
    FSize = qint64(st.st_size);
    FDevice = st.st_dev;
    FWaits = FDevice == tNoWaitRefusedBy;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void TFileSource::close()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    FEdit = nullptr;
    FSize = 0;
    FHintCount = 0;
    FWaits = false;
    for (TBlock& block : FBlocks)
        block = TBlock();
    if (isOpen())
        QIODevice::close();
}

bool TFileSource::ReadHeld(char* data, qint64 size, qint64 at, qint64& done)
{
    done = 0;
    while (done < size) {
        iovec part{};
        part.iov_base = data + done;
        part.iov_len = size_t(size - done);
        const ssize_t got = ::preadv2(FHandle, &part, 1, off_t(at + done), RWF_NOWAIT);
        if (got > 0) {
            done += got;
        } else if (got == 0) {
            return true;   // the end of the file
        } else if (errno != EINTR) {
            if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
                tNoWaitRefusedBy = FDevice;   // this file system cannot say: every file on it hints at once
            FWaits = true;
            SendHints();
            return false;
        }
    }
    return true;
}

void TFileSource::SendHints()
{
    for (int i = 0; i < FHintCount; ++i)
        ::posix_fadvise(FHandle, off_t(FHints[i].Offset), off_t(FHints[i].Length), POSIX_FADV_WILLNEED);
    FHintCount = 0;
}

void TFileSource::WillRead(qint64 offset, qint64 length)
{
    if (FHandle < 0 || offset < 0 || length <= 0)
        return;
    if (FWaits || FHintCount == kHeldHints) {
        ::posix_fadvise(FHandle, off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
        return;
    }
    FHints[FHintCount++] = {offset, length};
}

qint64 TFileSource::ReadAtPosition(char* data, qint64 size, qint64 at)
{
    qint64 held = 0;
    if (!FWaits && ReadHeld(data, size, at, held))
        return held;
    for (;;) {   // what memory held is kept; the rest waits
        const ssize_t got = ::pread(FHandle, data + held, size_t(size - held), off_t(at + held));
        if (got >= 0)
            return held + got;
        if (errno != EINTR) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
    }
}

qint64 TFileSource::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    if (at >= FSize || maxSize <= 0)
        return 0;
    const qint64 want = std::min(maxSize, FSize - at);
    if (FEdit) {
        // The edit keeps what it read; blocks of our own would only copy it again.
        QIODevice& content = FEdit->Content();
        const qint64 got = content.seek(at) ? content.read(data, want) : -1;
        if (got < 0)
            setErrorString(content.errorString());
        return got;
    }
    for (const TBlock& block : FBlocks)
        if (block.Offset >= 0 && at >= block.Offset && at + want <= block.Offset + block.Bytes.size()) {
            std::memcpy(data, block.Bytes.constData() + (at - block.Offset), size_t(want));
            return want;
        }
    if (want >= kSmallRead)
        return ReadAtPosition(data, want, at);
    TBlock& block = FBlocks[FNextBlock];
    FNextBlock = (FNextBlock + 1) % 2;
    block.Bytes.resize(std::min(kBlock, FSize - at));
    const qint64 got = ReadAtPosition(block.Bytes.data(), block.Bytes.size(), at);
    if (got < 0) {
        block = TBlock();
        return -1;
    }
    block.Bytes.truncate(got);   // the file may have shrunk since it was opened
    block.Offset = at;
    const qint64 served = std::min(want, got);
    std::memcpy(data, block.Bytes.constData(), size_t(served));
    return served;
}

void AdviseWillRead(QIODevice& device, qint64 offset, qint64 length)
{
    int handle = -1;
    if (const auto* file = qobject_cast<QFileDevice*>(&device))
        handle = file->handle();
    else if (auto* source = dynamic_cast<TFileSource*>(&device))
        return source->WillRead(offset, length);
    if (handle >= 0 && offset >= 0 && length > 0)
        ::posix_fadvise(handle, off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
}

TFileLock::TFileLock(QFile& file) : FHandle(file.handle())
{
    FLocked = FHandle >= 0 && ::flock(FHandle, LOCK_EX | LOCK_NB) == 0;
}

TFileLock::~TFileLock()
{
    if (FLocked)
        ::flock(FHandle, LOCK_UN);
}

int SaveThroughEdit(const QString& fileName, const std::function<int(TFileEdit&)>& save, QString* error)
{
    const auto fail = [&](int status, const QString& why) {
        error ? void(*error = why) : SetFileErrorText(why);
        return status;
    };
    TFileEdit edit(fileName);
    if (!edit.Open())
        return fail(tsFileError, edit.ErrorString());
    const int status = save(edit);
    if (status != tsDone)
        return status;
    if (!edit.Commit())
        return fail(tsWriteError, edit.ErrorString());
    return tsDone;
}

namespace {
thread_local QString tFileError;
}

void SetFileErrorText(const QString& text) { tFileError = text; }
const QString& FileErrorText() { return tFileError; }
