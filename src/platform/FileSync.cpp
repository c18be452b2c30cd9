#include "platform/FileSync.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex gChangedLock;
std::map<dev_t, int> gChanged;   // one open descriptor per file system to flush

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

}  // namespace

void NoteChangedFile(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return;
    std::lock_guard<std::mutex> guard(gChangedLock);
    if (gChanged.count(st.st_dev))
        return;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0)
        gChanged.emplace(st.st_dev, copy);
}

bool SyncChangedFiles(QString* error)
{
    std::map<dev_t, int> changed;
    {
        std::lock_guard<std::mutex> guard(gChangedLock);
        changed.swap(gChanged);
    }
    bool ok = true;
    for (const auto& [device, fd] : changed) {
        if (::syncfs(fd) != 0 && ok) {
            ok = false;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
        }
        ::close(fd);
    }
    return ok;
}

void CloseLater(int fd)
{
    static TLateCloser closer;
    if (fd >= 0)
        closer.Push(fd);
}
