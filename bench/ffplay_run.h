// ffplay as the benchmarks' yardstick: runs it on a file and counts the CPU it took.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "process_figures.h"

// Starts a program (with SDL's render driver set when given); its pid, or -1.
inline pid_t startChild(const std::vector<std::string>& args, const char* renderDriver = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (renderDriver) setenv("SDL_RENDER_DRIVER", renderDriver, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs a program to its end; CPU seconds it took, -1 when it failed.
inline double childCpu(const std::vector<std::string>& args, const char* renderDriver) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const pid_t pid = startChild(args, renderDriver);
    if (pid < 0) return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

// ffplay's arguments for seconds of clip, full screen or in a 640 x 480 window.
inline std::vector<std::string> ffplayArgs(const std::string& clip, int seconds, bool fullScreen) {
    std::vector<std::string> args = {"ffplay", "-hide_banner",         "-loglevel", "error", "-autoexit",
                                     "-t",     std::to_string(seconds)};
    if (fullScreen) {
        args.push_back("-fs");
    } else {
        args.insert(args.end(), {"-x", "640", "-y", "480"});
    }
    args.push_back(clip);
    return args;
}

// With no render driver ffplay takes SDL's default one.
inline double playFfplay(const std::string& clip, int seconds, bool fullScreen, const char* renderDriver) {
    return childCpu(ffplayArgs(clip, seconds, fullScreen), renderDriver);
}

// CPU seconds a thread of pid took, by thread id, with its name: from /proc/pid/task.
struct TaskCpu {
    std::string name;
    double seconds = 0;
};
inline std::map<int, TaskCpu> taskCpu(int pid) {
    std::map<int, TaskCpu> out;
    const long ticks = sysconf(_SC_CLK_TCK);
    const std::string root = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(root.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((root + "/" + e->d_name + "/stat").c_str(), "r");
        if (!f) continue;
        char line[1024] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        line[n] = 0;
        // pid (comm) state ... utime is field 14, stime 15; comm may hold spaces.
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        if (!open || !close) continue;
        unsigned long utime = 0, stime = 0;
        if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
            2)
            continue;
        out[std::atoi(e->d_name)] = {std::string(open + 1, close), double(utime + stime) / double(ticks)};
    }
    closedir(d);
    return out;
}

// Mesa's llvmpipe draws OpenGL on the CPU in threads of its own: where a GPU draws,
// their time is the GPU's.
inline bool isRasteriserThread(const std::string& name) {
    return name.rfind("llvmpipe", 0) == 0;
}

// childCpu's run, the CPU its llvmpipe threads took left out: their time is read from
// /proc every 20 ms while it runs (the last stretch before its end is missed, which
// counts a little of it against the child).
inline double childCpuOutsideRasteriser(const std::vector<std::string>& args) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const pid_t pid = startChild(args);
    if (pid < 0) return -1.0;
    std::map<int, double> rasteriser;  // the last seen time of each llvmpipe thread
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        for (const auto& [tid, t] : taskCpu(pid))
            if (isRasteriserThread(t.name)) rasteriser[tid] = t.seconds;
        usleep(20000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    double drawn = 0;
    for (const auto& [tid, seconds] : rasteriser) drawn += seconds;
    return cpuSeconds(RUSAGE_CHILDREN) - before - drawn;
}

// ffplay with its default renderer, counted outside its llvmpipe threads.
inline double playFfplayOutsideRasteriser(const std::string& clip, int seconds, bool fullScreen) {
    return childCpuOutsideRasteriser(ffplayArgs(clip, seconds, fullScreen));
}