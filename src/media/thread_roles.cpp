/*
 * Applies a role's name and nice level from inside the new thread, before its work runs, and keeps
 * the started threads until they are joined.
 */
#include "media/thread_roles.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

void nameThisThread(const char* osName) {
    char name[kMaxThreadNameLength + 1] = {};
    std::strncpy(name, osName ? osName : "", kMaxThreadNameLength);
    pthread_setname_np(pthread_self(), name);
}

void enterThreadRole(const ThreadRole& role) {
    nameThisThread(role.osName);
    if (role.nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), role.nice);
}

JoinedThreads::~JoinedThreads() {
    joinAll();
}

void JoinedThreads::joinAll() {
    for (std::thread& t : threads_) t.join();
    // Emptied so that the destructor's call after an early joinAll does not join a thread twice,
    // which would throw.
    threads_.clear();
}

void JoinedThreads::start(const ThreadRole& role, std::function<void()> work) {
    threads_.emplace_back([role, work = std::move(work)] {
        enterThreadRole(role);
        work();
    });
}
