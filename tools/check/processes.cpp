// processes.cpp - fork and exec into a process group of its own, pidfds,
// the signal handler that takes the children down with the tool, and the
// process tree read from /proc.
#include "check/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zantbug::check {
namespace {

// The children the signal handler must deal with: process groups to kill
// (the command's) and servers to stop (Xvfb). Slots hold 0 when free.
constexpr int kSlots = 4;
std::atomic<pid_t> g_groups[kSlots];
std::atomic<pid_t> g_servers[kSlots];

void Register(std::atomic<pid_t> *slots, pid_t pid)
{
    for (int i = 0; i < kSlots; i++) {
        pid_t free = 0;
        if (slots[i].compare_exchange_strong(free, pid))
            return;
    }
}

void Unregister(std::atomic<pid_t> *slots, pid_t pid)
{
    for (int i = 0; i < kSlots; i++) {
        pid_t was = pid;
        slots[i].compare_exchange_strong(was, 0);
    }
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

void OnSignal(int sig)
{
    TakeDownChildren();
    signal(sig, SIG_DFL);
    raise(sig);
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

}  // namespace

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
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A window manager or server that goes away must not end the tool
    // through a write to its socket; Xlib reports that as an I/O error.
    signal(SIGPIPE, SIG_IGN);
}

Child::~Child() { Stop(); }

bool Child::Start(const std::vector<std::string> &argv, const std::vector<std::string> &env, int keepFd,
                  bool isServer, std::string *why)
{
    server_ = isServer;
    // What the command leaves when its parent ends comes to the tool, not to
    // init, so that it can be found and ended (EndDescendants).
    if (!isServer)
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    int report[2];
    if (!output_.Open() || pipe2(report, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    int log = output_.writeEnd();
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The environment with `env` in it, made here: the child shares this
    // memory until it execs, and only makes system calls.
    std::vector<std::string> kept;
    for (char **e = environ; *e; e++) {
        std::string kv = *e;
        bool replaced = false;
        for (const std::string &set : env)
            replaced = replaced || kv.rfind(set.substr(0, set.find('=')) + "=", 0) == 0;
        if (!replaced)
            kept.push_back(kv);
    }
    for (const std::string &set : env)
        if (set.find('=') != std::string::npos)
            kept.push_back(set);
    std::vector<char *> envp;
    for (std::string &kv : kept)
        envp.push_back(kv.data());
    envp.push_back(nullptr);

    // Signals stay blocked until the child is registered, so that a signal
    // in between cannot leave it behind.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    // vfork: the command starts at once, before the tool goes on, with
    // nothing of the tool's memory copied.
    pid_t pid = vfork();
    if (pid == 0) {
        setpgid(0, 0);
        // If the tool dies without its handler running (SIGKILL), the
        // command is killed and the server told to stop all the same.
        prctl(PR_SET_PDEATHSIG, isServer ? SIGTERM : SIGKILL);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(sig, SIG_DFL);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(stdout_ >= 0 ? stdout_ : log, 1);
        dup2(log, 2);
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        execvpe(args[0], args.data(), envp.data());
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    if (pid > 0) {
        setpgid(pid, pid);  // as the child does: whichever runs first
        pid_ = pid;
        Register(isServer ? g_servers : g_groups, pid);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(report[1]);
    output_.CloseWriteEnd();
    if (pid < 0) {
        close(report[0]);
        *why = std::strerror(errno);
        return false;
    }
    pidfd_ = PidFd(pid_);
    report_ = report[0];
    // A server must be running to be of use; a command is asked later,
    // once it has ended, so that its start overlaps the tool's own work.
    if (isServer && ExecFailed(why)) {
        Stop();
        return false;
    }
    return true;
}

bool Child::ExecFailed(std::string *why)
{
    if (report_ < 0)
        return false;
    // The pipe closes at exec, or carries exec's errno.
    int err = 0;
    ssize_t n;
    do
        n = read(report_, &err, sizeof err);
    while (n < 0 && errno == EINTR);
    close(report_);
    report_ = -1;
    if (n != sizeof err)
        return false;
    *why = std::strerror(err);
    return true;
}

bool Child::StartedEnded()
{
    if (pid_ <= 0 || ended_)
        return ended_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        ending_ = FromStatus(status);
    }
    return ended_;
}

bool Child::Ended()
{
    bool started = StartedEnded();
    if (followed_ <= 0 || followedEnded_)
        return followed_ > 0 ? followedEnded_ : started;
    // An orphan has come to the tool, which reaps it; a process whose parent
    // is still there ends when its pidfd polls readable, and its status is
    // read while it is a zombie, if its parent has not taken it already.
    int status = 0;
    pid_t got = waitpid(followed_, &status, WNOHANG);
    if (got == followed_) {
        followedEnded_ = true;
        followedEnding_ = FromStatus(status);
    } else if (got < 0) {
        pollfd p = {followedFd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            followedEnded_ = true;
            followedEnding_.known = false;
            if (ZombieStatus(followed_, &status)) {
                zombieEnding_ = FromStatus(status);
                zombieEnding_.known = true;
            }
        }
    }
    return followedEnded_;
}

const Ending &Child::ending() const
{
    if (followed_ <= 0)
        return ending_;
    if (followedEnding_.known || !followedEnded_)
        return followedEnding_;
    // Its parent took its status: the command's says what came of it, as
    // it does however quickly the parent took it, and what /proc showed of
    // the zombie only when the command runs on.
    if (ended_)
        return ending_;
    return zombieEnding_.known ? zombieEnding_ : followedEnding_;
}

bool Child::WaitEnd(long ms)
{
    long deadline = NowMs() + ms;
    // With the status of the process followed taken by its parent, the
    // command's is awaited too.
    while (!Ended() || (followed_ > 0 && !followedEnding_.known && !StartedEnded())) {
        long left = deadline - NowMs();
        if (left <= 0)
            return Ended();
        pollfd p = {Ended() ? pidfd_ : pidfd(), POLLIN, 0};
        poll(&p, 1, int(std::min(left, 1000L)));
    }
    return true;
}

bool Child::Follow(pid_t pid)
{
    if (pid <= 0 || pid == followed_ || server_)
        return pid > 0 && pid == followed_;
    if (pid == pid_) {
        Unfollow();
        owner_ = pid;
        return true;
    }
    int fd = PidFd(pid);
    std::vector<pid_t> mine = CommandProcesses();
    // Opened first, then found among the command's, so that it is not
    // another process that took a pid gone meanwhile.
    if (fd < 0 || std::find(mine.begin(), mine.end(), pid) == mine.end()) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    Unfollow();
    followed_ = owner_ = pid;
    followedFd_ = fd;
    return true;
}

bool Child::FollowWhatIsLeft()
{
    if (!Ended())
        return true;
    for (pid_t p : CommandProcesses())
        if (p != followed_ && !IsZombie(p) && Follow(p))
            return true;
    return false;
}

void Child::Unfollow()
{
    if (followedFd_ >= 0)
        close(followedFd_);
    followed_ = -1;
    followedFd_ = -1;
    followedEnded_ = false;
    followedEnding_ = Ending();
    zombieEnding_ = Ending();
    zombieEnding_.known = false;
}

long Child::RssKiB() const
{
    if (owner_ > 0)
        return ProcessRssKiB(owner_);
    long total = 0;
    for (pid_t p : ProcessTree(pid_))
        total += ProcessRssKiB(p);
    return total;
}

void Child::Stop()
{
    if (pid_ > 0) {
        if (server_) {
            if (!Ended()) {
                kill(pid_, SIGTERM);
                if (!WaitEnd(5000))
                    kill(pid_, SIGKILL);
            }
        } else {
            // The group outlives its leader: what the command started.
            kill(-pid_, SIGKILL);
        }
        if (!ended_) {
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_) {
                ended_ = true;
                ending_ = FromStatus(status);
            }
        }
        Unregister(server_ ? g_servers : g_groups, pid_);
        if (!server_)
            EndDescendants();  // those that left the group
        pid_ = -pid_;  // stopped; pid() stays meaningful as -pid
    }
    Unfollow();
    if (pidfd_ >= 0)
        close(pidfd_);
    pidfd_ = -1;
    if (report_ >= 0)
        close(report_);
    report_ = -1;
}

std::vector<pid_t> CommandProcesses()
{
    std::vector<pid_t> tree = ProcessTree(getpid()), out;
    std::vector<pid_t> servers;
    for (int i = 0; i < kSlots; i++)
        if (pid_t s = g_servers[i].load(); s > 0)
            for (pid_t p : ProcessTree(s))
                servers.push_back(p);
    for (size_t i = 1; i < tree.size(); i++)
        if (std::find(servers.begin(), servers.end(), tree[i]) == servers.end())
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
