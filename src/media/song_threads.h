// The threads of one song: its open, its readers, its decoders, its loudness meter,
// its lyrics and the builder of its pitch shifter (and the probe of one file). One
// owner starts them, asks them to stop, and at the end joins each one, or lets go of
// one still busy once its bound has passed (a read stuck in the kernel on a dead
// share). Nothing else in the engine starts a thread. Each takes on its role
// (thread_roles.h): its OS name and nice level.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "media/thread_roles.h"

class SongThreads {
public:
    // The bound of a thread that is always joined: it never waits on a file, only on
    // queues that its cancel closes.
    static constexpr int kAlwaysJoin = -1;

    SongThreads();
    ~SongThreads();  // end()
    SongThreads(const SongThreads&) = delete;
    SongThreads& operator=(const SongThreads&) = delete;

    // Runs work on a thread of its own. end() calls cancel (when given) before it
    // waits for any thread; cancel must make work return soon. A thread with a bound
    // of 0 or more may be let go, so work must hold what it uses through pointers it
    // shares, never through its owner. Called on one thread only (the main thread).
    // The thread takes on role before work; name is the one the log gives it.
    void start(const ThreadRole& role, const char* name, int letGoAfterMs, std::function<void()> work,
               std::function<void()> cancel = {});
    // The same for a thread of no role in the table: the OS shows it by name.
    void start(const char* name, int letGoAfterMs, std::function<void()> work,
               std::function<void()> cancel = {});
    // Cancels every thread, then joins each in the order started, or lets it go when
    // it is still busy letGoAfterMs after end() began. The owner is empty afterwards.
    void end();
    // How many threads were started and not yet ended by end().
    int count() const { return static_cast<int>(threads_.size()); }

    // Threads let go since the program started (each one is also logged).
    static int letGoCount();

private:
    void launch(const char* name, int letGoAfterMs, std::function<void()> work, std::function<void()> cancel);

    struct Entry;
    std::vector<std::unique_ptr<Entry>> threads_;
};
