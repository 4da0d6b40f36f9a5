// child.cpp - a process the tool starts, and the processes of the command
// it follows: started by vfork and exec (or under an init in a PID
// namespace of their own), reaped, or their end seen through a pidfd.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "check/processes.h"
#include "check/spawn.h"

namespace zantbug::check {

void ExecChild(const ExecSetup &s)
{
    setpgid(0, 0);
    // If the tool dies without its handler running (SIGKILL), the command
    // is killed and the server told to stop all the same.
    prctl(PR_SET_PDEATHSIG, s.server ? SIGTERM : SIGKILL);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD})
        signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, s.mask, nullptr);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(s.out, 1);
    dup2(s.err, 2);
    if (s.keepFd >= 0)
        fcntl(s.keepFd, F_SETFD, 0);
    execvpe(s.argv[0], s.argv, s.envp);
    int err = errno;
    ssize_t ignored = write(s.report, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

namespace {

// The tool's environment with each NAME=VALUE of `env` set and each bare
// NAME taken out.
std::vector<std::string> Environment(const std::vector<std::string> &env)
{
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
    return kept;
}

}  // namespace

Child::~Child() { Stop(); }

Child::Tracked Child::Track(pid_t pid, pid_t inner, bool ours)
{
    Tracked t;
    t.pid = pid;
    t.inner = inner;
    t.pidfd = PidFd(pid);
    t.ours = ours;
    return t;
}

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
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The environment with `env` in it, made here: the child shares this
    // memory until it execs, and only makes system calls.
    std::vector<std::string> kept = Environment(env);
    std::vector<char *> envp;
    for (std::string &kv : kept)
        envp.push_back(kv.data());
    envp.push_back(nullptr);

    // Signals stay blocked until the child is registered, so that a signal
    // in between cannot leave it behind.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int log = output_.writeEnd();
    ExecSetup setup;
    setup.argv = args.data();
    setup.envp = envp.data();
    setup.out = stdout_ >= 0 ? stdout_ : log;
    setup.err = log;
    setup.report = report[1];
    setup.keepFd = keepFd;
    setup.mask = &old;
    setup.server = isServer;
    bool started = !isServer && StartCommandInNamespace(setup);
    if (!started) {
        // vfork: the command starts at once, before the tool goes on, with
        // nothing of the tool's memory copied.
        pid_t pid = vfork();
        if (pid == 0)
            ExecChild(setup);
        if (pid > 0) {
            setpgid(pid, pid);  // as the child does: whichever runs first
            pid_ = pid;
            command_ = Track(pid, pid, true);
            Register(isServer ? Kind::Server : Kind::Group, pid);
        }
    }
    int err = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(report[1]);
    output_.CloseWriteEnd();
    if (pid_ < 0) {
        close(report[0]);
        *why = std::strerror(err);
        return false;
    }
    report_ = report[0];
    // A server must be running to be of use; a command is asked later,
    // once it has ended, so that its start overlaps the tool's own work.
    if (isServer && ExecFailed(why)) {
        Stop();
        return false;
    }
    return true;
}

// The command under an init in a namespace of its own; false, with nothing
// started, where the kernel makes none.
bool Child::StartCommandInNamespace(const ExecSetup &setup)
{
    int records = -1;
    pid_t init = StartInNamespace(setup, &records);
    if (init < 0)
        return false;
    setpgid(init, init);
    pid_ = init;
    records_ = records;
    Register(Kind::Init, init);
    // The command's pid is known once the init has told it (Resolve): the
    // tool goes on meanwhile, as it does while a command execs.
    resolved_ = false;
    return true;
}

// The command's process in the namespace, from the init's first record;
// until then, the records' pipe is what a wait polls.
void Child::Resolve()
{
    if (resolved_ || records_ < 0)
        return;
    bool more = ReadRecords();
    if (startInner_ > 0) {
        for (pid_t p : ProcessTree(pid_))
            if (p != pid_ && PidInItsNamespace(p) == startInner_) {
                command_ = Track(p, startInner_, false);
                resolved_ = true;
                return;
            }
        // It has ended already (an exec that failed, a command that does
        // little): the init's record of it says how.
        for (auto [inner, status] : reaped_)
            if (inner == startInner_) {
                command_ = Track(pid_, startInner_, true);
                command_.ended = true;
                command_.ending = FromStatus(status);
                resolved_ = true;
                return;
            }
    }
    if (!more) {
        // The init has gone without a word: its own end is all there is.
        command_ = Track(pid_, 1, true);
        resolved_ = true;
    }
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

// What the namespace's init has reaped since; false once it has ended.
bool Child::ReadRecords()
{
    if (records_ < 0)
        return false;
    int record[2];
    ssize_t n;
    while ((n = read(records_, record, sizeof record)) == sizeof record) {
        if (record[1] == kStartRecord)
            startInner_ = record[0];
        else
            reaped_.emplace_back(record[0], record[1]);
    }
    return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR));
}

bool Child::Update(Tracked *t)
{
    if (t->pid <= 0 || t->ended)
        return t->ended;
    int status = 0;
    // The tool's child, or an orphan that has come to it (the tool is the
    // reaper of what the command leaves).
    pid_t got = waitpid(t->pid, &status, WNOHANG);
    if (got == t->pid) {
        t->ended = true;
        t->ending = FromStatus(status);
        return true;
    }
    pollfd p = {t->pidfd, POLLIN, 0};
    if (got == 0 || t->ours || poll(&p, 1, 0) <= 0)
        return false;
    // It has ended with another parent: the namespace's init tells its
    // status (at once, but after the pidfd), else /proc may, while it is
    // a zombie its parent has not reaped yet.
    t->ended = true;
    t->ending.known = false;
    if (ZombieStatus(t->pid, &status)) {
        t->zombie = FromStatus(status);
        t->zombie.known = true;
    }
    for (long until = NowMs() + 200; records_ >= 0;) {
        bool more = ReadRecords();
        for (auto [inner, st] : reaped_)
            if (inner == t->inner) {
                t->ending = FromStatus(st);
                return true;
            }
        pollfd r = {records_, POLLIN, 0};
        long left = until - NowMs();
        if (!more || left <= 0 || poll(&r, 1, int(left)) <= 0)
            break;
    }
    return true;
}

bool Child::Ended()
{
    Resolve();
    if (!resolved_)
        return false;
    if (records_ >= 0)
        ReadRecords();
    bool command = Update(&command_);
    return followed_.pid > 0 ? Update(&followed_) : command;
}

const Ending &Child::ending() const
{
    const Tracked &t = followed_.pid > 0 ? followed_ : command_;
    if (t.ending.known || !t.ended)
        return t.ending;
    // Its parent took its status: the command's says what came of it, as
    // it does however quickly the parent took it, and what /proc showed of
    // the zombie only when the command runs on.
    if (&t == &followed_ && command_.ended && command_.ending.known)
        return command_.ending;
    return t.zombie.known ? t.zombie : t.ending;
}

bool Child::WaitEnd(long ms)
{
    long deadline = NowMs() + ms;
    // With the status of the process followed taken by its parent, the
    // command's is awaited too.
    auto done = [&] {
        return Ended() && (followed_.pid <= 0 || followed_.ending.known || Update(&command_));
    };
    while (!done()) {
        if (!server_)
            ThrowIfInterrupted();
        long left = deadline - NowMs();
        if (left <= 0)
            return Ended();
        pollfd p[2] = {{Ended() ? command_.pidfd : pidfd(), POLLIN, 0}, {server_ ? -1 : InterruptFd(), POLLIN, 0}};
        poll(p, 2, int(std::min(left, 1000L)));
    }
    return true;
}

bool Child::Follow(pid_t pid)
{
    if (pid <= 0 || server_)
        return false;
    if (pid == followed_.pid)
        return true;
    if (pid == command_.pid) {
        Forget(&followed_);
        owner_ = pid;
        return true;
    }
    Tracked t = Track(pid, PidInItsNamespace(pid), false);
    std::vector<pid_t> mine = CommandProcesses();
    // Opened first, then found among the command's, so that it is not
    // another process that took a pid gone meanwhile.
    if (t.pidfd < 0 || std::find(mine.begin(), mine.end(), pid) == mine.end()) {
        Forget(&t);
        return false;
    }
    Forget(&followed_);
    followed_ = t;
    owner_ = pid;
    return true;
}

bool Child::FollowWhatIsLeft()
{
    if (!Ended())
        return true;
    for (pid_t p : CommandProcesses())
        if (p != followed_.pid && p != command_.pid && !IsZombie(p) && Follow(p))
            return true;
    return false;
}

void Child::Forget(Tracked *t)
{
    if (t->pidfd >= 0)
        close(t->pidfd);
    *t = Tracked();
}

long Child::RssKiB() const
{
    if (owner_ > 0)
        return ProcessRssKiB(owner_);
    long total = 0;
    for (pid_t p : ProcessTree(command_.pid))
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
            // The group outlives its leader: what the command started. The
            // namespace's init takes everything in it with it.
            kill(-pid_, SIGKILL);
            if (records_ >= 0)
                kill(pid_, SIGKILL);
        }
        int status = 0;
        if (!(command_.ours && command_.ended) && waitpid(pid_, &status, 0) == pid_ && command_.pid == pid_ &&
            !command_.ended) {
            command_.ended = true;
            command_.ending = FromStatus(status);
        }
        Unregister(server_ ? Kind::Server : records_ >= 0 ? Kind::Init : Kind::Group, pid_);
        if (!server_)
            EndCommandDescendants();  // those that left the group
        pid_ = -pid_;  // stopped; pid() stays meaningful as -pid
    }
    Forget(&followed_);
    if (command_.pidfd >= 0)
        close(command_.pidfd);
    command_.pidfd = -1;
    if (report_ >= 0)
        close(report_);
    report_ = -1;
    if (records_ >= 0)
        close(records_);
    records_ = -1;
}

}  // namespace zantbug::check
