// process.cpp - fork, exec, read both pipes, wait with a deadline.
#include "support/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

// Runs a program as a child process and gathers its stdout and stderr through two pipes. The child
// applies the environment changes to its own copy and then execs, so the test's environment stays
// as it was. The parent reads both pipes in one poll loop, since draining them one after the other
// could block a child that fills the second, then reaps the child and turns its status into the
// result.
extern char **environ;

namespace testsupport {

static long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void ApplyEnvironment(const std::vector<std::string> &env)
{
    for (const std::string &kv : env) {
        // The first '=' splits, so "A=b=c" sets A to "b=c".
        size_t eq = kv.find('=');
        if (eq == std::string::npos)
            unsetenv(kv.c_str());
        else
            setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
}

RunResult RunProgram(const std::string &path, const std::vector<std::string> &args,
                     const std::vector<std::string> &env, int timeoutMs)
{
    RunResult r;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        ApplyEnvironment(env);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    long deadline = NowMs() + timeoutMs;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        long left = deadline - NowMs();
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        if (poll(fds, 2, int(left)) <= 0)
            continue;
        for (pollfd &p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                close(p.fd);
                // poll ignores a negative descriptor, and the cleanup below skips it.
                p.fd = -1;
                open--;
            } else {
                (&p == &fds[0] ? r.out : r.err).append(buf, size_t(n));
            }
        }
    }
    // Must precede waitpid, which would otherwise wait on the hung child.
    if (r.timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    for (pollfd &p : fds)
        if (p.fd >= 0)
            close(p.fd);
    // Death by a signal leaves exitCode at -1.
    if (!r.timedOut && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

std::string Gunzipped(const std::string &path)
{
    RunResult r = RunProgram("/bin/gzip", {"-dc", path}, {});
    EXPECT_EQ(r.exitCode, 0) << path << r.err;
    return r.out;
}

}  // namespace testsupport
