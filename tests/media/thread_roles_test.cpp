// Each thread takes on its role as it starts: the OS shows it by the role's name and
// it runs at the role's nice level; a thread of no role is named by its log name, cut
// to what the kernel keeps. The checker's pool is joined by its owner's destructor.
#include "media/thread_roles.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/song_threads.h"

namespace {

struct Seen {
    std::string name;
    int nice = 0;
};

Seen thisThread() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return {name, getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)))};
}

int processNice() {
    return getpriority(PRIO_PROCESS, 0);
}

TEST(ThreadRoles, ASongThreadTakesOnItsRolesNameAndNiceLevel) {
    struct Case {
        ThreadRole role;
        const char* name;
        int nice;  // the level it runs at, from a process at nice 0
    };
    const Case cases[] = {
        {thread_roles::kPictureDecoder, "picture decoder", kPictureNice},  // 15 characters: all kept
        {thread_roles::kLoudnessMeter, "loudness meter", kMeasureNice},
        {thread_roles::kReader, "song reader", 0},  // its starter's level
    };
    for (const Case& c : cases) {
        Seen seen;
        {
            SongThreads threads;
            threads.start(c.role, "the log's name", SongThreads::kAlwaysJoin,
                          [&seen] { seen = thisThread(); });
        }
        EXPECT_EQ(seen.name, c.name);
        // A process already below the level cannot rise back to it.
        if (processNice() == 0) {
            EXPECT_EQ(seen.nice, c.nice) << c.name;
        }
    }
    EXPECT_NE(thisThread().name, "picture decoder") << "the starting thread keeps its own name";
}

TEST(ThreadRoles, AThreadOfNoRoleIsNamedByItsLogNameCutToFifteenCharacters) {
    Seen seen;
    {
        SongThreads threads;
        threads.start("reader of /songs/a.mp4", SongThreads::kAlwaysJoin, [&seen] { seen = thisThread(); });
    }
    EXPECT_EQ(seen.name, "reader of /song");
    EXPECT_EQ(seen.nice, processNice());
}

TEST(ThreadRoles, ThePoolIsJoinedByItsOwnersDestructor) {
    std::atomic<int> ended{0};
    std::mutex mutex;
    std::vector<std::string> names;
    {
        JoinedThreads pool;
        for (int i = 0; i < 3; ++i) {
            pool.start(thread_roles::kSurvey, [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::lock_guard<std::mutex> lock(mutex);
                names.push_back(thisThread().name);
                ended++;
            });
        }
    }
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(names, std::vector<std::string>(3, "video survey"));
}

}  // namespace
