// bench_support.h - what the X benchmarks (startup_bench, check_bench) share:
// the client area's size, a monotonic clock in milliseconds, an X error
// handler that lets a vanished window pass, a process's peak resident set,
// and the median of the runs.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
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

}  // namespace bench
