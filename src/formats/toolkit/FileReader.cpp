#include "formats/toolkit/FileReader.h"

#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    for (TBlock& block : FBlocks)
        block = TBlock();
    if (isOpen())
        QIODevice::close();
}

qint64 TFileSource::ReadAtPosition(char* data, qint64 size, qint64 at)
{
    for (;;) {
        const ssize_t got = ::pread(FHandle, data, size_t(size), off_t(at));
        if (got >= 0)
            return got;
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
    else if (const auto* source = dynamic_cast<const TFileSource*>(&device))
        handle = source->Handle();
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
