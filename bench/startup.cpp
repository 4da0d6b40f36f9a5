// startup.cpp - start-up benchmark: how long from exec until the first
// complete, correct picture is on the X server, and how much memory the
// process has resident at its peak, for ZantBug and for the plain Xlib
// program (xlib_floor) that shows the same picture with nothing else, and,
// when given, for ZantBug.exe under run-exe and for the i386 Linux ZantBug
// (run-exe is an i386 process: the two tell the loader's share of the cost
// from the 32-bit process's).
//
//   startup_bench [--runs N] ZANTBUG FLOOR [RUN_EXE ZANTBUG.EXE [ZANTBUG_I386]]
//
// It starts its own Xvfb (no window manager), then runs the programs in
// turn, ZantBug, floor, [run-exe, i386,] ZantBug, floor, ..., so that all
// see the same machine; the server, the programs and this process each keep to a CPU of
// their own. For each run it notes the time just before posix_spawn, watches
// the root window for the program's top-level window, and once that is
// mapped reads it back with XGetImage, request after request, until it
// equals ExpectedClient(234, 111). The run's time is when the first
// matching XGetImage was sent: the picture was complete in the server by
// then. Then the process's peak resident set is read (VmHWM in
// /proc/PID/status), and the window is closed with WM_DELETE_WINDOW.
//
// Prints the median of each, their ratios, and whether the targets hold:
// time within 1.2x and peak memory within 1.2x of the floor, and the same
// for run-exe against the Linux ZantBug. Exit status 0
// when the runs worked (whatever the ratios), 1 when a program did not
// show the picture or end as asked.
//
// Polling costs one XGetImage round trip of resolution (about 0.1 ms), the
// same for both programs.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "check/xvfb.h"
#include "support/card_picture.h"

namespace {

using namespace bench;  // bench_support.h

constexpr int kTimeoutMs = 5000;

// Three CPUs of the ones this process may use: the X server runs on the
// first, the measured programs on the second, this process on the third,
// so that no run is slowed by moving between CPUs or sharing one with the
// process that watches it. Processes inherit the CPUs of their parent, so
// each is spawned from inside a CPUs(...) scope.
struct Cpus {
    bool pinned = false;
    int server = -1, program = -1, self = -1;

    void Choose()
    {
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 3)
            return;
        int *slot[3] = {&server, &program, &self}, n = 0;
        for (int c = 0; c < CPU_SETSIZE && n < 3; c++)
            if (CPU_ISSET(c, &allowed))
                *slot[n++] = c;
        pinned = true;
        Pin(self);
    }

    static void Pin(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
} g_cpus;

// Runs `spawn` with this process on `cpu`, so that what it starts is there.
template <class F>
int SpawnOn(int cpu, F spawn)
{
    if (!g_cpus.pinned)
        return spawn();
    Cpus::Pin(cpu);
    int rc = spawn();
    Cpus::Pin(g_cpus.self);
    return rc;
}

// Xvfb as zantbug-check starts its own, on the server's CPU.
struct Xvfb {
    zantbug::check::Child child;
    std::string display;

    bool Start()
    {
        zantbug::check::XvfbScreen screen;
        screen.width = 1024;
        screen.height = 768;
        std::string why;
        Cpus::Pin(g_cpus.server);
        bool started = zantbug::check::StartXvfb(&child, screen, zantbug::check::NowMs() + 10000, &display, &why);
        Cpus::Pin(g_cpus.self);
        if (!started)
            std::fprintf(stderr, "startup_bench: %s.\n", why.c_str());
        return started;
    }
};

struct Run {
    double ms = 0;      // exec to the first complete picture on the server
    long maxrssKb = 0;  // peak resident set
};

class Bench {
public:
    bool Open(const std::string &display)
    {
        display_ = display;
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_)
            return false;
        XSetErrorHandler(IgnoreErrors);
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        wmProtocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        wmDelete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        expected_ = testsupport::ExpectedClient(kClientW, kClientH).px;
        XSync(dpy_, False);
        return true;
    }

    ~Bench()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }

    // One run of the command `cmd`; false with a reason on stderr when it
    // failed.
    bool Measure(const std::vector<const char *> &cmd, Run *out)
    {
        const char *path = cmd[0];
        std::vector<std::string> env = RunEnvironment({"DISPLAY=" + display_});
        std::vector<char *> envp = ExecArray(env);
        std::vector<char *> argv;
        for (const char *a : cmd)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);

        XSync(dpy_, True);  // forget the windows of earlier runs
        pid_t pid;
        double start = NowMs();
        int rc = SpawnOn(g_cpus.program, [&] { return posix_spawn(&pid, path, nullptr, nullptr, argv.data(), envp.data()); });
        if (rc != 0) {
            std::fprintf(stderr, "startup_bench: cannot run %s (%s).\n", path, std::strerror(rc));
            return false;
        }
        double shown = 0;
        Window win = WaitForMappedWindow(start);
        bool ok = win != None && WaitForPicture(win, start, &shown);
        if (!ok)
            std::fprintf(stderr, "startup_bench: %s showed no correct %dx%d picture within %d ms.\n", path,
                         kClientW, kClientH, kTimeoutMs);
        // The peak so far, read while the process lives: ru_maxrss would not
        // do, as exec leaves it at the spawning process's own peak.
        long hwm = ok ? PeakResidentKb(pid) : 0;
        if (win != None)
            SendDeleteWindow(win);
        int status = 0;
        if (!WaitExit(pid, &status)) {
            std::fprintf(stderr, "startup_bench: %s did not end after WM_DELETE_WINDOW; killed.\n", path);
            ok = false;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "startup_bench: %s ended with status 0x%x.\n", path, status);
            ok = false;
        }
        out->ms = shown - start;
        out->maxrssKb = hwm;
        return ok;
    }

private:
    // The next top-level window that gets mapped.
    Window WaitForMappedWindow(double start)
    {
        for (;;) {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == MapNotify && ev.xmap.event == DefaultRootWindow(dpy_))
                    return ev.xmap.window;
            }
            int left = int(start + kTimeoutMs - NowMs());
            if (left <= 0)
                return None;
            pollfd p = {ConnectionNumber(dpy_), POLLIN, 0};
            poll(&p, 1, left);
        }
    }

    bool WaitForPicture(Window win, double start, double *shown)
    {
        while (NowMs() < start + kTimeoutMs) {
            double sent = NowMs();
            XImage *img = XGetImage(dpy_, win, 0, 0, kClientW, kClientH, AllPlanes, ZPixmap);
            if (!img)
                continue;  // not viewable yet, or a different size
            bool same = img->width == kClientW && img->height == kClientH && img->bits_per_pixel == 32;
            for (int y = 0; same && y < kClientH; y++) {
                const uint32_t *row = reinterpret_cast<const uint32_t *>(img->data + size_t(y) * img->bytes_per_line);
                for (int x = 0; same && x < kClientW; x++)
                    same = (row[x] & 0xFFFFFF) == expected_[size_t(y) * kClientW + x];
            }
            XDestroyImage(img);
            if (same) {
                *shown = sent;
                return true;
            }
        }
        return false;
    }

    void SendDeleteWindow(Window win)
    {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = wmProtocols_;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(wmDelete_);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, win, False, NoEventMask, &ev);
        XFlush(dpy_);
    }

    static bool WaitExit(pid_t pid, int *status)
    {
        double deadline = NowMs() + kTimeoutMs;
        while (NowMs() < deadline) {
            pid_t got = waitpid(pid, status, WNOHANG);
            if (got == pid)
                return true;
            usleep(200);
        }
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
        return false;
    }

    std::string display_;
    Display *dpy_ = nullptr;
    Atom wmProtocols_ = None, wmDelete_ = None;
    std::vector<uint32_t> expected_;
};

}  // namespace

int main(int argc, char **argv)
{
    int runs = 41;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[i + 1]));
        i += 2;
    }
    if (argc - i != 2 && argc - i != 4 && argc - i != 5) {
        std::fprintf(stderr, "usage: startup_bench [--runs N] ZANTBUG FLOOR [RUN_EXE ZANTBUG.EXE [ZANTBUG_I386]]\n");
        return 2;
    }
    std::vector<std::vector<const char *>> programs = {{argv[i]}, {argv[i + 1]}};
    const char *names[4] = {"ZantBug", "xlib_floor", "run-exe", "i386"};
    if (argc - i >= 4)
        programs.push_back({argv[i + 2], argv[i + 3]});
    if (argc - i == 5)
        programs.push_back({argv[i + 4]});
    const size_t n = programs.size();

    g_cpus.Choose();
    Xvfb server;
    Bench bench;
    if (!server.Start() || !bench.Open(server.display)) {
        std::fprintf(stderr, "startup_bench: no X server to measure on.\n");
        return 1;
    }

    // Three runs of each first, not counted: they bring the files into the
    // page cache and the server's code into memory.
    Run r;
    for (int warm = 0; warm < 3; warm++)
        for (const std::vector<const char *> &p : programs)
            if (!bench.Measure(p, &r))
                return 1;
    std::vector<double> ms[4];
    std::vector<long> rss[4];
    for (int run = 0; run < runs; run++)
        for (size_t k = 0; k < n; k++) {
            if (!bench.Measure(programs[k], &r))
                return 1;
            ms[k].push_back(r.ms);
            rss[k].push_back(r.maxrssKb);
        }

    double medMs[4], minMs[4];
    long medRss[4];
    for (size_t k = 0; k < n; k++) {
        medMs[k] = Median(ms[k]);
        minMs[k] = *std::min_element(ms[k].begin(), ms[k].end());
        medRss[k] = Median(rss[k]);
    }
    std::printf("start-up on Xvfb %s, %d interleaved runs each (median, min)", server.display.c_str(), runs);
    if (g_cpus.pinned)
        std::printf("; server on CPU %d, programs on CPU %d", g_cpus.server, g_cpus.program);
    std::printf(":\n");
    for (size_t k = 0; k < n; k++)
        std::printf("  %-10s  exec to first complete paint %6.2f ms (min %5.2f)   peak resident %6.2f MB\n",
                    names[k], medMs[k], minMs[k], medRss[k] / 1024.0);
    double timeRatio = medMs[0] / medMs[1], memRatio = double(medRss[0]) / double(medRss[1]);
    std::printf("  start to first paint: %.2fx the Xlib floor (target 1.20x): %s\n", timeRatio,
                timeRatio <= 1.2 ? "met" : "MISSED");
    std::printf("  peak resident memory: %.2fx the Xlib floor (target 1.20x): %s\n", memRatio,
                memRatio <= 1.2 ? "met" : "MISSED");
    if (n >= 3) {
        double exeTime = medMs[2] / medMs[0], exeMem = double(medRss[2]) / double(medRss[0]);
        std::printf("  run-exe ZantBug.exe, start to first paint: %.2fx the Linux ZantBug (target 1.20x): %s\n",
                    exeTime, exeTime <= 1.2 ? "met" : "MISSED");
        std::printf("  run-exe ZantBug.exe, peak resident memory: %.2fx the Linux ZantBug (target 1.20x): %s\n",
                    exeMem, exeMem <= 1.2 ? "met" : "MISSED");
    }
    if (n == 4)
        std::printf("  run-exe ZantBug.exe against the i386 Linux ZantBug: start to first paint %.2fx, peak resident %.2fx\n",
                    medMs[2] / medMs[3], double(medRss[2]) / double(medRss[3]));
    return 0;
}
