// options_test.cpp - what people expect of zantbug-check and zantbug-verdict
// beside their checks, run on the built tools: short options, the verdict's
// sentence alone, a screenshot on standard input, output files checked
// before the work, git bisect run's statuses, and progress on a terminal
// only (a real pseudo-terminal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_script.h"
#include "support/image.h"
#include "support/process.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int kCheckMs = 120000;  // an Xvfb, the program and its checks, on a busy machine

// A headless screenshot of ZantBug, for a correct platform or (counts) for
// one that counts the reserved byte; made once per test process.
std::string Screenshot(bool counts)
{
    // Named after the test: the tests run at once, each in a process of its own.
    static bool made[2];
    const std::string shot = OutputPath(std::string("options-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                        (counts ? "-counts.png" : "-correct.png"));
    if (!made[counts]) {
        made[counts] = true;
        RunResult r = RunProgram(ZANTBUG_EXE, {},
                                 {counts ? "W32_RGBRESERVED=counts" : "W32_RGBRESERVED", "W32_DRIVER=headless",
                                  "W32_HEADLESS_SCRIPT=" + PngCommand(shot)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    return shot;
}

std::string LastLine(const std::string &text)
{
    size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(begin == std::string::npos ? 0 : begin + 1);
}

TEST(Options, ShortOptionsAreTheLongOnesAndTheHelpFitsEightyColumns)
{
    for (const char *tool : {VERDICT_EXE, CHECK_EXE, RUN_EXE}) {
        SCOPED_TRACE(tool);
        RunResult help = RunProgram(tool, {"--help"}, {}), h = RunProgram(tool, {"-h"}, {});
        EXPECT_EQ(h.exitCode, 0);
        EXPECT_EQ(h.out, help.out);
        RunResult version = RunProgram(tool, {"--version"}, {}), v = RunProgram(tool, {"-V"}, {});
        EXPECT_EQ(v.exitCode, 0);
        EXPECT_EQ(v.out, version.out);
        const std::string name = fs::path(tool).filename();
        EXPECT_NE(LastLine(help.out).find("See " + name + "(1).\n"), std::string::npos) << help.out;
    }
    for (const char *tool : {VERDICT_EXE, CHECK_EXE, RUN_EXE}) {
        RunResult help = RunProgram(tool, {"--help"}, {});
        std::istringstream lines(help.out);
        for (std::string l; std::getline(lines, l);)
            EXPECT_LE(l.size(), 80u) << tool << ": " << l;
    }
}

// -q: the verdict's sentence alone, the last line of what is said without it.
TEST(Options, QuietSaysTheVerdictsSentenceOnly)
{
    struct Case {
        const char *tool;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
    };
    const std::vector<Case> cases = {
        {VERDICT_EXE, {Screenshot(false)}, {}, 0},
        {VERDICT_EXE, {Screenshot(true)}, {}, 1},
        {CHECK_EXE, {"--xvfb", "--", ZANTBUG_EXE}, {"DISPLAY"}, 0},
        {CHECK_EXE, {"--xvfb", "--", ZANTBUG_EXE}, {"DISPLAY", "W32_RGBRESERVED=counts"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args[0] + (c.env.size() > 1 ? " counts" : ""));
        RunResult full = RunProgram(c.tool, c.args, c.env, kCheckMs);
        for (const char *quiet : {"-q", "--quiet"}) {
            std::vector<std::string> args = {quiet};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult q = RunProgram(c.tool, args, c.env, kCheckMs);
            EXPECT_EQ(q.exitCode, c.status) << q.err;
            EXPECT_EQ(full.exitCode, c.status) << full.err;
            EXPECT_EQ(q.out, LastLine(full.out));
            EXPECT_NE(full.out, q.out);
        }
    }
}

// `zantbug-verdict -` reads the screenshot from a pipe and judges it as it
// judges the file; nothing on the pipe, or a cut PNG, is one sentence.
TEST(Options, TheVerdictReadsAScreenshotFromStandardInput)
{
    for (bool counts : {false, true}) {
        const std::string shot = Screenshot(counts);
        RunResult file = RunProgram(VERDICT_EXE, {shot}, {});
        RunResult piped = RunProgram("/bin/sh", {"-c", "cat " + ShellWord(shot) + " | " + ShellWord(VERDICT_EXE) + " -"}, {});
        EXPECT_EQ(piped.exitCode, counts ? 1 : 0) << piped.err;
        EXPECT_EQ(piped.out, file.out);
        EXPECT_EQ(piped.err, "");
    }
    const std::string shot = Screenshot(false);
    struct Case {
        std::string input;
        std::string sentence;
    };
    for (const Case &c : std::vector<Case>{
             {"printf ''", "the image on standard input is empty."},
             {"head -c 200 " + ShellWord(shot), "the image on standard input is a damaged PNG file"},
         }) {
        RunResult r = RunProgram("/bin/sh", {"-c", c.input + " | " + ShellWord(VERDICT_EXE) + " -"}, {});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.err.rfind("zantbug-verdict: " + c.sentence, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A report into a folder that is not there, or onto a folder, is said before
// any work is done: the command never runs, the screenshot is never read
// (it does not exist, and that is not what is said).
TEST(Options, OutputFilesAreCheckedBeforeTheWork)
{
    const fs::path dir = OutputPath("options outputs");
    fs::create_directories(dir);
    const fs::path marker = dir / "the command ran";
    fs::remove(marker);
    const std::string missing = (dir / "no such folder/report").string();
    const std::string folder = dir.string();
    struct Case {
        const char *tool;
        std::string option, path, what, why;
    };
    const std::vector<Case> cases = {
        {CHECK_EXE, "--junit", missing, "the JUnit report", "the folder " + (dir / "no such folder").string() + " does not exist"},
        {CHECK_EXE, "--diff", missing, "the difference picture", "the folder " + (dir / "no such folder").string() + " does not exist"},
        {CHECK_EXE, "--junit", folder, "the JUnit report", "it is a folder"},
        {VERDICT_EXE, "--diff", missing, "the difference picture", "the folder " + (dir / "no such folder").string() + " does not exist"},
        {VERDICT_EXE, "--diff", folder, "the difference picture", "it is a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.option + " " + c.path);
        std::vector<std::string> args = {c.option, c.path};
        if (c.tool == std::string(CHECK_EXE))
            args.insert(args.end(), {"--xvfb", "--", "/bin/sh", "-c", "touch " + ShellWord(marker.string())});
        else
            args.push_back((dir / "no such screenshot.png").string());
        RunResult r = RunProgram(c.tool, args, {"DISPLAY"}, kCheckMs);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, fs::path(c.tool).filename().string() + ": " + c.what + " cannot be written to " + c.path +
                             ": " + c.why + ".\n");
        EXPECT_FALSE(fs::exists(marker));
    }
}

// git bisect run reads 0 as good, 125 as "cannot be tested" and the rest up
// to 127 as bad: with --bisect, only a platform fault is bad.
TEST(Options, BisectExitsAsGitBisectRunReadsIt)
{
    struct Case {
        const char *name;
        const char *tool;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int plain, bisect;
    };
    const std::string shot = Screenshot(false);
    const std::vector<Case> cases = {
        {"verdict, correct", VERDICT_EXE, {shot}, {}, 0, 0},
        {"verdict, a fault", VERDICT_EXE, {Screenshot(true)}, {}, 1, 1},
        {"verdict, no such file", VERDICT_EXE, {shot + ".missing"}, {}, 3, 125},
        {"verdict, a wrong command line", VERDICT_EXE, {shot, "--colour"}, {}, 3, 125},
        {"check, correct", CHECK_EXE, {"--xvfb", "--", ZANTBUG_EXE}, {"DISPLAY"}, 0, 0},
        {"check, a fault", CHECK_EXE, {"--xvfb", "--", ZANTBUG_EXE}, {"DISPLAY", "W32_RGBRESERVED=counts"}, 1, 1},
        {"check, no window", CHECK_EXE, {"--xvfb", "--", "/bin/true"}, {"DISPLAY"}, 2, 125},
        {"check, no such command", CHECK_EXE, {"--xvfb", "--", "/nonexistent/ZantBug"}, {"DISPLAY"}, 3, 125},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult plain = RunProgram(c.tool, c.args, c.env, kCheckMs);
        EXPECT_EQ(plain.exitCode, c.plain) << plain.err;
        std::vector<std::string> args = {"--bisect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult bisect = RunProgram(c.tool, args, c.env, kCheckMs);
        EXPECT_EQ(bisect.exitCode, c.bisect) << bisect.err;
        EXPECT_EQ(bisect.out, plain.out);
    }
}

// zantbug-check with its stderr on a pseudo-terminal, its stdout on a pipe;
// what the terminal got, once the tool has ended.
struct OnTerminal {
    int status = -1;
    std::string terminal, out;
};

OnTerminal RunOnTerminal(const std::vector<std::string> &args)
{
    OnTerminal result;
    int master = -1, slave = -1, out[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(out) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(slave, 2);
        close(master);
        unsetenv("DISPLAY");
        std::vector<char *> argv = {const_cast<char *>(CHECK_EXE)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(CHECK_EXE, argv.data());
        _exit(127);
    }
    close(slave);
    close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCheckMs);
    pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 1000) <= 0)
            continue;
        for (pollfd &f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {  // EIO on the terminal once the tool has ended
                close(f.fd);
                f.fd = -1;
                open--;
                continue;
            }
            (f.fd == master ? result.terminal : result.out).append(buf, size_t(n));
        }
    }
    EXPECT_EQ(open, 0) << "the tool did not end in time";
    if (open > 0)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    return result;
}

// Progress through the exposures is one line on the terminal, rewritten in
// place and cleared at the end; never with --json or --quiet, and never
// when stderr is not a terminal.
TEST(Options, ProgressIsShownOnATerminalOnly)
{
    // Under AddressSanitizer the stacks it keeps for use-after-return checks
    // grow ZantBug's resident memory with every paint, which the expose check
    // rightly counts as a leak; this test is about the progress line.
    if (const char *asan = std::getenv("ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_stack_use_after_return=0").c_str(), 1);
    const std::vector<std::string> exposes = {"--xvfb", "--expose", "40", "--", ZANTBUG_EXE};
    OnTerminal shown = RunOnTerminal(exposes);
    EXPECT_EQ(shown.status, 0) << shown.terminal;
    EXPECT_EQ(shown.terminal.rfind("\rzantbug-check: expose 1 of 40...\033[K", 0), 0u) << shown.terminal;
    const std::string last = "\rzantbug-check: expose 40 of 40...\033[K\r\033[K";
    ASSERT_GE(shown.terminal.size(), last.size());
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - last.size()), last) << shown.terminal;
    EXPECT_EQ(shown.terminal.find('\n'), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.out.find("expose ok: "), std::string::npos) << shown.out;

    for (const char *quiet : {"--json", "--quiet"}) {
        std::vector<std::string> args = {quiet};
        args.insert(args.end(), exposes.begin(), exposes.end());
        OnTerminal q = RunOnTerminal(args);
        EXPECT_EQ(q.status, 0);
        EXPECT_EQ(q.terminal, "") << quiet;
    }
    RunResult piped = RunProgram(CHECK_EXE, exposes, {"DISPLAY"}, kCheckMs);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
