#include "platform/OrderedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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
