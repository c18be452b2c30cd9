#include "platform/OrderedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct TNumber {
    int Index = 0;
    int Square = 0;
    std::thread::id DoneOn;
};

// Later items finish sooner than earlier ones, so an order kept by luck would show.
void SlowSquare(TNumber& n)
{
    std::this_thread::sleep_for(std::chrono::microseconds((7 - n.Index % 8) * 200));
    n.Square = n.Index * n.Index;
}

}   // namespace

TEST(OrderedWork, HandsOnEveryItemInOrderOnTheAddingThreadWithABoundedWindow)
{
    for (const int workers : {1, 2, 8}) {
        std::vector<TNumber> done;
        int added = 0;
        {
            TOrderedWork<TNumber> work(workers, SlowSquare, [&](TNumber& n) {
                n.DoneOn = std::this_thread::get_id();
                done.push_back(n);
            });
            for (int i = 0; i < 100; ++i) {
                work.Add({i, 0, {}});
                ++added;
                EXPECT_LE(added - int(done.size()), 2 * workers) << workers;
            }
            work.Finish();
        }
        ASSERT_EQ(done.size(), 100u) << workers;
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(done[size_t(i)].Index, i) << workers;
            EXPECT_EQ(done[size_t(i)].Square, i * i) << workers;
            EXPECT_EQ(done[size_t(i)].DoneOn, std::this_thread::get_id()) << workers;
        }
    }
}

TEST(OrderedWork, AbandonDropsWhatIsNotHandedOnAndWaitsForWorkInProgress)
{
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> open{false};
    std::vector<int> done;
    TOrderedWork<TNumber> work(
        4,
        [&](TNumber& n) {
            ++started;
            while (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            n.Square = n.Index * n.Index;
            ++finished;
        },
        [&](TNumber& n) { done.push_back(n.Index); });
    work.StartReaders();
    for (int i = 0; i < 8; ++i)
        work.Add({i, 0, {}});
    // The three readers beside the adding thread hold one item each; the other five wait in the queue.
    while (started < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        open = true;
    });
    work.Abandon();
    opener.join();
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(started.load(), 3);
    // The pool goes on with what is added afterwards.
    work.Add({9, 0, {}});
    work.Finish();
    EXPECT_EQ(done, std::vector<int>({9}));
    EXPECT_EQ(started.load(), 4);
}

// Items that answer at once are worked on the adding thread (no readers to hand over to); items that wait, as
// on a share, start the readers. Either way they are handed on in the order they were added.
TEST(OrderedWork, ReadersStartOnlyWhenItemsWait)
{
    struct TCase {
        int Workers;
        std::chrono::milliseconds Wait;
        bool ReadersStart;
    };
    for (const TCase& c :
         {TCase{32, std::chrono::milliseconds(0), false}, TCase{32, std::chrono::milliseconds(2), true},
          TCase{1, std::chrono::milliseconds(2), false}}) {
        SCOPED_TRACE(testing::Message() << c.Workers << " workers, " << c.Wait.count() << " ms");
        const std::thread::id adder = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
        std::vector<int> done;
        TOrderedWork<int> work(
            c.Workers,
            [&](int&) {
                std::this_thread::sleep_for(c.Wait);
                if (std::this_thread::get_id() != adder)
                    ++elsewhere;
            },
            [&](int& item) { done.push_back(item); });
        std::vector<int> added;
        for (int i = 0; i < 60; ++i) {
            work.Add(i);
            added.push_back(i);
        }
        work.Finish();
        EXPECT_EQ(done, added);
        EXPECT_EQ(elsewhere > 0, c.ReadersStart);
    }
}

// Asked for, the readers run from the first item on: the first item here can only finish once the second one
// has started beside it.
TEST(OrderedWork, StartReadersRunsItemsBesideEachOtherFromTheFirst)
{
    std::mutex mutex;
    std::condition_variable started;
    bool secondStarted = false;
    bool firstSawSecond = false;
    std::vector<int> done;
    TOrderedWork<int> work(
        4,
        [&](int& item) {
            std::unique_lock lock(mutex);
            if (item == 1) {
                secondStarted = true;
                started.notify_all();
            } else {
                firstSawSecond = started.wait_for(lock, std::chrono::seconds(5), [&] { return secondStarted; });
            }
        },
        [&](int& item) { done.push_back(item); });
    work.StartReaders();
    work.Add(0);
    work.Add(1);
    work.Finish();
    EXPECT_TRUE(firstSawSecond);
    EXPECT_EQ(done, std::vector<int>({0, 1}));
}

// A warm local listing shares its items with one more thread; the items still reach Done on the adding thread
// in the order added, with a bounded number held. Items that start to wait (a share or a cold disk) bring the
// readers in.
TEST(OrderedWork, ASecondThreadSharesItemsThatDoNotWaitAndGivesWayToTheReaders)
{
    using TWork = TOrderedWork<TNumber>;
    struct TCase {
        int WaitFrom;   // items from this one on wait 2 ms; -1: none waits
        size_t Threads;
    };
    for (const TCase& c : {TCase{-1, 2}, TCase{300, 32}}) {
        SCOPED_TRACE(c.WaitFrom);
        const std::thread::id adder = std::this_thread::get_id();
        std::vector<std::thread::id> workedOn(600);   // no lock: a wait for one would count as a wait
        std::atomic<int> elsewhere{0};
        std::vector<TNumber> done;
        int added = 0;
        {
            TWork work(
                32,
                [&](TNumber& n) {
                    if (c.WaitFrom >= 0 && n.Index >= c.WaitFrom)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    n.Square = n.Index * n.Index;
                    if (std::this_thread::get_id() != adder)
                        ++elsewhere;
                    workedOn[size_t(n.Index)] = std::this_thread::get_id();
                },
                [&](TNumber& n) {
                    // Here the second thread has been woken however busy the machine is: wait for it to take
                    // an item.
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (n.Index == 8 && elsewhere == 0 && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    n.DoneOn = std::this_thread::get_id();
                    done.push_back(n);
                });
            work.UseSecondThread();
            for (int i = 0; i < 600; ++i) {
                work.Add({i, 0, {}});
                ++added;
                EXPECT_LE(added - int(done.size()), int(TWork::kBatch * 4));
            }
            work.Finish();
        }
        ASSERT_EQ(done.size(), 600u);
        const std::set<std::thread::id> threads(workedOn.begin(), workedOn.end());
        for (int i = 0; i < 600; ++i) {
            EXPECT_EQ(done[size_t(i)].Index, i);
            EXPECT_EQ(done[size_t(i)].Square, i * i);
            EXPECT_EQ(done[size_t(i)].DoneOn, adder);
        }
        EXPECT_TRUE(threads.count(adder));
        if (c.WaitFrom < 0)
            EXPECT_EQ(threads.size(), c.Threads) << "one thread beside the adding one, no more";
        else
            EXPECT_GT(threads.size(), size_t(2)) << "the readers started once items waited";
    }
}
