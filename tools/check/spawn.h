// spawn.h - how processes.cpp and child.cpp start a child and keep account
// of it: what a child does between fork and exec, the PID namespace a
// command may run in, and the lists the signal handler reads.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "check/ending.h"

namespace zantbug::check {

// What a child does once forked: all of it made before the fork, since the
// child only makes system calls.
struct ExecSetup {
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    int out = -1, err = -1;  // its stdout and stderr
    int report = -1;         // carries exec's errno; closes at exec
    int keepFd = -1;         // stays open across exec
    const sigset_t *mask = nullptr;  // its signal mask at exec
    bool server = false;
};

// In the child: its own process group, its standard descriptors, the
// signals as a new program has them, and exec; exec's errno goes to
// `report`.
[[noreturn]] void ExecChild(const ExecSetup &s);

// The command started in a user and PID namespace of its own (only a PID
// namespace when the tool runs as root, which then keeps its privileges),
// under an init of the tool's: when the init ends, by the tool's ending or
// by SIGKILL to it, the kernel ends every process in the namespace. The
// init reaps every process there and writes {inner pid, wait status} to
// `*records` as it does, the command's start first ({pid, kStartRecord}).
// Returns the init's pid, or -1 when the kernel makes no such namespace
// for this user. Signals are blocked by the caller.
constexpr int kStartRecord = -1;
pid_t StartInNamespace(const ExecSetup &s, int *records);

// The lists TakeDownChildren works from (the command's process group, its
// namespace's init, the servers).
enum class Kind { Group, Server, Init };
void Register(Kind kind, pid_t pid);
void Unregister(Kind kind, pid_t pid);

// Kill whatever the command started that is still there, in its process
// group or not, and reap it (bounded).
void EndCommandDescendants();

int PidFd(pid_t pid);
Ending FromStatus(int status);

}  // namespace zantbug::check
