// bench_support.h - what the benchmarks (startup_bench, check_bench, api_bench) share:
// the client area's size, a monotonic clock in milliseconds, an X error
// handler that lets a vanished window pass, a process's peak resident set,
// the median of the runs, and the environment a measured run starts with.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>
#include <time.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

constexpr int kClientW = 234;
constexpr int kClientH = 111;

inline double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

// VmHWM of a live process, in kB; 0 if unreadable.
inline long PeakResidentKb(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb;
}

template <class T>
T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This process's environment without DISPLAY and the layer's W32_
// variables, and `extra` (NAME=VALUE) added: what a measured run gets.
inline std::vector<std::string> RunEnvironment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **e = ::environ; *e; e++)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "W32_", 4) != 0)
            env.push_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// `strings` as the null-terminated array exec takes; it points into them.
inline std::vector<char *> ExecArray(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace bench
