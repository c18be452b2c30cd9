// Items worked on many at a time and handed on one by one in the order they were added.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <system_error>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

// Reading songs on a network share waits for a round trip at every open and read, so many files are read at
// once; what they give is still printed in the order of the files, as soon as each one's turn comes. Work runs
// on the readers' threads (and on this one while it waits); Done runs on this thread only. At most twice the
// readers' number of items are held.
// On a local disk with a warm cache an item takes some microseconds, and handing it to another thread costs
// more than the item: the first items are worked on here, and the readers start only once most of the recent
// ones waited (see kSlowItem), as on a share or a cold disk. StartReaders starts them at once (the user asked
// for a number of readers). With UseSecondThread, items that do not wait are shared with one more thread,
// woken once kBatch items are queued (a wake-up per item cost as much as the item), that takes the newest
// while this one works the oldest and hands them on; at most kBatch * 4 items are held then.
template <class TItem>
class TOrderedWork {
public:
    TOrderedWork(int workers, std::function<void(TItem&)> work, std::function<void(TItem&)> done)
        : FWork(std::move(work)), FDone(std::move(done)), FWorkers(std::max(workers, 1)), FWindow(size_t(FWorkers) * 2)
    {
    }
    ~TOrderedWork()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FReady.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }
    TOrderedWork(const TOrderedWork&) = delete;
    TOrderedWork& operator=(const TOrderedWork&) = delete;

    void StartReaders()
    {
        if (FWakeAt > 1) {   // the second thread now takes the oldest items, one at a time, as the readers do
            {
                std::lock_guard lock(FMutex);
                FWakeAt = 1;
                FWindow = size_t(FWorkers) * 2;
            }
            FReady.notify_all();
        }
        FSecondThread = false;
        for (int i = int(FThreads.size()) + 1; i < FWorkers; ++i)
            FThreads.emplace_back([this] { Run(); });
    }

    // Lets items that do not wait be shared with one more thread (see above); never more than one while nothing
    // waits, the machine may have other work.
    void UseSecondThread() { FSecondThread = FWorkers > 1; }

    void Add(TItem item)
    {
        StartReadersIfWaited();
        if (FThreads.empty() && FWakeAt == 1) {
            if (!FSecondThread || ++FAloneItems <= kAloneItems) {
                WorkNoted(item, FRecentWaits, FWorkers > 1);
                FDone(item);
                return;
            }
            std::lock_guard lock(FMutex);
            FWakeAt = kBatch;
            FWindow = kBatch * 4;
        }
        while (FPending.size() >= FWindow)
            HandOnFirst(true);
        auto job = std::make_unique<TJob>();
        job->Item = std::move(item);
        bool wake = true;
        {
            std::lock_guard lock(FMutex);
            FQueue.push_back(job.get());
            FPending.push_back(std::move(job));
            wake = FQueue.size() >= FWakeAt;
        }
        if (wake && FThreads.empty())   // started once there is a batch for it: short listings never need it
            FThreads.emplace_back([this] { Run(); });
        else if (wake)
            FReady.notify_one();
        while (!FPending.empty() && HandOnFirst(false)) {
        }
    }

    // Hands on every item still being worked on.
    void Finish()
    {
        while (!FPending.empty())
            HandOnFirst(true);
    }

    // Drops every item not yet handed on, without Done: those no reader has taken are never worked on,
    // those being worked on are waited for.
    void Abandon()
    {
        std::unique_lock lock(FMutex);
        for (TJob* job : FQueue)
            job->Finished = true;
        FQueue.clear();
        FAwaiting = true;
        FFinished.wait(lock, [&] {
            return std::all_of(FPending.begin(), FPending.end(), [](const auto& job) { return job->Finished; });
        });
        FAwaiting = false;
        FPending.clear();
    }

    // An item worked on here waited for the disk or the network when it took longer than this and this thread
    // slept in it; a warm local file takes some tens of microseconds and never sleeps (a preempted thread does
    // not sleep either: it is put aside, which a loaded machine does often). Half of the last kRecentItems
    // must have waited.
    static constexpr std::chrono::microseconds kSlowItem{250};
    static constexpr int kRecentItems = 4;
    // Items queued before the second thread is woken, and those worked here before it may start.
    static constexpr size_t kBatch = 32;
    static constexpr int kAloneItems = 8;

private:
    // Works Item; with Note, notes in Recent (one bit per item of the calling thread) whether it waited, and
    // once half of the recent ones did, the readers are to start (this thread starts them: StartReadersIfWaited).
    void WorkNoted(TItem& item, unsigned& recent, bool note)
    {
        if (!note) {
            FWork(item);
            return;
        }
        const long waitsBefore = ThreadWaits();
        const auto start = std::chrono::steady_clock::now();
        FWork(item);
        const bool waited = std::chrono::steady_clock::now() - start > kSlowItem &&
                            (waitsBefore < 0 || ThreadWaits() != waitsBefore);
        recent = (recent << 1 | unsigned(waited)) & ((1u << kRecentItems) - 1);
        if (std::popcount(recent) * 2 >= kRecentItems)
            FWaited.store(true, std::memory_order_relaxed);
    }

    void StartReadersIfWaited()
    {
        if (FWaited.load(std::memory_order_relaxed) && (FWakeAt > 1 || FThreads.empty()))
            StartReaders();
    }

    // How often this thread has gone to sleep so far (a wait for a read, a lock or a reply); -1 where unknown,
    // and then the time alone decides.
    static long ThreadWaits()
    {
#ifdef RUSAGE_THREAD
        struct rusage usage {};
        if (::getrusage(RUSAGE_THREAD, &usage) == 0)
            return usage.ru_nvcsw;
#endif
        return -1;
    }

    struct TJob {
        TItem Item;
        bool Finished = false;
    };

    // Hands on the first item once it is finished (waiting for it when Wait); false when it is not yet.
    bool HandOnFirst(bool wait)
    {
        StartReadersIfWaited();
        std::unique_ptr<TJob> job;
        {
            std::unique_lock lock(FMutex);
            TJob* first = FPending.front().get();
            // No worker has taken it yet: doing it here beats waiting for one. While the second thread works
            // on the first item, the others still queued are done here.
            while (wait && !first->Finished && !FQueue.empty() && (FQueue.front() == first || FWakeAt > 1)) {
                TJob* next = FQueue.front();
                FQueue.pop_front();
                lock.unlock();
                WorkNoted(next->Item, FRecentWaits, FWakeAt > 1 || FThreads.empty());
                lock.lock();
                next->Finished = true;
            }
            if (wait && !first->Finished) {
                FAwaiting = true;
                FFinished.wait(lock, [&] { return first->Finished; });
                FAwaiting = false;
            } else if (!first->Finished) {
                return false;
            }
            job = std::move(FPending.front());
            FPending.pop_front();
        }
        FDone(job->Item);
        return true;
    }

    void Run()
    {
        unsigned recent = 0;
        std::unique_lock lock(FMutex);
        for (;;) {
            // Woken for one item while reading along the readers, for a batch while second (one wake-up a batch).
            FReady.wait(lock, [&] { return FStop || (!FQueue.empty() && FQueue.size() >= FWakeAt); });
            if (FQueue.empty())
                return;
            while (!FQueue.empty()) {
                // The second thread takes the newest items: the adding thread works from the oldest, so it seldom
                // comes to one this thread still holds, and then only to one.
                const bool second = FWakeAt > 1;
                TJob* job = second ? FQueue.back() : FQueue.front();
                second ? FQueue.pop_back() : FQueue.pop_front();
                lock.unlock();
                WorkNoted(job->Item, recent, second);
                lock.lock();
                job->Finished = true;
                if (FAwaiting)
                    FFinished.notify_one();
            }
        }
    }

    std::function<void(TItem&)> FWork, FDone;
    int FWorkers;
    size_t FWindow;
    size_t FWakeAt = 1;   // items queued before a worker is woken; kBatch while the second thread shares
    bool FSecondThread = false;
    int FAloneItems = 0;
    unsigned FRecentWaits = 0;   // one bit per recent item worked on here, 1 when it waited
    std::atomic<bool> FWaited{false};
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FReady, FFinished;
    std::deque<std::unique_ptr<TJob>> FPending;   // in the order added; only the adding thread changes it
    std::deque<TJob*> FQueue;                     // not yet taken by a worker
    bool FStop = false;
    bool FAwaiting = false;   // the adding thread waits for an item to finish
};

// Files read at once by the listings (the command's unless --jobs says otherwise).
constexpr int kReadersInFlight = 32;

// Each(i) for every i below Count, from up to Threads threads, this one among them; returns when all are done.
// Where no more threads can be started, those that did take the rest.
template <class TEach>
void ForEachAtOnce(size_t count, size_t threads, const TEach& each)
{
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next++) < count;)
            each(i);
    };
    std::vector<std::thread> helpers;
    try {
        for (size_t t = 1; t < std::min(threads, count); ++t)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& t : helpers)
        t.join();
}
