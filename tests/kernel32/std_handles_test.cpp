// std_handles_test.cpp - GetStdHandle and WriteFile on what standard output
// can be: a pipe, a file, a terminal, /dev/full, a pipe nobody reads, a
// closed descriptor. Each case runs in a child whose descriptor 1 is set up
// for it, so SIGPIPE's default action is in force there and a case that
// kills its process fails instead of taking the suite down.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "base/std_descriptors.h"
#include <unistd.h>

namespace {

// What the child saw: WriteFile's result, the count it gave, GetLastError.
struct Outcome {
    int signal = 0;  // the child died of it
    BOOL ok = FALSE;
    DWORD written = 0;
    DWORD error = 0;
};

// Run `body` in a child whose stdout `setup` prepared; the child reports
// through a pipe of its own.
template <class Setup, class Body>
Outcome InChild(Setup setup, Body body)
{
    int report[2];
    if (pipe(report) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        signal(SIGPIPE, SIG_DFL);
        setup();
        Outcome o = body();
        ssize_t n = write(report[1], &o, sizeof o);
        _exit(n == ssize_t(sizeof o) ? 0 : 1);
    }
    close(report[1]);
    Outcome o;
    ssize_t n = read(report[0], &o, sizeof o);
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        Outcome dead;
        dead.signal = WTERMSIG(status);
        return dead;
    }
    EXPECT_EQ(n, ssize_t(sizeof o));
    return o;
}

Outcome WriteToStdout(const char *text)
{
    Outcome o;
    o.written = 12345;
    SetLastError(0);
    o.ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(std::strlen(text)), &o.written, NULL);
    o.error = GetLastError();
    return o;
}

std::string ReadAll(int fd)
{
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

const char kLine[] = "ok 1 - resource 101\n";

TEST(WriteFile, WritesAPipeAFileAndATerminalAlike)
{
    // A pipe.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Outcome o = InChild([&] { dup2(p[1], 1); close(p[0]); }, [] { return WriteToStdout(kLine); });
    close(p[1]);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.written, sizeof kLine - 1);
    EXPECT_EQ(ReadAll(p[0]), kLine);
    close(p[0]);

    // A file.
    char path[] = "/tmp/std_handles_test.XXXXXX";
    int f = mkstemp(path);
    ASSERT_GE(f, 0);
    o = InChild([&] { dup2(f, 1); }, [] { return WriteToStdout(kLine); });
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.written, sizeof kLine - 1);
    lseek(f, 0, SEEK_SET);
    EXPECT_EQ(ReadAll(f), kLine);
    close(f);
    unlink(path);

    // A terminal: what its other side reads (the line discipline may turn
    // "\n" into "\r\n").
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    o = InChild([&] { dup2(open(slave.c_str(), O_WRONLY | O_NOCTTY), 1); }, [] { return WriteToStdout(kLine); });
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.written, sizeof kLine - 1);
    char buf[64] = {};
    ssize_t n = read(master, buf, sizeof buf - 1);
    EXPECT_GT(n, 0);
    EXPECT_EQ(std::string(buf).substr(0, sizeof kLine - 2), std::string(kLine, sizeof kLine - 2));
    close(master);
}

// Output that cannot be written fails the call with the documented code,
// and the process lives on to say how many checks failed.
TEST(WriteFile, FailsWithoutKillingTheProcess)
{
    struct Case {
        const char *what;
        void (*setup)();
        DWORD error;
    };
    static int readerGone[2];
    const Case cases[] = {
        {"a full disk", [] { dup2(open("/dev/full", O_WRONLY), 1); }, ERROR_DISK_FULL},
        {"a pipe nobody reads", [] { dup2(readerGone[1], 1); close(readerGone[0]); }, ERROR_NO_DATA},
        {"a descriptor open for reading only", [] { dup2(open("/dev/null", O_RDONLY), 1); }, ERROR_ACCESS_DENIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(pipe(readerGone), 0);
        close(readerGone[0]);
        Outcome o = InChild(c.setup, [] { return WriteToStdout(kLine); });
        close(readerGone[1]);
        EXPECT_EQ(o.signal, 0);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.written, 0u);
        EXPECT_EQ(o.error, c.error);
    }
}

// Closed standard output is no standard handle: GetStdHandle gives NULL
// (not INVALID_HANDLE_VALUE), and writing to NULL fails.
TEST(GetStdHandle, GivesNullForAClosedDescriptorAndInvalidForAWrongNumber)
{
    Outcome o = InChild([] { close(1); },
                        [] {
                            Outcome r;
                            HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
                            r.ok = h == NULL;
                            r.written = 7;
                            SetLastError(0);
                            BOOL wrote = WriteFile(h, "x", 1, &r.written, NULL);
                            r.error = wrote ? 0 : GetLastError();
                            return r;
                        });
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.written, 0u);
    EXPECT_EQ(o.error, DWORD(ERROR_INVALID_HANDLE));

    SetLastError(0);
    EXPECT_EQ(GetStdHandle(DWORD(-13)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetStdHandle(0), INVALID_HANDLE_VALUE);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
           err = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_NE(in, out);
    EXPECT_NE(out, err);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
}

// Handles that are not standard handles, and the count pointer: the count
// is 0 before anything else, and without it (and no OVERLAPPED) the call
// is refused before a byte is written.
TEST(WriteFile, RefusesWrongHandlesAndAMissingCountPointer)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Outcome o = InChild([&] { dup2(p[1], 1); close(p[0]); },
                        [] {
                            Outcome r;
                            SetLastError(0);
                            r.ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kLine, 5, NULL, NULL);
                            r.error = GetLastError();
                            return r;
                        });
    close(p[1]);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ReadAll(p[0]), "");
    close(p[0]);

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    uintptr_t v = reinterpret_cast<uintptr_t>(out);
    const HANDLE wrong[] = {
        NULL,
        INVALID_HANDLE_VALUE,
        reinterpret_cast<HANDLE>(v + 3),        // descriptor 4: no standard handle
        reinterpret_cast<HANDLE>(v + 0x10000),  // another generation
        reinterpret_cast<HANDLE>(v & 0xFFFF),   // no type tag
        reinterpret_cast<HANDLE>(&v),           // a pointer
    };
    for (HANDLE h : wrong) {
        DWORD written = 99;
        SetLastError(0);
        EXPECT_FALSE(WriteFile(h, kLine, 5, &written, NULL));
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    DWORD written = 99;
    EXPECT_TRUE(WriteFile(out, kLine, 0, &written, NULL));  // nothing to write is no failure
    EXPECT_EQ(written, 0u);
}

// GetLastError is the calling thread's own.
TEST(LastError, IsKeptPerThread)
{
    SetLastError(ERROR_DISK_FULL);
    DWORD other = 1;
    std::thread t([&] { other = GetLastError(); SetLastError(ERROR_NO_DATA); });
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
}

}  // namespace

namespace {

// Standard output closed, then a file of the layer's own opened (a trace,
// the X connection): the file must not pass for standard output, or what
// the program writes there would land in it.
TEST(GetStdHandle, IsNoFileTheLayerOpenedInAClosedDescriptorsPlace)
{
    char path[] = "/tmp/std_handles_held.XXXXXX";
    int keep = mkstemp(path);
    ASSERT_GE(keep, 0);
    close(keep);
    Outcome o = InChild([] { close(1); },
                        [&] {
                            Outcome r;
                            w32::HoldStandardDescriptors();
                            int layerFile = open(path, O_WRONLY);
                            r.ok = layerFile > 2 && GetStdHandle(STD_OUTPUT_HANDLE) == NULL &&
                                   GetStdHandle(STD_ERROR_HANDLE) != NULL;
                            r.written = DWORD(layerFile);
                            return r;
                        });
    EXPECT_TRUE(o.ok) << "the layer's file took descriptor " << o.written;
    unlink(path);
}

}  // namespace
