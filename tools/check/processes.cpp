// processes.cpp - the lists of what the tool started, the signal handler
// that takes it all down with the tool, and the command's processes found
// from /proc.
#include "check/processes.h"

#include "check/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace zantbug::check {
namespace {

// The children the signal handler must deal with: process groups to kill
// (the command's, or its namespace's init's) and servers to stop (Xvfb).
// Slots hold 0 when free.
constexpr int kSlots = 4;
std::atomic<pid_t> g_groups[kSlots];
std::atomic<pid_t> g_servers[kSlots];
std::atomic<pid_t> g_inits[kSlots];  // in g_groups too

std::atomic<pid_t> *Slots(Kind kind)
{
    return kind == Kind::Server ? g_servers : kind == Kind::Init ? g_inits : g_groups;
}

// Reap what TakeDownChildren ended, so that the tool leaves not even a
// zombie behind; Xvfb gets 3 s to remove its socket before SIGKILL.
void ReapChildren()
{
    pid_t left[2 * kSlots];
    int n = 0;
    for (int i = 0; i < kSlots; i++) {
        if (g_groups[i] > 0)
            left[n++] = g_groups[i];
        if (g_servers[i] > 0)
            left[n++] = g_servers[i];
    }
    timespec step = {0, 5 * 1000 * 1000};
    for (int tries = 0; tries < 600; tries++) {
        bool all = true;
        for (int i = 0; i < n; i++) {
            if (left[i] > 0 && waitpid(left[i], nullptr, WNOHANG) != 0)
                left[i] = 0;
            all = all && left[i] == 0;
        }
        if (all)
            return;
        nanosleep(&step, nullptr);
    }
    for (int i = 0; i < n; i++)
        if (left[i] > 0) {
            kill(left[i], SIGKILL);
            waitpid(left[i], nullptr, 0);
        }
}

bool IsServer(pid_t pid)
{
    for (int i = 0; i < kSlots; i++)
        if (g_servers[i] == pid)
            return true;
    return false;
}

// A pid from a /proc entry's name; 0 for other entries.
pid_t PidNamed(const char *name)
{
    long pid = 0;
    for (; *name; name++) {
        if (*name < '0' || *name > '9' || pid > 1L << 30)
            return 0;
        pid = pid * 10 + (*name - '0');
    }
    return pid_t(pid);
}

// The parent of /proc/NAME, or 0 once it is gone. System calls only: the
// signal handler calls this.
pid_t ParentNamed(const char *name)
{
    char path[64] = "/proc/";
    size_t len = 6;
    for (; *name && len < sizeof path - 8; name++)
        path[len++] = *name;
    for (const char *tail = "/stat"; *tail; tail++)
        path[len++] = *tail;
    path[len] = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char stat[512];
    ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0)
        return 0;
    // pid (comm) state ppid ...: comm may hold blanks and brackets.
    ssize_t at = n - 1;
    while (at > 0 && stat[at] != ')')
        at--;
    at += 4;  // ") S "
    pid_t ppid = 0;
    for (; at < n && stat[at] >= '0' && stat[at] <= '9'; at++)
        ppid = ppid * 10 + (stat[at] - '0');
    return ppid;
}

// Whether /proc lists a child of `self` other than its servers; true when
// it cannot tell. System calls only, as Descendants.
bool HasOtherChildren(pid_t self)
{
    char path[64] = "/proc/";
    size_t len = 6;
    char digits[16];
    int nd = 0;
    for (pid_t p = self; p > 0 && nd < 15; p /= 10)
        digits[nd++] = char('0' + p % 10);
    for (int part = 0; part < 2; part++) {
        for (int i = nd - 1; i >= 0; i--)
            path[len++] = digits[i];
        for (const char *tail = part == 0 ? "/task/" : "/children"; *tail; tail++)
            path[len++] = *tail;
    }
    path[len] = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char list[4096];
    ssize_t got = read(fd, list, sizeof list);
    close(fd);
    if (got < 0 || got == ssize_t(sizeof list))
        return true;
    pid_t pid = 0;
    for (ssize_t i = 0; i <= got; i++) {
        if (i < got && list[i] >= '0' && list[i] <= '9') {
            pid = pid * 10 + (list[i] - '0');
            continue;
        }
        if (pid > 0 && !IsServer(pid))
            return true;
        pid = 0;
    }
    return false;
}

struct LinuxDirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

// The tool's descendants, from /proc, but for its servers (Xvfb) and what
// they started: up to `max` of them into `out`. System calls only, with no
// memory allocated: the signal handler calls this.
int Descendants(pid_t *out, int max)
{
    pid_t self = getpid();
    int n = 0;
    // As the reaper of its descendants' orphans, the tool has a descendant
    // only through a child of its own: with no child but its servers, the
    // whole of /proc need not be read.
    if (!HasOtherChildren(self))
        return 0;
    bool grew = true;
    // A child listed before its parent (pids wrap) is found by a later pass.
    for (int pass = 0; grew && pass < 32; pass++) {
        grew = false;
        int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return n;
        alignas(8) char buf[4096];
        long got;
        while ((got = syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0)
            for (long off = 0; off < got;) {
                const LinuxDirent64 *d = reinterpret_cast<const LinuxDirent64 *>(buf + off);
                off += d->reclen;
                pid_t pid = PidNamed(d->name);
                bool known = pid == self;
                for (int i = 0; i < n && !known; i++)
                    known = out[i] == pid;
                if (pid <= 0 || known || IsServer(pid) || n == max)
                    continue;
                pid_t ppid = ParentNamed(d->name);
                bool under = ppid == self;
                for (int i = 0; i < n && !under; i++)
                    under = out[i] == ppid;
                if (under) {
                    out[n++] = pid;
                    grew = true;
                }
            }
        close(dir);
    }
    return n;
}

// Kill whatever the command started that is still there, in its process
// group or not (a daemon that made a session of its own): the tool is the
// reaper of its descendants' orphans, so they stay its descendants until
// they are reaped here. Bounded: 3 s for processes that will not go.
void EndDescendants()
{
    timespec step = {0, 5 * 1000 * 1000};
    for (int round = 0; round < 600; round++) {
        pid_t pids[256];
        int n = Descendants(pids, 256);
        if (n == 0)
            return;
        for (int i = 0; i < n; i++)
            kill(pids[i], SIGKILL);
        bool reaped = false;
        for (int i = 0; i < n; i++)
            reaped = waitpid(pids[i], nullptr, WNOHANG) > 0 || reaped;
        if (!reaped)
            nanosleep(&step, nullptr);
    }
}

}  // namespace

void EndCommandDescendants() { EndDescendants(); }

namespace {

volatile sig_atomic_t g_interrupt = 0;
int g_interruptPipe[2] = {-1, -1};

void OnSignal(int sig)
{
    if (g_interrupt == 0 && g_interruptPipe[1] >= 0) {
        g_interrupt = sig;
        char byte = 1;
        ssize_t ignored = write(g_interruptPipe[1], &byte, 1);
        (void)ignored;
        return;
    }
    TakeDownChildren();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void Register(Kind kind, pid_t pid)
{
    if (kind == Kind::Init)
        Register(Kind::Group, pid);
    std::atomic<pid_t> *slots = Slots(kind);
    for (int i = 0; i < kSlots; i++) {
        pid_t free = 0;
        if (slots[i].compare_exchange_strong(free, pid))
            return;
    }
}

void Unregister(Kind kind, pid_t pid)
{
    if (kind == Kind::Init)
        Unregister(Kind::Group, pid);
    std::atomic<pid_t> *slots = Slots(kind);
    for (int i = 0; i < kSlots; i++) {
        pid_t was = pid;
        slots[i].compare_exchange_strong(was, 0);
    }
}

int PidFd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

Ending FromStatus(int status)
{
    Ending e;
    e.exited = WIFEXITED(status);
    e.status = e.exited ? WEXITSTATUS(status) : 0;
    e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return e;
}

void TakeDownChildren()
{
    for (int i = 0; i < kSlots; i++) {
        pid_t g = g_groups[i].load();
        if (g > 0)
            kill(-g, SIGKILL);
        pid_t s = g_servers[i].load();
        if (s > 0)
            kill(s, SIGTERM);
    }
    EndDescendants();
    ReapChildren();
}

long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string DescribeEnding(const Ending &e)
{
    if (!e.known)
        return "with a status that only its parent saw";
    if (e.exited)
        return "with status " + std::to_string(e.status);
    const char *abbrev = sigabbrev_np(e.signal);
    return "by signal " + std::to_string(e.signal) + (abbrev ? std::string(" (SIG") + abbrev + ")" : "");
}

void InstallSignalHandlers()
{
    if (pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_interruptPipe[0] = g_interruptPipe[1] = -1;  // every signal ends the tool at once then
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A window manager or server that goes away must not end the tool
    // through a write to its socket; Xlib reports that as an I/O error.
    signal(SIGPIPE, SIG_IGN);
}

int InterruptSignal() { return g_interrupt; }

int InterruptFd() { return g_interruptPipe[0]; }

void ThrowIfInterrupted()
{
    if (g_interrupt != 0)
        throw Interrupted{g_interrupt};
}

void RaiseInterrupt()
{
    int sig = g_interrupt != 0 ? int(g_interrupt) : SIGTERM;
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

std::vector<pid_t> CommandProcesses()
{
    std::vector<pid_t> tree = ProcessTree(getpid()), out;
    std::vector<pid_t> left;  // the servers and theirs, the inits
    for (int i = 0; i < kSlots; i++) {
        if (pid_t s = g_servers[i].load(); s > 0)
            for (pid_t p : ProcessTree(s))
                left.push_back(p);
        left.push_back(g_inits[i].load());
    }
    for (size_t i = 1; i < tree.size(); i++)
        if (std::find(left.begin(), left.end(), tree[i]) == left.end())
            out.push_back(tree[i]);
    return out;
}

pid_t CommandProcessNamed(long netWmPid)
{
    if (netWmPid <= 0)
        return 0;
    for (pid_t p : CommandProcesses())
        if (PidInItsNamespace(p) == netWmPid)
            return p;
    return 0;
}

}  // namespace zantbug::check
