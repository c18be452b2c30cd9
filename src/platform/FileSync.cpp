#include "platform/FileSync.h"

#include "platform/FileEdit.h"
#include "platform/OrderedWork.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TChanged {
    int Fd;
    bool Folder;
};

std::mutex gChangedLock;
std::map<std::pair<dev_t, ino_t>, TChanged> gChanged;   // what the batch changed, one descriptor each
QString gEarlyError;                                    // from a flush NoteChangedFile had to make
// Descriptors are limited: beyond this many the batch flushes what it has and goes on.
constexpr size_t kMaxPending = 256;

// Waiting threads at most, for the flushes of one batch.
constexpr size_t kFlushers = 64;

// All writes are started first and then waited for, so that the waits overlap. Each flush also empties the
// disk's write cache, one command per call however little is left to write; the calls are made from several
// threads at once, so that the block layer (and, with a journal, the file system's commit) serves many of them
// with one. Only what the batch changed is flushed: a flush of the whole file system would also wait for
// whatever else is being written to it.
bool Flush(std::map<std::pair<dev_t, ino_t>, TChanged>& changed, QString& error)
{
    std::vector<TChanged> items;
    items.reserve(changed.size());
    for (const auto& [key, item] : changed) {
        if (!item.Folder)
            ::sync_file_range(item.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        items.push_back(item);
    }
    changed.clear();
    std::mutex errorLock;
    QString first;
    ForEachAtOnce(items.size(), kFlushers, [&](size_t i) {
        const TChanged& item = items[i];
        if ((item.Folder ? ::fsync(item.Fd) : ::fdatasync(item.Fd)) != 0) {
            const int code = errno;
            std::lock_guard<std::mutex> guard(errorLock);
            if (first.isEmpty())
                first = QString::fromLocal8Bit(std::strerror(code));
        }
        ::close(item.Fd);
    });
    if (first.isEmpty())
        return true;
    error = first;
    return false;
}

using TClock = std::chrono::steady_clock;

// The writer that replaced a file usually still holds the old one open and closes it right after; the delay
// lets that happen first, so that the last reference, and the cost of freeing, is ours.
class TLateCloser {
public:
    ~TLateCloser()
    {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FStopping = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
        for (const TItem& item : FQueue)
            ::close(item.Fd);
    }

    void Push(int fd)
    {
        std::unique_lock<std::mutex> guard(FLock);
        if (FStopping || FQueue.size() >= kMaxPending) {
            guard.unlock();
            ::close(fd);   // bounded: space freed late must not make the next write run out of disk
            return;
        }
        FQueue.push_back({fd, TClock::now() + kDelay});
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
        guard.unlock();
        FWake.notify_one();
    }

private:
    struct TItem {
        int Fd;
        TClock::time_point Due;
    };
    static constexpr size_t kMaxPending = 32;
    static constexpr std::chrono::milliseconds kDelay{5};

    void Run()
    {
        std::unique_lock<std::mutex> guard(FLock);
        while (!FStopping) {
            if (FQueue.empty()) {
                FWake.wait(guard);
                continue;
            }
            const TItem item = FQueue.front();
            if (TClock::now() < item.Due) {
                FWake.wait_until(guard, item.Due);
                continue;
            }
            FQueue.pop_front();
            guard.unlock();
            ::close(item.Fd);
            guard.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TItem> FQueue;
    std::thread FThread;
    bool FStopping = false;
};

}   // namespace

void NoteChangedFile(int fd)
{
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        NoteChangedFile(fd, st);
}

void NoteChangedFile(int fd, const struct stat& st, bool own)
{
    if (fd < 0)
        return;
    std::map<std::pair<dev_t, ino_t>, TChanged> full;
    {
        std::unique_lock<std::mutex> guard(gChangedLock);
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        if (gChanged.count(key)) {
            guard.unlock();
            if (own)
                ::close(fd);
            return;
        }
        const int copy = own ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return;
        gChanged.emplace(key, TChanged{copy, S_ISDIR(st.st_mode)});
        if (gChanged.size() >= kMaxPending)
            full.swap(gChanged);
    }
    QString error;
    if (!full.empty() && !Flush(full, error)) {
        std::lock_guard<std::mutex> guard(gChangedLock);
        if (gEarlyError.isEmpty())
            gEarlyError = error;
    }
}

bool SyncChangedFiles(QString* error)
{
    ForgetStaleTemporaries();
    std::map<std::pair<dev_t, ino_t>, TChanged> changed;
    QString early;
    {
        std::lock_guard<std::mutex> guard(gChangedLock);
        changed.swap(gChanged);
        early.swap(gEarlyError);
    }
    QString text;
    const bool ok = Flush(changed, text) && early.isEmpty();
    if (!ok && error)
        *error = early.isEmpty() ? text : early;
    return ok;
}

void CloseLater(int fd)
{
    static TLateCloser closer;
    if (fd >= 0)
        closer.Push(fd);
}
