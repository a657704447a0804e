// The threads of one song: its open, its reader, its decoders, its loudness meter
// and the builder of its pitch shifter. One owner starts them, asks them to stop,
// and at the end joins each one, or lets go of one still busy once its bound has
// passed (a read stuck in the kernel on a dead share). Nothing else in the engine
// starts a thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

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
    void start(const char* name, int letGoAfterMs, std::function<void()> work, std::function<void()> cancel = {});
    // Cancels every thread, then joins each in the order started, or lets it go when
    // it is still busy letGoAfterMs after end() began. The owner is empty afterwards.
    void end();
    // How many threads were started and not yet ended by end().
    int count() const { return static_cast<int>(threads_.size()); }

    // Threads let go since the program started (each one is also logged).
    static int letGoCount();

    // The nice level of the picture's work: the open (a video's decoder makes its own
    // threads there, and they inherit it) and the picture decoder. Below the frame
    // loop and the sound, so that their bursts never hold up a frame or a buffer; they
    // still get every core nothing else wants.
    static constexpr int kPictureNice = 5;
    // Lowers the calling thread to nice level `nice` (a thread's own on Linux).
    static void lowerThisThread(int nice);

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> threads_;
};
