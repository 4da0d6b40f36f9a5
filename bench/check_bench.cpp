// check_bench.cpp - what zantbug-check costs over the program it checks:
// on one Xvfb of its own (no window manager), interleaved runs of
//   plain:  ZantBug started, its first complete picture awaited (XGetImage
//           until it equals the expected client area), WM_DELETE_WINDOW
//           sent, its exit awaited: the program's own start, paint and close;
//   check:  zantbug-check -- ZantBug on the same server, exec to exit: the
//           same three and everything the tool does around them.
//   alone:  zantbug-check --version, exec to exit: what the tool's own
//           process costs before it does anything, the least any tool that
//           runs the program as a child of its own adds to the plain run.
// Prints the medians, the overhead of the check over the plain run (target
// under 20%), the share of it the tool's process alone takes, and the tool's
// peak resident memory (VmHWM, target under 40 MB).
//
//   check_bench [--runs N] ZANTBUG ZANTBUG_CHECK
//
// As startup_bench does, the server, the program and this process each
// keep to a CPU of their own where there are four; zantbug-check and the
// program it starts get the program's CPU and the fourth. Exit status 0 when the
// runs worked (whatever the figures), 1 when one did not.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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

constexpr int kTimeoutMs = 10000;

int g_serverCpu = -1, g_programCpu = -1, g_selfCpu = -1, g_toolCpu = -1;

// Keep to `cpu`, and to `also` as well when it is given.
void Pin(int cpu, int also = -1)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (also >= 0)
        CPU_SET(also, &set);
    sched_setaffinity(0, sizeof set, &set);
}

void ChooseCpus()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 4)
        return;
    int *slot[4] = {&g_serverCpu, &g_programCpu, &g_selfCpu, &g_toolCpu}, n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < 4; c++)
        if (CPU_ISSET(c, &allowed))
            *slot[n++] = c;
    Pin(g_selfCpu);
}

// posix_spawn with this process on `cpu` (and `also`) for the moment, so
// that the child starts there.
int SpawnOn(int cpu, pid_t *pid, const std::vector<const char *> &argv, char **envp, bool quiet, int also = -1)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet)
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    Pin(cpu, also);
    int rc = posix_spawnp(pid, argv[0], &fa, nullptr, const_cast<char **>(argv.data()), envp);
    Pin(g_selfCpu);
    posix_spawn_file_actions_destroy(&fa);
    return rc;
}

class Bench {
public:
    ~Bench()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }

    bool Start()
    {
        // Xvfb as zantbug-check starts its own, on the server's CPU.
        zantbug::check::XvfbScreen screen;
        screen.width = 1024;
        screen.height = 768;
        std::string why;
        Pin(g_serverCpu);
        bool started = zantbug::check::StartXvfb(&xvfb_, screen, zantbug::check::NowMs() + long(kTimeoutMs),
                                                 &display_, &why);
        Pin(g_selfCpu);
        if (!started)
            return false;
        dpy_ = XOpenDisplay(display_.c_str());
        if (!dpy_)
            return false;
        XSetErrorHandler(IgnoreErrors);
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        expected_ = testsupport::ExpectedClient(kClientW, kClientH).px;
        env_ = RunEnvironment({"DISPLAY=" + display_});
        envp_ = ExecArray(env_);
        XSync(dpy_, False);
        return true;
    }

    // The program's own start, first complete paint and close, in ms.
    bool Plain(const char *zantbug, double *ms)
    {
        XSync(dpy_, True);
        pid_t pid;
        double start = NowMs();
        if (SpawnOn(g_programCpu, &pid, {zantbug, nullptr}, envp_.data(), false) != 0)
            return false;
        Window win = None;
        while (win == None && NowMs() < start + kTimeoutMs) {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == MapNotify && ev.xmap.event == DefaultRootWindow(dpy_))
                    win = ev.xmap.window;
            }
            if (win == None) {
                pollfd p = {ConnectionNumber(dpy_), POLLIN, 0};
                poll(&p, 1, 100);
            }
        }
        bool shown = false;
        while (win != None && !shown && NowMs() < start + kTimeoutMs) {
            XImage *img = XGetImage(dpy_, win, 0, 0, kClientW, kClientH, AllPlanes, ZPixmap);
            if (!img)
                continue;
            shown = img->bits_per_pixel == 32;
            for (int y = 0; shown && y < kClientH; y++) {
                const uint32_t *row = reinterpret_cast<const uint32_t *>(img->data + size_t(y) * img->bytes_per_line);
                for (int x = 0; shown && x < kClientW; x++)
                    shown = (row[x] & 0xFFFFFF) == expected_[size_t(y) * kClientW + x];
            }
            XDestroyImage(img);
        }
        if (win != None) {
            XEvent ev = {};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = win;
            ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
            XSendEvent(dpy_, win, False, NoEventMask, &ev);
            XFlush(dpy_);
        }
        int status = 0;
        bool ended = Wait(pid, start, &status, nullptr);
        *ms = NowMs() - start;
        return shown && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // zantbug-check ARGS, exec to exit, and the tool's peak memory.
    bool Check(const std::vector<const char *> &argv, double *ms, long *hwmKb)
    {
        pid_t pid;
        double start = NowMs();
        // The tool and the program it starts share the program's CPU and one
        // more, as two processes on any machine of more than one core do.
        if (SpawnOn(g_programCpu, &pid, argv, envp_.data(), true, g_toolCpu) != 0)
            return false;
        int status = 0;
        bool ended = Wait(pid, start, &status, hwmKb);
        *ms = NowMs() - start;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    // Wait for `pid` to end; with `hwmKb`, read its VmHWM while it runs
    // (a high-water mark, so the last reading is its peak up to then).
    static bool Wait(pid_t pid, double start, int *status, long *hwmKb)
    {
        int fd = int(syscall(SYS_pidfd_open, pid, 0));
        bool ended = false;
        while (!ended && NowMs() < start + kTimeoutMs) {
            if (hwmKb) {
                long kb = PeakResidentKb(pid);
                *hwmKb = std::max(*hwmKb, kb);
            }
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, hwmKb ? 1 : 100) > 0)
                ended = waitpid(pid, status, 0) == pid;
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, status, 0);
        }
        close(fd);
        return ended;
    }

    zantbug::check::Child xvfb_;  // stopped after the display is closed
    std::string display_;
    Display *dpy_ = nullptr;
    std::vector<uint32_t> expected_;
    std::vector<std::string> env_;
    std::vector<char *> envp_;
};

}  // namespace

int main(int argc, char **argv)
{
    int runs = 41, i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[i + 1]));
        i += 2;
    }
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: check_bench [--runs N] ZANTBUG ZANTBUG_CHECK\n");
        return 2;
    }
    const char *zantbug = argv[i], *check = argv[i + 1];
    ChooseCpus();
    Bench bench;
    if (!bench.Start()) {
        std::fprintf(stderr, "check_bench: no Xvfb to measure on.\n");
        return 1;
    }
    std::vector<double> plain, checked, alone, hwm;
    for (int run = -3; run < runs; run++) {  // three to warm up, not counted
        double p = 0, c = 0, a = 0;
        long kb = 0, ignored = 0;
        if (!bench.Plain(zantbug, &p)) {
            std::fprintf(stderr, "check_bench: %s did not show its picture and end with status 0.\n", zantbug);
            return 1;
        }
        if (!bench.Check({check, "--", zantbug, nullptr}, &c, &kb)) {
            std::fprintf(stderr, "check_bench: %s -- %s did not pass.\n", check, zantbug);
            return 1;
        }
        if (!bench.Check({check, "--version", nullptr}, &a, &ignored)) {
            std::fprintf(stderr, "check_bench: %s --version did not end with status 0.\n", check);
            return 1;
        }
        if (run >= 0) {
            plain.push_back(p);
            checked.push_back(c);
            alone.push_back(a);
            hwm.push_back(double(kb));
        }
    }
    double p = Median(plain), c = Median(checked), a = Median(alone), kb = *std::max_element(hwm.begin(), hwm.end());
    double overhead = (c - p) / p * 100;
    std::printf("zantbug-check against a plain run of ZantBug (start, first complete paint, close), %d interleaved "
                "runs each, medians:\n",
                runs);
    std::printf("  plain run                  %8.2f ms\n", p);
    std::printf("  zantbug-check -- ZantBug   %8.2f ms\n", c);
    std::printf("  overhead                   %7.1f %%   (target under 20%%): %s\n", overhead,
                overhead < 20 ? "met" : "MISSED");
    std::printf("  of which the tool's process alone (zantbug-check --version, exec to exit) %.2f ms, %.1f %% "
                "of the plain run\n",
                a, a / p * 100);
    std::printf("  zantbug-check peak memory  %8.2f MB  (VmHWM, largest of the runs; target under 40 MB): %s\n",
                kb / 1024, kb < 40 * 1024 ? "met" : "MISSED");
    return 0;
}
