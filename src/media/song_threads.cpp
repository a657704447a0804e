/*
 * Runs each piece of work on a thread of its own and ends them all together. Both start overloads
 * wrap the work with a role or an OS name and pass it to launch, which keeps an Entry for it; end
 * cancels, then joins or detaches each one, guided by the ended flag the thread sets last.
 */
#include "media/song_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "media/media_log.h"

namespace {

std::atomic<int> gLetGo{0};

// Shared by the owner and the thread: a thread let go still sets it on its way out.
struct Finish {
    std::mutex mutex;
    std::condition_variable cond;
    bool ended = false;
};

}  // namespace

struct SongThreads::Entry {
    std::string name;
    int letGoAfterMs = kAlwaysJoin;
    std::function<void()> cancel;
    std::shared_ptr<Finish> finish = std::make_shared<Finish>();
    std::thread thread;
};

SongThreads::SongThreads() = default;
SongThreads::~SongThreads() {
    end();
}

void SongThreads::start(const ThreadRole& role, const char* name, int letGoAfterMs,
                        std::function<void()> work, std::function<void()> cancel) {
    launch(
        name, letGoAfterMs,
        [role, work = std::move(work)] {
            enterThreadRole(role);
            work();
        },
        std::move(cancel));
}

void SongThreads::start(const char* name, int letGoAfterMs, std::function<void()> work,
                        std::function<void()> cancel) {
    launch(
        name, letGoAfterMs,
        [osName = std::string(name ? name : "?"), work = std::move(work)] {
            nameThisThread(osName.c_str());
            work();
        },
        std::move(cancel));
}

void SongThreads::launch(const char* name, int letGoAfterMs, std::function<void()> work,
                         std::function<void()> cancel) {
    auto e = std::make_unique<Entry>();
    e->name = name ? name : "?";
    e->letGoAfterMs = letGoAfterMs;
    e->cancel = std::move(cancel);
    // Captures finish, not the entry: end() destroys the entry even when the thread is detached
    // and still running.
    e->thread = std::thread([finish = e->finish, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(finish->mutex);
        finish->ended = true;
        finish->cond.notify_all();
    });
    threads_.push_back(std::move(e));
}

void SongThreads::end() {
    // All are cancelled before the first wait, so they wind down side by side.
    for (const auto& e : threads_) {
        if (e->cancel) e->cancel();
    }
    // The bounds share this one start: two stuck threads with 2000 ms each hold end() for about
    // 2000 ms, not 4000. A deadline already past still checks ended once, so a finished thread is
    // joined.
    const auto began = std::chrono::steady_clock::now();
    for (const auto& e : threads_) {
        if (e->letGoAfterMs == kAlwaysJoin) {
            e->thread.join();
            continue;
        }
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(e->finish->mutex);
            ended = e->finish->cond.wait_until(lock, began + std::chrono::milliseconds(e->letGoAfterMs),
                                               [&] { return e->finish->ended; });
        }
        if (ended) {
            e->thread.join();
        } else {
            const int count = gLetGo.fetch_add(1) + 1;
            mediaLog(LogLevel::Warn,
                     "song threads: the %s is still busy %d ms after the song ended; it is let go "
                     "(%d let go since start-up)",
                     e->name.c_str(), e->letGoAfterMs, count);
            e->thread.detach();
        }
    }
    // Each thread is joined or detached by now; destroying a joinable std::thread would terminate
    // the program. A second end(), as from the destructor, finds nothing to do.
    threads_.clear();
}

int SongThreads::letGoCount() {
    return gLetGo.load();
}
