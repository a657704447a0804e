// ffplay as the benchmarks' yardstick: runs it on a file and counts the CPU it took.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process_figures.h"

// Runs a program to its end; CPU seconds it took, -1 when it failed.
inline double childCpu(const std::vector<std::string>& args, const char* renderDriver) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const pid_t pid = fork();
    if (pid == 0) {
        if (renderDriver) setenv("SDL_RENDER_DRIVER", renderDriver, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

// With no render driver ffplay takes SDL's default one.
inline double playFfplay(const std::string& clip, int seconds, bool fullScreen, const char* renderDriver) {
    std::vector<std::string> args = {"ffplay", "-hide_banner", "-loglevel", "error", "-autoexit",
                                     "-t",     std::to_string(seconds)};
    if (fullScreen) {
        args.push_back("-fs");
    } else {
        args.insert(args.end(), {"-x", "640", "-y", "480"});
    }
    args.push_back(clip);
    return childCpu(args, renderDriver);
}

