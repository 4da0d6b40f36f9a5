// processes.h - the processes zantbug-check starts: its own Xvfb and the
// command under test, each in a process group of its own so that nothing
// outlives the tool, and what /proc says about the command's process tree.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "check/ending.h"
#include "check/output_tail.h"

namespace zantbug::check {

long NowMs();  // CLOCK_MONOTONIC


// SIGINT, SIGTERM and SIGHUP end the tool as they would any program, once
// it has said what it checked so far: the handler only notes the signal
// and makes InterruptFd readable, every wait polls that and throws
// Interrupted, the run unwinds (ending what it started), the reports are
// written, and the tool ends by the signal (RaiseInterrupt). A second
// signal ends it at once: the handler kills the command's process group
// and every other process it left (the tool is the reaper of its
// orphans), tells Xvfb to stop, and ends the tool.
void InstallSignalHandlers();
struct Interrupted {
    int signal;
};
int InterruptSignal();  // 0 until one of them came
int InterruptFd();      // polls readable once one came
// Throws Interrupted once one came; every wait calls it.
void ThrowIfInterrupted();
// End the tool by the signal that interrupted it, as if it had no handler.
[[noreturn]] void RaiseInterrupt();
// What that handler does, for a fatal path that cannot unwind (the X
// connection lost): kill the command's group and what it left, tell Xvfb
// to stop, and reap them all (a bounded wait).
void TakeDownChildren();

// A process the tool starts, in its own process group (a command, where
// the kernel allows, in a PID namespace of its own as well: see
// StartInNamespace), with a pidfd that polls readable when it ends.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();  // kills the group and reaps the child

    // Start `argv` with stdin from /dev/null and stdout and stderr into a
    // pipe of which the last lines are kept (OutputTail); `env` entries
    // NAME=VALUE are set, and a bare NAME is taken out of the environment.
    // `keepFd` stays open across exec. False with `why` set ("No such file
    // or directory") when it cannot be started; for a command (not a
    // server) whether it could be executed is known only later, from
    // ExecFailed.
    bool Start(const std::vector<std::string> &argv, const std::vector<std::string> &env, int keepFd,
               bool isServer, std::string *why);

    // Before Start: the command's standard output goes to `fd` (the write
    // end of a pipe the caller reads) instead; stderr's last lines are kept.
    void SendOutputTo(int fd) { stdout_ = fd; }

    // True, with `why` set, if exec failed; waits for exec to be done, so
    // it is asked once the child has ended.
    bool ExecFailed(std::string *why);
    // The process started (the command, or its namespace's init).
    pid_t pid() const { return pid_; }
    // The process whose end counts: the command, or the one followed.
    // Its pidfd polls readable when it ends.
    int pidfd() const
    {
        return !resolved_ ? records_ : (followed_.pid > 0 ? followed_ : command_).pidfd;
    }
    // Reap it if it has ended; true once it has.
    bool Ended();
    // How it ended; for a process followed whose parent took its status,
    // how the command ended, once it has.
    const Ending &ending() const;
    // Wait up to `ms` for it to end (and, for a process followed whose
    // status went to its parent, for the command to end too).
    bool WaitEnd(long ms);

    // Follow `pid`, one of the command's processes (the one that owns the
    // window under check): from now on pidfd, Ended, WaitEnd and ending
    // are about it. False, with nothing changed, when it is none of them.
    bool Follow(pid_t pid);
    // Once the process followed has ended while others of the command's
    // run on (what a launcher started and left), follow one of those;
    // false when there is none. True while it has not ended.
    bool FollowWhatIsLeft();
    // The resident memory of the process last given to Follow, in KiB
    // (VmRSS); of the command's whole tree before.
    long RssKiB() const;
    // The last `lines` lines it wrote (stdout and stderr together).
    std::vector<std::string> LastLines(size_t lines) { return output_.LastLines(lines); }
    // SIGKILL to the whole group (or the namespace) and to the tool's
    // other descendants but servers (or SIGTERM and a bounded wait for a
    // server, which removes its socket when asked to stop), then reap.
    void Stop();

private:
    // A process whose end is awaited: the tool's child, reaped by it, or
    // another of the command's, whose status comes from the namespace's
    // init, or from /proc while it is a zombie, or not at all.
    struct Tracked {
        pid_t pid = -1;      // as the tool sees it
        pid_t inner = -1;    // as it knows itself
        int pidfd = -1;
        bool ours = false;   // the tool's own child
        bool ended = false;
        Ending ending;       // known false when its parent took its status
        Ending zombie = {false, 0, 0, false};  // as /proc showed it then
    };
    static Tracked Track(pid_t pid, pid_t inner, bool ours);
    bool Update(Tracked *t);
    void Forget(Tracked *t);
    bool ReadRecords();
    void Resolve();
    bool StartCommandInNamespace(const struct ExecSetup &setup);

    pid_t pid_ = -1;
    bool server_ = false;
    Tracked command_, followed_;
    pid_t owner_ = -1;  // the last given to Follow, the command too
    OutputTail output_;
    int report_ = -1;   // read end of the pipe that carries exec's errno
    int stdout_ = -1;   // where stdout goes, when not with stderr
    int records_ = -1;  // the namespace's init's {inner pid, status} records
    std::vector<std::pair<pid_t, int>> reaped_;  // what they said
    pid_t startInner_ = -1;  // the command's pid in the namespace, once told
    bool resolved_ = true;   // command_ is known (at once, without a namespace)
};

// The pids of `root` and all its descendants, from /proc.
std::vector<pid_t> ProcessTree(pid_t root);
// The command's processes that are still there: the tool's descendants but
// its servers and theirs. What a process of the command leaves when it
// ends comes to the tool (its reaper), so they are all in it.
std::vector<pid_t> CommandProcesses();
// The one of them that a window's _NET_WM_PID names (a pid as the process
// knows itself, in the command's PID namespace where it has one); 0 for
// none.
pid_t CommandProcessNamed(long netWmPid);
long ProcessRssKiB(pid_t pid);  // VmRSS, 0 once it is gone
pid_t PidInItsNamespace(pid_t pid);
bool IsZombie(pid_t pid);  // or gone
// The wait status of a zombie, read from /proc; false when it is none.
bool ZombieStatus(pid_t pid, int *status);

}  // namespace zantbug::check
