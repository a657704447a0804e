// What a benchmark reads about its own process: resident memory, open file
// descriptors and threads from /proc/self, CPU time from getrusage.
#pragma once

#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

struct ProcessFigures {
    long rssKb = -1;  // VmRSS
    long hwmKb = -1;  // VmHWM, the peak of VmRSS
    int fds = -1;     // open file descriptors
    int threads = -1;
};

// -1 in a field that could not be read.
inline ProcessFigures sampleProcess() {
    ProcessFigures s;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "VmRSS: %ld", &s.rssKb);
            std::sscanf(line, "VmHWM: %ld", &s.hwmKb);
            std::sscanf(line, "Threads: %d", &s.threads);
        }
        std::fclose(f);
    }
    if (DIR* d = opendir("/proc/self/fd")) {
        int n = 0;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        s.fds = n - 1;  // the directory's own descriptor
    }
    return s;
}

// User and system CPU seconds of this process (all its threads), or of its waited-for
// children with RUSAGE_CHILDREN.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's peak resident memory so far, in kB.
inline long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
