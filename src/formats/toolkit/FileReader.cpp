#include "formats/toolkit/FileReader.h"

#include <fcntl.h>
#include <sys/file.h>

QByteArray ReadAt(QFile& file, qint64 offset, qint64 size)
{
    if (offset < 0 || size <= 0 || !file.seek(offset))
        return {};
    return file.read(size);
}

bool ReadExactly(QFile& file, qint64 offset, char* buffer, qint64 size)
{
    if (offset < 0 || size < 0 || !file.seek(offset))
        return false;
    return file.read(buffer, size) == size;
}

void AdviseWillRead(QIODevice& device, qint64 offset, qint64 length)
{
    const auto* file = qobject_cast<QFileDevice*>(&device);
    if (file && file->handle() >= 0 && offset >= 0 && length > 0)
        ::posix_fadvise(file->handle(), off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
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

namespace {
thread_local QString tFileError;
}

void SetFileErrorText(const QString& text) { tFileError = text; }
const QString& FileErrorText() { return tFileError; }
