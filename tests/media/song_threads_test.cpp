// The one owner of a song's threads: cancel reaches every thread before any wait,
// a thread that never waits on a file is always joined, a stuck one is let go once
// its bound has passed and counted, and what it shares outlives the owner.
#include "media/song_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A gate a thread waits at until it is opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cond.notify_all();
    }
};

TEST(SongThreads, CancelsEveryThreadThenJoinsThoseThatEnd) {
    auto reader = std::make_shared<Gate>();
    auto decoder = std::make_shared<Gate>();
    std::atomic<int> ended{0};
    {
        SongThreads threads;
        // The decoder is always joined: only its cancel lets it end.
        threads.start(
            "decoder", SongThreads::kAlwaysJoin,
            [decoder, &ended] {
                decoder->wait();
                ended++;
            },
            [decoder] { decoder->release(); });
        threads.start(
            "reader", 5000,
            [reader, &ended] {
                reader->wait();
                ended++;
            },
            [reader] { reader->release(); });
        EXPECT_EQ(threads.count(), 2);
        const int letGoBefore = SongThreads::letGoCount();
        threads.end();
        EXPECT_EQ(threads.count(), 0);
        EXPECT_EQ(ended.load(), 2);
        EXPECT_EQ(SongThreads::letGoCount(), letGoBefore);
    }
}

TEST(SongThreads, LetsGoOfAThreadStillBusyPastItsBoundAndCountsIt) {
    auto stuck = std::make_shared<Gate>();  // stands for a read that ignores the cancel
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const int letGoBefore = SongThreads::letGoCount();
    {
        SongThreads threads;
        threads.start("reader", 50, [stuck, finished] {
            stuck->wait();
            finished->store(true);  // touches only what it shares
        });
        threads.end();
        EXPECT_EQ(threads.count(), 0);
    }
    EXPECT_EQ(SongThreads::letGoCount(), letGoBefore + 1);
    EXPECT_FALSE(finished->load());
    // Once the kernel gives the read back, the thread ends on its own.
    stuck->release();
    for (int i = 0; i < 500 && !finished->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(finished->load());
}

TEST(SongThreads, TheOwnerEndsItsThreadsWhenItGoes) {
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> ran{false};
    {
        SongThreads threads;
        threads.start("shifter builder", SongThreads::kAlwaysJoin, [&ran] { ran = true; });
        threads.start(
            "loudness", 1000, [gate] { gate->wait(); }, [gate] { gate->release(); });
    }  // the destructor cancels and joins both
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(gate->open);
}

}  // namespace
