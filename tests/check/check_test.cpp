// check_test.cpp - zantbug-check on the real programs: our ZantBug and the
// genuine ZantBug.exe through run-exe, on a bare Xvfb of the tool's own,
// under openbox and at depths 16 and 30, correct and with the reserved byte
// counted, started minimised, resized and exposed; what it prints (sentences, JSON, JUnit),
// how it ends, and that it leaves no process behind when killed.
#include "x11/xharness.h"

#include <X11/Xatom.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "support/process.h"
#include "support/text_file.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::ShellWord;
using testsupport::Slurp;

constexpr int kRunMs = 120000;  // the whole run, however loaded the machine

// ---- the table -----------------------------------------------------------------

// The tool's own Xvfb (--xvfb), or one of the test's on DISPLAY: under
// openbox, or bare at another depth.
enum class Where { BareXvfb, Openbox, Depth16, Depth30, OpenboxPicom };

struct Case {
    const char *name;
    Where where;
    std::vector<std::string> options;  // zantbug-check's, before "--"
    std::vector<std::string> command;  // after it
    int status;                        // zantbug-check's exit status
    const char *verdict;               // JSON "verdict"
    const char *failing;               // the first failing check, "" for none
    std::vector<const char *> says;    // in the failing check's sentence
};

const std::vector<std::string> kZantBug = {ZANTBUG_EXE};
const std::vector<std::string> kRunExe = {RUN_EXE, ZANTBUG_PE_EXE};

std::vector<std::string> With(std::vector<std::string> env, const std::vector<std::string> &cmd)
{
    env.insert(env.begin(), "env");
    env.insert(env.end(), cmd.begin(), cmd.end());
    return env;
}

const std::vector<std::string> kEveryCheck = {"--minimised", "--resize", "120x60", "--resize", "400x300",
                                              "--expose", "30"};

std::vector<Case> Cases()
{
    return {
        {"ZantBugBare", Where::BareXvfb, {}, kZantBug, 0, "pass", "", {}},
        {"ZantBugOpenbox", Where::Openbox, {}, kZantBug, 0, "pass", "", {}},
        {"RunExeBare", Where::BareXvfb, {}, kRunExe, 0, "pass", "", {}},
        {"RunExeOpenbox", Where::Openbox, {}, kRunExe, 0, "pass", "", {}},
        // Under a compositor no window is exposed by another that goes:
        // each repaint is asked for.
        {"EveryCheckPicom", Where::OpenboxPicom, kEveryCheck, With({"W32_SHOW=SW_SHOWMINIMIZED"}, kZantBug), 0, "pass",
         "", {}},
        {"CountsRunExePicom", Where::OpenboxPicom, {"--expose", "3"}, With({"W32_RGBRESERVED=counts"}, kRunExe), 1,
         "fault", "first-paint", {"right card"}},
        {"ZantBugDepth16", Where::Depth16, {"--resize", "120x60", "--expose", "3"}, kZantBug, 0, "pass", "", {}},
        {"ZantBugDepth30", Where::Depth30, {"--resize", "120x60", "--expose", "3"}, kZantBug, 0, "pass", "", {}},
        {"CountsDepth16", Where::Depth16, {}, With({"W32_RGBRESERVED=counts"}, kZantBug), 1, "fault", "first-paint",
         {"The right card", "colour bitmap", "(100, 0)"}},
        {"EveryCheckBare", Where::BareXvfb, kEveryCheck, With({"W32_SHOW=SW_SHOWMINIMIZED"}, kZantBug), 0, "pass",
         "", {}},
        {"EveryCheckOpenbox", Where::Openbox, kEveryCheck, With({"W32_SHOW=SW_SHOWMINIMIZED"}, kZantBug), 0, "pass",
         "", {}},
        {"RunExeEveryCheckOpenbox", Where::Openbox, kEveryCheck, With({"W32_SHOW=SW_SHOWMINIMIZED"}, kRunExe), 0,
         "pass", "", {}},
        {"CountsBare", Where::BareXvfb, {}, With({"W32_RGBRESERVED=counts"}, kZantBug), 1, "fault", "first-paint",
         {"The right card", "colour bitmap", "(100, 0)"}},
        {"CountsRunExeOpenbox", Where::Openbox, {}, With({"W32_RGBRESERVED=counts"}, kRunExe), 1, "fault",
         "first-paint", {"The right card", "colour bitmap"}},
        {"CountsEveryCheckBare", Where::BareXvfb, kEveryCheck,
         With({"W32_SHOW=SW_SHOWMINIMIZED", "W32_RGBRESERVED=counts"}, kZantBug), 1, "fault", "first-paint",
         {"The right card", "colour bitmap"}},
        {"CountsEveryCheckOpenbox", Where::Openbox, kEveryCheck,
         With({"W32_SHOW=SW_SHOWMINIMIZED", "W32_RGBRESERVED=counts"}, kZantBug), 1, "fault", "first-paint",
         {"The right card", "colour bitmap"}},
        // Asked to check a minimised start of a program that starts normally.
        {"NormalStartOpenbox", Where::Openbox, {"--minimised"}, kZantBug, 1, "fault", "minimised",
         {"normal start"}},
        {"NormalStartBare", Where::BareXvfb, {"--minimised"}, kZantBug, 1, "fault", "minimised", {"normal start"}},
        // The program ends with another status once closed.
        {"ClosesWithStatus3", Where::BareXvfb, {}, {"sh", "-c", ShellWord(ZANTBUG_EXE) + "; exit 3"}, 1, "fault",
         "close", {"with status 3"}},
        // A launcher that ends at once, leaving the program running.
        {"LauncherEndsFirstBare", Where::BareXvfb, {}, {"sh", "-c", ShellWord(ZANTBUG_EXE) + " & exit 0"}, 0, "pass",
         "", {}},
        {"LauncherEndsFirstOpenbox", Where::Openbox, {"--expose", "3"},
         {"sh", "-c", ShellWord(ZANTBUG_EXE) + " & exit 0"}, 0, "pass", "", {}},
        // What grows beside the program is not the program's leak.
        {"SiblingGrows", Where::BareXvfb, {"--expose", "100"},
         {"sh", "-c", ShellWord(GROWER_EXE) + " & exec " + ShellWord(ZANTBUG_EXE)}, 0, "pass", "", {}},
        // No window: the command ends first, or shows none in time.
        {"EndsBeforeAWindow", Where::BareXvfb, {}, {"sh", "-c", "echo cannot start here >&2; exit 5"}, 2,
         "not-found", "window", {"with status 5", "cannot start here"}},
        // What it wrote is quoted with what no terminal should be sent escaped.
        {"EndsWritingEscapes", Where::BareXvfb, {}, {"sh", "-c", "printf 'cannot \\033[2Jstart\\377 here\\n' >&2; exit 5"},
         2, "not-found", "window", {"cannot ", "x1B[2Jstart", "xFF here"}},
        {"ShowsNoWindow", Where::BareXvfb, {"--timeout", "1"}, {"sleep", "60"}, 2, "not-found", "window",
         {"within 1 s"}},
        {"ZantBugHeadless", Where::BareXvfb, {"--timeout", "3"}, With({"W32_DRIVER=headless"}, kZantBug), 2,
         "not-found", "window", {}},
    };
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class CheckTable : public ::testing::TestWithParam<Case> {};

TEST_P(CheckTable, VerdictStatusAndFailingCheck)
{
    const Case &c = GetParam();
    x11test::XServer server;
    std::vector<std::string> env = {"W32_DRIVER", "W32_SHOW", "W32_RGBRESERVED", "DISPLAY"};
    // Under AddressSanitizer, the stacks it keeps for use-after-return checks
    // grow the program's resident memory with every paint, which the expose
    // check rightly counts as a leak; the other suites keep that check.
    if (const char *asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_stack_use_after_return=0");
    std::vector<std::string> args = c.options;
    if (c.where == Where::BareXvfb) {
        args.push_back("--xvfb");
    } else {
        std::string why;
        int depth = c.where == Where::Depth16 ? 16 : c.where == Where::Depth30 ? 30 : 24;
        bool manager = c.where == Where::Openbox || c.where == Where::OpenboxPicom;
        ASSERT_TRUE(server.Start(manager, &why, depth)) << why;
        if (c.where == Where::OpenboxPicom) {
            ASSERT_TRUE(server.StartCompositor(x11test::Compositor::Picom, &why)) << why;
        }
        env.push_back("DISPLAY=" + server.display());
    }
    std::string junit = std::string(TEST_OUTPUT_DIR) + "/check-" + c.name + ".xml";
    std::filesystem::remove(junit);
    args.insert(args.end(), {"--json", "--junit", junit, "--"});
    args.insert(args.end(), c.command.begin(), c.command.end());
    RunResult r = RunProgram(CHECK_EXE, args, env, kRunMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;

    // Exactly one JSON object, with the keys in the documented order.
    std::string error;
    std::optional<testsupport::Json> json = testsupport::JsonReader(r.out).ReadAll(&error);
    ASSERT_TRUE(json) << error << "\n" << r.out;
    std::vector<std::string> keys = json->keys;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    std::vector<std::string> want = {"verdict", "command", "display", "window_manager", "window", "checks",
                                     "left", "right", "exit_status", "sentence"};
    EXPECT_EQ(keys, want) << r.out;
    EXPECT_NE(r.out.find(std::string("\"verdict\": \"") + c.verdict + "\""), std::string::npos) << r.out;
    bool managed = c.where == Where::Openbox || c.where == Where::OpenboxPicom;
    EXPECT_NE(r.out.find(std::string("\"window_manager\": ") + (managed ? "true" : "false")),
              std::string::npos)
        << r.out;
    if (c.status <= 1) {
        EXPECT_NE(r.out.find("\"caption\": \"ZANT Bug\", \"client_size\": [234, 111]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"left\": {\"state\": \"monochrome\", \"ink\": \"#00ff00\", \"face\": \"#ff0000\", "
                             "\"visible\": [71, 96], \"mismatch\": 0, \"first_wrong\": null, \"covered\": 0}"),
                  std::string::npos)
            << r.out;
    }
    std::string failing = c.failing;
    if (failing.empty()) {
        EXPECT_EQ(r.out.find("\"ok\": false"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"exit_status\": 0,"), std::string::npos) << r.out;
    } else {
        // The first failing check, and what its sentence names.
        size_t at = r.out.find("\"ok\": false");
        ASSERT_NE(at, std::string::npos) << r.out;
        size_t name = r.out.rfind("{\"name\": \"", at);
        ASSERT_NE(name, std::string::npos);
        EXPECT_EQ(r.out.substr(name + 10, failing.size() + 1), failing + "\"") << r.out;
        size_t end = r.out.find("\"}", at);
        std::string sentence = r.out.substr(at, end - at);
        for (const char *s : c.says)
            EXPECT_NE(sentence.find(s), std::string::npos) << "wants \"" << s << "\" in " << sentence;
    }

    // The JUnit report: one testsuite "zantbug", a testcase per check, a
    // failure with its sentence for each failed one.
    std::string xml = Slurp(junit);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << xml;
    EXPECT_NE(xml.find("<testsuite name=\"zantbug\""), std::string::npos) << xml;
    // A CI system keeps one testcase of a name: each resize has its size.
    for (size_t i = 0; i + 1 < c.options.size(); i++) {
        if (c.options[i] == "--resize") {
            EXPECT_NE(xml.find("name=\"resize " + c.options[i + 1] + "\""), std::string::npos) << xml;
        }
    }
    if (!failing.empty()) {
        size_t testcase = xml.find("<testcase classname=\"zantbug\" name=\"" + failing + "\"");
        ASSERT_NE(testcase, std::string::npos) << xml;
        size_t failure = xml.find("<failure message=\"", testcase);
        ASSERT_NE(failure, std::string::npos) << xml;
        EXPECT_LT(failure, xml.find("</testcase>", testcase)) << xml;
        for (const char *s : c.says)
            EXPECT_NE(xml.find(s, failure), std::string::npos) << xml;
    } else {
        EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CheckTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A window kept above every other, over the whole screen of a server
// without Composite: ZantBug's window cannot be seen, raised or not. That
// is neither a pass nor a fault: status 2, the window over it named, and
// in JUnit the check skipped and the run an error, never a pass.
TEST(CannotTell, AWindowKeptOverZantBugsIsNamedAndNothingIsJudged)
{
    x11test::XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(x11test::WindowManager::Openbox, &why, 24, false)) << why;
    Display *dpy = server.dpy();
    ::Window over = XCreateSimpleWindow(dpy, server.root(), 0, 0, 1024, 768, 0, 0, 0xFFFF80);
    XStoreName(dpy, over, "Always on top");
    Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty(dpy, over, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&above), 1);
    XSelectInput(dpy, over, StructureNotifyMask);
    XMapWindow(dpy, over);
    ASSERT_TRUE(x11test::WaitUntil(dpy, [&] { return x11test::MapState(dpy, over) == IsViewable; }, 10000));

    std::string junit = std::string(TEST_OUTPUT_DIR) + "/check-cannot-tell.xml";
    RunResult r = RunProgram(CHECK_EXE, {"--json", "--junit", junit, "--", ZANTBUG_EXE},
                             {"W32_DRIVER", "W32_SHOW", "W32_RGBRESERVED", "DISPLAY=" + server.display()}, kRunMs);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("\"verdict\": \"cannot-tell\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Cannot tell: \\\"Always on top\\\""), std::string::npos) << r.out;
    std::string xml = Slurp(junit);
    EXPECT_NE(xml.find("failures=\"0\" errors=\"1\" skipped=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase classname=\"zantbug\" name=\"run\""), std::string::npos) << xml;
}

// Windows keeps a client area within the screen: a --resize larger than
// the screen is skipped on a display of the user's, saying so, and the
// tool's own Xvfb is made large enough for it, where ZantBug then paints it
// whole (at 1280 x 1024 it painted no pixel past the screen's edge).
TEST(ResizePastTheScreen, IsSkippedOnASmallScreenAndMadeOnTheToolsOwn)
{
    x11test::XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(x11test::WindowManager::Bare, &why)) << why;  // 1024 x 768
    RunResult small = RunProgram(CHECK_EXE, {"--json", "--resize", "6000x6000", "--resize", "400x300", "--", ZANTBUG_EXE},
                                 {"W32_DRIVER", "W32_SHOW", "W32_RGBRESERVED", "DISPLAY=" + server.display()}, kRunMs);
    EXPECT_EQ(small.exitCode, 0) << small.out << small.err;
    EXPECT_NE(small.out.find("larger than the 1024 x 768 screen"), std::string::npos) << small.out;
    EXPECT_NE(small.out.find("\"skipped\": true"), std::string::npos) << small.out;
    EXPECT_NE(small.out.find("Resized to 400 x 300"), std::string::npos) << small.out;

    RunResult own = RunProgram(CHECK_EXE, {"--xvfb", "--resize", "1300x900", "--", ZANTBUG_EXE},
                               {"W32_DRIVER", "W32_SHOW", "W32_RGBRESERVED", "DISPLAY"}, kRunMs);
    EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
    EXPECT_NE(own.out.find("resize ok: Resized to 1300 x 900"), std::string::npos) << own.out;
}

// The words: one line per check and the verdict; the done-when run with the
// reserved byte counted names the right card in its last line.
TEST(CheckWords, OneLinePerCheckAndTheVerdict)
{
    std::vector<std::string> args = {"--xvfb"};
    args.insert(args.end(), kEveryCheck.begin(), kEveryCheck.end());
    args.push_back("--");
    for (const std::string &a : With({"W32_SHOW=SW_SHOWMINIMIZED", "W32_RGBRESERVED=counts"}, kZantBug))
        args.push_back(a);
    std::string diff = std::string(TEST_OUTPUT_DIR) + "/check-words.diff.png";
    args.insert(args.begin(), {"--diff", diff});
    RunResult r = RunProgram(CHECK_EXE, args, {"DISPLAY"}, kRunMs);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u) << r.out;  // 7 checks and the verdict
    const char *names[] = {"window ok: ", "minimised ok: ", "first-paint FAULT: ", "resize FAULT: ",
                           "resize FAULT: ", "expose FAULT: ", "close ok: "};
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(lines[i].rfind(names[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines[7].rfind("Platform fault: the right card", 0), 0u) << lines[7];
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The difference picture: three panels of the first failed capture.
    testsupport::Image picture;
    ASSERT_TRUE(testsupport::ReadPng(diff, &picture));
    EXPECT_EQ(picture.width, 3 * 234 + 16);
    EXPECT_EQ(picture.height, 111);
}

// With no window there is nothing to report check by check: one sentence.
TEST(CheckWords, NoWindowIsOneSentence)
{
    RunResult r = RunProgram(CHECK_EXE, {"--xvfb", "--timeout", "1", "--", "sleep", "60"}, {"DISPLAY"}, kRunMs);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "No ZantBug window appeared within 1 s.\n");
}

// ---- the command line -------------------------------------------------------------

TEST(CheckCommandLine, HelpVersionAndUsageErrors)
{
    RunResult help = RunProgram(CHECK_EXE, {"--help"}, {}, 10000);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.empty());
    for (const char *option : {"--json", "--junit FILE", "--diff OUT.png", "--timeout S", "--minimised",
                               "--resize WxH", "--expose N", "--xvfb", "--help", "--version"})
        EXPECT_TRUE(help.out.find(std::string("\n      ") + option) != std::string::npos ||
                    std::regex_search(help.out, std::regex(std::string("\n  -[a-zA-Z], ") + option)))
            << option;

    RunResult version = RunProgram(CHECK_EXE, {"--version"}, {}, 10000);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("zantbug-check ") + ZANTBUG_VERSION + "\n");

    struct Bad {
        std::vector<std::string> args;
        const char *names;
    };
    for (const Bad &b : std::vector<Bad>{{{"--bogus", "ZantBug"}, "'--bogus'"},
                                         {{"--junit"}, "'--junit'"},
                                         {{"--resize", "400", "ZantBug"}, "'400'"},
                                         {{"--timeout", "0", "ZantBug"}, "'0'"},
                                         {{"--timeout", "1000000", "ZantBug"}, "above 0 and at most 86400"},
                                         {{"--expose", "many", "ZantBug"}, "'many'"},
                                         {{"--json"}, "COMMAND"}}) {
        RunResult r = RunProgram(CHECK_EXE, b.args, {}, 10000);
        EXPECT_EQ(r.exitCode, 3) << b.args[0];
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(b.names), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nTry 'zantbug-check --help'.\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
}

// Options end at COMMAND: what follows is the command's, "--" or not.
TEST(CheckCommandLine, TheCommandKeepsItsOptions)
{
    RunResult r = RunProgram(CHECK_EXE, {"--xvfb", "--json", "sh", "-c", "exit 7", "--bogus"}, {"DISPLAY"}, kRunMs);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("\"command\": [\"sh\", \"-c\", \"exit 7\", \"--bogus\"]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"exit_status\": 7"), std::string::npos) << r.out;
}

TEST(CheckCommandLine, ACommandThatIsNotThereCannotRun)
{
    RunResult r = RunProgram(CHECK_EXE, {"--xvfb", "--", "/nonexistent/ZantBug"}, {"DISPLAY"}, kRunMs);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("\"/nonexistent/ZantBug\" cannot be started"), std::string::npos) << r.err;
}

// ---- nothing left behind ---------------------------------------------------------------

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }
bool GroupGone(pid_t pgid) { return kill(-pgid, 0) != 0 && errno == ESRCH; }

// The children of `parent` by name (any, for ""), from /proc.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name)
{
    std::vector<pid_t> out;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::string stat = Slurp(e.path().string() + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state;
        long ppid;
        if (rest >> state >> ppid && ppid == parent &&
            (name.empty() || stat.substr(open + 1, close - open - 1) == name))
            out.push_back(pid_t(std::stol(stat)));
    }
    return out;
}

// Wait for `done` with a deadline, looking every 10 ms (what is awaited is
// in /proc, which sends no events).
bool Eventually(const std::function<bool()> &done, long ms)
{
    long deadline = x11test::NowMs() + ms;
    while (!done()) {
        if (x11test::NowMs() > deadline)
            return false;
        usleep(10000);
    }
    return true;
}

// The processes under `root` by name, however deep (the command runs under
// an init of the tool's where it has a PID namespace of its own).
std::vector<pid_t> DescendantsNamed(pid_t root, const std::string &name)
{
    std::vector<pid_t> found, level = {root};
    while (!level.empty()) {
        std::vector<pid_t> next;
        for (pid_t p : level) {
            for (pid_t c : ChildrenNamed(p, name))
                found.push_back(c);
            for (pid_t c : ChildrenNamed(p, ""))
                next.push_back(c);
        }
        level = next;
    }
    return found;
}

// Whether this kernel lets this user make a PID namespace (with a user
// namespace of its own unless it is root), as the tool does for COMMAND.
bool PidNamespacesAllowed()
{
    pid_t child = fork();
    if (child == 0)
        _exit(unshare(geteuid() == 0 ? CLONE_NEWPID : CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Killed mid-run: nothing of COMMAND's is left, and for a signal it can
// handle, the tool first reports what it checked so far.
class Killed : public ::testing::TestWithParam<int> {};

TEST_P(Killed, LeavesNoProcessAndNoXvfb)
{
    int sig = GetParam();
    // SIGKILL runs no handler: only the kernel can end what the command
    // left outside its process group, by ending its namespace.
    if (sig == SIGKILL && !PidNamespacesAllowed())
        GTEST_SKIP() << "this kernel lets no such user make a PID namespace, so a daemon of COMMAND's outlives a "
                        "zantbug-check killed by SIGKILL";
    std::string pidFile = std::string(TEST_OUTPUT_DIR) + "/check-killed-" + std::to_string(sig) + ".pid";
    std::string daemonFile = pidFile + ".daemon";
    std::filesystem::remove(pidFile);
    std::filesystem::remove(daemonFile);
    // A command with a descendant of its own that outlives its shell, and
    // one that leaves its process group for a session of its own.
    std::string script = testsupport::InBackgroundWritingPid("sleep 300", pidFile) +
                         testsupport::InBackgroundWritingPid("setsid sleep 300", daemonFile) + " exec " +
                         ShellWord(ZANTBUG_EXE);
    std::string json = pidFile + ".json", junit = pidFile + ".xml";
    std::filesystem::remove(junit);
    pid_t tool = fork();
    if (tool == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        int out = open(json.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(null, 2);
        unsetenv("DISPLAY");
        execl(CHECK_EXE, CHECK_EXE, "--xvfb", "--json", "--junit", junit.c_str(), "--expose", "100000", "--", "sh",
              "-c", script.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(tool, 0);
    std::vector<pid_t> xvfb, program;
    bool running = Eventually(
        [&] {
            xvfb = ChildrenNamed(tool, "Xvfb");
            program = DescendantsNamed(tool, "ZantBug");
            return xvfb.size() == 1 && program.size() == 1 && !Slurp(pidFile).empty() && !Slurp(daemonFile).empty();
        },
        30000);
    if (!running)
        kill(tool, SIGKILL);
    ASSERT_TRUE(running);
    pid_t sleeper = pid_t(std::stol(Slurp(pidFile))), daemon = pid_t(std::stol(Slurp(daemonFile)));
    // Mid-run: the window is being found or exposed, which with 100000
    // exposures lasts far beyond the test.
    kill(tool, sig);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // Nothing of the command's process group, and no Xvfb.
    EXPECT_TRUE(Eventually([&] { return GroupGone(program[0]) && Gone(sleeper) && Gone(xvfb[0]); }, 10000));
    EXPECT_TRUE(Gone(program[0]));
    // Nor what left the group.
    EXPECT_TRUE(Eventually([&] { return Gone(daemon); }, 10000));
    if (!Gone(daemon))
        kill(daemon, SIGKILL);
    if (sig == SIGKILL)
        return;
    // What was checked so far is reported, marked as interrupted.
    std::string said = Slurp(json), error;
    std::optional<testsupport::Json> j = testsupport::JsonReader(said).ReadAll(&error);
    ASSERT_TRUE(j) << error << ": " << said;
    EXPECT_EQ((*j)["verdict"].string, "interrupted") << said;
    EXPECT_NE((*j)["sentence"].string.find(std::string("SIG") + sigabbrev_np(sig)), std::string::npos) << said;
    std::string xml = Slurp(junit);
    EXPECT_NE(xml.find("<testcase classname=\"zantbug\" name=\"interrupted\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("errors=\"1\""), std::string::npos) << xml;
}

// A run that ends as it should leaves nothing either: not what the command
// started in a session of its own, which outlives the command's group.
TEST(NothingLeft, AfterARunThatPasses)
{
    std::string daemonFile = std::string(TEST_OUTPUT_DIR) + "/check-daemon.pid";
    std::filesystem::remove(daemonFile);
    std::string script =
        testsupport::InBackgroundWritingPid("setsid sleep 300", daemonFile) + " exec " + ShellWord(ZANTBUG_EXE);
    RunResult r = RunProgram(CHECK_EXE, {"--xvfb", "--", "sh", "-c", script}, {"DISPLAY"}, kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string pid = Slurp(daemonFile);
    ASSERT_FALSE(pid.empty());
    pid_t daemon = pid_t(std::stol(pid));
    EXPECT_TRUE(Eventually([&] { return Gone(daemon); }, 10000)) << "sleep " << daemon << " is left";
    if (!Gone(daemon))
        kill(daemon, SIGKILL);
}

// ---- memory ----------------------------------------------------------------------------

// The tool's peak resident memory (VmHWM, KiB), and the bytes held by the
// files it has open (a log in memory is one), read from /proc.
long PeakKiB(pid_t pid)
{
    std::istringstream status(Slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The regular files `pid` holds open that this process does not: the
// tool's own, not what it was handed (ctest gives every test its log, which
// grows as the whole suite runs, and the child has it until it is closed).
long OpenFileBytes(pid_t pid)
{
    std::set<std::pair<dev_t, ino_t>> ours;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        struct stat st;
        if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ours.insert({st.st_dev, st.st_ino});
    }
    long bytes = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        struct stat st;
        if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && !ours.count({st.st_dev, st.st_ino}))
            bytes += long(st.st_blocks) * 512;
    }
    return bytes;
}

// A command that writes 1 GiB before it ends: the tool holds a few lines of
// it, not all, and still quotes the last ones (the one before the last cut
// where 1 GiB ends).
TEST(Memory, ACommandThatWritesAGigabyteIsNotKept)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t tool = fork();
    if (tool == 0) {
        dup2(out[1], 1);
        close(out[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        unsetenv("DISPLAY");
        execl(CHECK_EXE, CHECK_EXE, "--xvfb", "--timeout", "60", "--", "sh", "-c",
              "yes 'a line of output' | head -c 1073741824; echo; echo the last line; exit 6", nullptr);
        _exit(127);
    }
    close(out[1]);
    long peakKiB = 0, heldBytes = 0;
    std::string said;
    pollfd p = {out[0], POLLIN, 0};
    for (;;) {
        peakKiB = std::max(peakKiB, PeakKiB(tool));
        heldBytes = std::max(heldBytes, OpenFileBytes(tool));
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            said.append(buf, size_t(n));
        }
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(said.find("with status 6"), std::string::npos) << said;
    EXPECT_NE(said.find("its last lines: a line of output / a line of out / the last line."), std::string::npos) << said;
    EXPECT_LT(peakKiB, 64 * 1024) << "the tool's resident memory peaked at " << peakKiB << " KiB";
    EXPECT_LT(heldBytes, 1024 * 1024) << "files the tool holds open took " << heldBytes << " bytes";
}

// The tool out of memory is its own failure, not the platform's: one
// sentence and status 3. A 6000 x 6000 client area needs 108 MB to be
// judged, under a limit of 100 MB of address space for the tool alone
// (COMMAND raises its own back, and the X server is the test's, with a
// screen that holds such a client area).
TEST(Memory, TheToolOutOfMemoryIsOneSentenceAndStatus3)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    x11test::XServer server;
    server.screenWidth = server.screenHeight = 6000;
    std::string why;
    ASSERT_TRUE(server.Start(false, &why)) << why;
    RunResult r = RunProgram("/bin/sh",
                             {"-c", "ulimit -S -v 100000 && exec \"$0\" --resize 6000x6000 -- sh -c 'ulimit -S -v unlimited; exec \"$0\"' \"$1\"",
                              CHECK_EXE, ZANTBUG_EXE},
                             {"DISPLAY=" + server.display()}, kRunMs);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zantbug-check: the checks need more memory than there is.\n");
}

INSTANTIATE_TEST_SUITE_P(BySignal, Killed, ::testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(sigabbrev_np(i.param)); });

}  // namespace
