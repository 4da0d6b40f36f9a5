// pid_namespace.cpp - the command in a PID namespace of its own, under an
// init of the tool's. A process the command starts may leave its process
// group and its session, but not its namespace: once the init ends, with
// the tool or by the tool's SIGKILL to it, the kernel kills everything in
// it, even when the tool itself was killed by SIGKILL and ran no handler.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/spawn.h"

namespace zantbug::check {
namespace {

void WriteFile(const char *path, const char *text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
    close(fd);
}

// Close every descriptor but the three the init keeps (in any order).
void CloseAllBut(int a, int b, int c)
{
    int keep[3] = {a, b, c};
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            if (keep[j] < keep[i]) {
                int t = keep[i];
                keep[i] = keep[j];
                keep[j] = t;
            }
    unsigned from = 3;
    for (int fd : keep) {
        if (fd >= int(from)) {
            if (unsigned(fd) > from)
                syscall(SYS_close_range, from, unsigned(fd) - 1, 0);
            from = unsigned(fd) + 1;
        }
    }
    syscall(SYS_close_range, from, ~0U, 0);
}

// The namespace's pid 1. System calls only: it is a copy of the tool made
// while the tool may have other threads, any of which may have held a lock.
[[noreturn]] void RunInit(const ExecSetup &s, int records, int life, bool user, const char *uidMap,
                          const char *gidMap)
{
    // It ends with the tool, even one killed before this line: then the
    // pipe the tool holds open is already closed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NAME, "zantbug-init");
    setpgid(0, 0);
    if (user) {
        // The command keeps the tool's user and group ids.
        WriteFile("/proc/self/setgroups", "deny");
        WriteFile("/proc/self/gid_map", gidMap);
        WriteFile("/proc/self/uid_map", uidMap);
    }
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);  // blocked already, as every signal is
    int ended = signalfd(-1, &chld, SFD_CLOEXEC);
    pid_t command = vfork();
    if (command == 0)
        ExecChild(s);
    int start[2] = {command, kStartRecord};
    ssize_t ignored = write(records, start, sizeof start);
    (void)ignored;
    CloseAllBut(records, life, ended);
    bool commandEnded = command < 0;
    for (;;) {
        pollfd p[2] = {{life, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(p, 2, ended < 0 ? 50 : -1) < 0 && errno != EINTR)
            _exit(1);
        if (p[0].revents)
            _exit(1);  // the tool has gone: the kernel ends the rest
        signalfd_siginfo info;
        if (p[1].revents)
            ignored = read(ended, &info, sizeof info);
        for (;;) {
            int status = 0;
            pid_t pid = waitpid(-1, &status, WNOHANG);
            if (pid > 0) {
                int record[2] = {pid, status};
                ignored = write(records, record, sizeof record);  // dropped when the tool reads none
                commandEnded = commandEnded || pid == command;
                continue;
            }
            if (pid < 0 && errno == ECHILD && commandEnded)
                _exit(0);
            break;
        }
    }
}

}  // namespace

pid_t StartInNamespace(const ExecSetup &s, int *records)
{
    static bool unavailable = false;
    if (unavailable)
        return -1;
    int rec[2], life[2];
    if (pipe2(rec, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(life, O_CLOEXEC) != 0) {
        close(rec[0]);
        close(rec[1]);
        return -1;
    }
    fcntl(rec[0], F_SETFL, O_NONBLOCK);
    fcntl(rec[1], F_SETFL, O_NONBLOCK);
    char uidMap[48], gidMap[48];
    std::snprintf(uidMap, sizeof uidMap, "%u %u 1\n", unsigned(geteuid()), unsigned(geteuid()));
    std::snprintf(gidMap, sizeof gidMap, "%u %u 1\n", unsigned(getegid()), unsigned(getegid()));
    // Root makes a PID namespace without a user namespace, and keeps its
    // powers over files and devices; anyone else needs both.
    const long kTries[] = {CLONE_NEWPID, CLONE_NEWUSER | CLONE_NEWPID};
    pid_t pid = -1;
    for (long flags : kTries) {
        if (flags == CLONE_NEWPID && geteuid() != 0)
            continue;
        long got = syscall(SYS_clone, flags | SIGCHLD, 0, 0, 0, 0);
        if (got == 0)
            RunInit(s, rec[1], life[0], (flags & CLONE_NEWUSER) != 0, uidMap, gidMap);
        if (got > 0) {
            pid = pid_t(got);
            break;
        }
    }
    close(rec[1]);
    close(life[0]);
    if (pid < 0) {
        close(rec[0]);
        close(life[1]);
        unavailable = true;
        return -1;
    }
    // life[1] stays open, and is closed on exec, for as long as the tool
    // runs: its closing tells the init that the tool has gone.
    *records = rec[0];
    return pid;
}

}  // namespace zantbug::check
