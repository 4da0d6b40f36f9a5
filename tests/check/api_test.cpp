// api_test.cpp - zantbug-check --api run for real on commands that print
// TAP: all ok, a point not ok, crashing midway, printing no TAP, a plan that
// does not match, a number repeated or skipped, bailing out, hanging past
// --timeout, ok points with a failing status; what it prints (sentences,
// JSON, a JUnit report that xmllint validates against junit.xsd), what the
// command's environment holds, text that must be escaped, output far larger
// than what the tool may hold, and that nothing it started outlives it; and
// on the real ZantBugTest, native and the .exe through run-exe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "support/process.h"
#include "support/text_file.h"

namespace {

using testsupport::Json;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::ShellWord;
using testsupport::Lines;
using testsupport::Slurp;

constexpr int kRunMs = 120000;  // the whole run, however loaded the machine

std::vector<std::string> Sh(const std::string &script) { return {"sh", "-c", script}; }

long Count(const std::string &text, const std::string &what)
{
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

long Attribute(const std::string &xml, const std::string &element, const std::string &name)
{
    std::smatch m;
    std::regex re("<" + element + "[^>]* " + name + "=\"([0-9]+)\"");
    return std::regex_search(xml, m, re) ? std::stol(m[1]) : -1;
}

// The JUnit report as a CI system reads it: valid against the schema, one
// testsuite whose counts are those of its testcases.
void ExpectJUnit(const std::string &path)
{
    RunResult lint = RunProgram(XMLLINT, {"--noout", "--schema", JUNIT_XSD, path}, {}, 30000);
    EXPECT_EQ(lint.exitCode, 0) << lint.err << Slurp(path);
    std::string xml = Slurp(path);
    EXPECT_EQ(Attribute(xml, "testsuite", "tests"), Count(xml, "<testcase ")) << xml;
    EXPECT_EQ(Attribute(xml, "testsuite", "failures"), Count(xml, "<failure ")) << xml;
    EXPECT_EQ(Attribute(xml, "testsuite", "errors"), Count(xml, "<error ")) << xml;
    EXPECT_EQ(std::max(0L, Attribute(xml, "testsuite", "skipped")), Count(xml, "<skipped ")) << xml;
}

// The testcase named `name` and what is inside it, "" when there is none.
std::string Testcase(const std::string &xml, const std::string &name)
{
    size_t at = xml.find("<testcase classname=\"zantbug\" name=\"" + name + "\"");
    if (at == std::string::npos)
        return "";
    size_t end = xml.find("\n    <", at + 1);
    return xml.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Api {
    RunResult r;
    std::optional<Json> json;
    std::string jsonError;
    std::string xml;
    std::string junit;  // its path
};

Api RunApi(const std::string &name, std::vector<std::string> options, const std::vector<std::string> &command,
           const std::vector<std::string> &env = {})
{
    Api a;
    a.junit = std::string(TEST_OUTPUT_DIR) + "/api-" + name + ".xml";
    std::filesystem::remove(a.junit);
    std::vector<std::string> args = {"--api"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--json", "--junit", a.junit, "--"});
    args.insert(args.end(), command.begin(), command.end());
    a.r = RunProgram(CHECK_EXE, args, env, kRunMs);
    a.json = testsupport::JsonReader(a.r.out).ReadAll(&a.jsonError);
    a.xml = Slurp(a.junit);
    return a;
}

// ---- the table ---------------------------------------------------------------------

struct Case {
    const char *name;
    std::vector<std::string> options;  // zantbug-check's, but --api and the reports
    std::vector<std::string> command;
    int status;
    const char *verdict;            // JSON "verdict"
    const char *failing;            // the first testcase with a failure or an error, "" for none
    std::vector<const char *> says;  // in the verdict sentence
};

std::vector<Case> Cases()
{
    return {
        {"AllOk", {}, Sh("printf 'TAP version 13\\n1..2\\nok 1 - resource 101\\n# Bitmap 101 is there.\\n"
                         "ok 2 - resource 102\\n'"),
         0, "pass", "", {"Pass: all 2 points are ok and the program ended with status 0"}},
        {"OneNotOk", {}, Sh("printf '1..2\\nok 1 - alike\\nnot ok 2 - format 102\\n"
                            "# The right card (bitmap 102) was loaded as a colour bitmap.\\n'; exit 1"),
         1, "fault", "2 format 102",
         {"Platform fault: 1 of the 2 points failed: point 2 (format 102): The right card (bitmap 102) was loaded "
          "as a colour bitmap."}},
        // The first failing point in its own words, the others by name.
        {"SeveralNotOk", {}, Sh("printf '1..4\\nnot ok 1 - load 101\\n# LoadBitmapA gives no bitmap.\\nok 2\\n"
                                "not ok 3 - draw\\n# Black on white.\\nnot ok 4\\n'; exit 3"),
         1, "fault", "1 load 101",
         {"Platform fault: 3 of the 4 points failed: point 1 (load 101): LoadBitmapA gives no bitmap; also 3 (draw), "
          "4."}},
        // A failed point is a failure whatever the status says.
        {"NotOkThoughItEndsWith0", {}, Sh("printf '1..1\\nnot ok 1 - draw\\n'"), 1, "fault", "1 draw",
         {"Platform fault: its one point failed: point 1 (draw)."}},
        {"CrashesMidway", {}, Sh("printf '1..3\\nok 1 - resource 101\\n'; kill -SEGV $$"), 2, "cannot-tell", "run",
         {"ended by signal 11 (SIGSEGV) after 1 of the 3 points of its plan", "ok 1 - resource 101"}},
        {"PrintsNoTap", {}, Sh("echo run-exe cannot load it; echo no KERNEL32 here >&2; exit 1"), 2, "cannot-tell",
         "run", {"ended with status 1 and printed no TAP", "run-exe cannot load it", "no KERNEL32 here"}},
        {"PrintsNothing", {}, Sh("exit 0"), 2, "cannot-tell", "run", {"printed no TAP", "it wrote nothing"}},
        {"EndsShortOfItsPlan", {}, Sh("printf '1..3\\nok 1\\nok 2\\n'"), 2, "cannot-tell", "run",
         {"its TAP is broken: it reported 2 of the 3 points its plan 1..3 announced"}},
        {"PlanAtTheEndDoesNotMatch", {}, Sh("printf 'ok 1\\nok 2\\n1..3\\n'"), 2, "cannot-tell", "run",
         {"its plan 1..3 at the end does not match the 2 points before it"}},
        {"RepeatsANumber", {}, Sh("printf '1..2\\nok 1\\nok 1\\n'"), 2, "cannot-tell", "run",
         {"point 1 is repeated"}},
        {"SkipsANumber", {}, Sh("printf '1..3\\nok 1\\nok 3\\nok 2\\n'"), 2, "cannot-tell", "run",
         {"point 3 comes after point 1: point 2 is missing"}},
        {"GivesASecondPlan", {}, Sh("printf '1..1\\nok 1\\n1..1\\n'"), 2, "cannot-tell", "run", {"a second plan"}},
        {"BailsOut", {}, Sh("printf '1..3\\nok 1\\nBail out! no DIB section\\n'; exit 1"), 2, "cannot-tell", "run",
         {"bailed out after 1 of the 3 points of its plan (\\\"no DIB section\\\")"}},
        {"Hangs", {"--timeout", "1"}, Sh("printf '1..2\\nok 1\\n'; exec sleep 60"), 2, "cannot-tell", "run",
         {"did not end within 1 s (--timeout), after 1 of the 2 points of its plan"}},
        {"AllOkButItsStatusIsNot0", {}, Sh("printf '1..1\\nok 1\\n'; exit 3"), 2, "cannot-tell", "run",
         {"Its one point is ok, but the program ended with status 3, not 0: its TAP and its status disagree"}},
        // Skipped as TAP says, and so in the JUnit report too.
        {"SkipsAPoint", {}, Sh("printf '1..2\\nok 1 - draw\\nok 2 - reserved 111 # SKIP no such bitmap\\n'"), 0,
         "pass", "", {"Pass: all 2 points are ok"}},
        {"PlansNoPoints", {}, Sh("printf '1..0 # SKIP no display\\n'"), 2, "cannot-tell", "run",
         {"planned no points (1..0, SKIP no display): nothing was checked"}},
        {"CannotBeStarted", {}, {"/nonexistent/ZantBugTest"}, 3, "error", "run",
         {"The command \\\"/nonexistent/ZantBugTest\\\" cannot be started (No such file or directory)."}},
    };
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ApiTable : public ::testing::TestWithParam<Case> {};

TEST_P(ApiTable, StatusVerdictAndReports)
{
    const Case &c = GetParam();
    Api a = RunApi(c.name, c.options, c.command);
    ASSERT_FALSE(a.r.timedOut);
    EXPECT_EQ(a.r.exitCode, c.status) << a.r.out << a.r.err;

    // One JSON object on one line, with the window's keys in their order.
    ASSERT_TRUE(a.json) << a.jsonError << "\n" << a.r.out;
    EXPECT_EQ(std::count(a.r.out.begin(), a.r.out.end(), '\n'), 1) << a.r.out;
    std::vector<std::string> keys = {"verdict", "command", "display", "window_manager", "window", "checks",
                                     "left", "right", "exit_status", "sentence"};
    EXPECT_EQ(a.json->keys, keys);
    EXPECT_EQ((*a.json)["verdict"].string, c.verdict);
    EXPECT_EQ((*a.json)["display"].kind, Json::Null);
    EXPECT_EQ((*a.json)["window"].kind, Json::Null);
    for (const char *s : c.says)
        EXPECT_NE(a.r.out.find(s), std::string::npos) << "wants " << s << " in " << a.r.out;
    long notOk = 0;
    for (const Json &check : (*a.json)["checks"].items) {
        notOk += !check["ok"].boolean;
        if (check["name"].string == c.failing) {
            EXPECT_FALSE(check["ok"].boolean) << a.r.out;
        }
    }
    EXPECT_EQ(notOk, Count(a.xml, "<failure ")) << a.xml;
    if (c.status != 1) {
        EXPECT_EQ(notOk, 0) << a.r.out;
    }

    ExpectJUnit(a.junit);
    EXPECT_EQ(Count(a.xml, "<skipped "), Count(a.r.out, "\"sentence\": \"Skipped")) << a.xml;
    std::string failing = c.failing;
    if (failing.empty()) {
        EXPECT_EQ(a.xml.find("<failure"), std::string::npos) << a.xml;
        EXPECT_EQ(a.xml.find("<error"), std::string::npos) << a.xml;
        return;
    }
    std::string testcase = Testcase(a.xml, failing);
    ASSERT_NE(testcase, "") << a.xml;
    EXPECT_NE(testcase.find(c.status == 1 ? "<failure message=\"" : "<error message=\""), std::string::npos)
        << testcase;
}

INSTANTIATE_TEST_SUITE_P(Commands, ApiTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// ---- on the real program ---------------------------------------------------------------

struct Real {
    const char *name;
    std::vector<std::string> command;
    std::vector<std::string> env;
    int status;
};

const std::vector<std::string> kNative = {ZANTBUGTEST_EXE};
const std::vector<std::string> kRunExe = {RUN_EXE, ZANTBUGTEST_PE_EXE};

void PrintTo(const Real &r, std::ostream *os) { *os << r.name; }

class ApiOnZantBugTest : public ::testing::TestWithParam<Real> {};

// ZantBugTest natively over our layer and ZantBugTest.exe through run-exe:
// every point ok on a correct platform; with the reserved byte counted, a
// fault whose failures are the program's failure count, name bitmap 102
// and never a check of bitmap 101 alone.
TEST_P(ApiOnZantBugTest, PassesOrNamesBitmap102)
{
    const Real &c = GetParam();
    Api a = RunApi(std::string("zantbugtest-") + c.name, {"--timeout", "60"}, c.command, c.env);
    EXPECT_EQ(a.r.exitCode, c.status) << a.r.out << a.r.err;
    ASSERT_TRUE(a.json) << a.jsonError << "\n" << a.r.out;
    EXPECT_EQ((*a.json)["verdict"].string, c.status == 0 ? "pass" : "fault");
    ExpectJUnit(a.junit);
    long failures = Count(a.xml, "<failure ");
    EXPECT_EQ((*a.json)["exit_status"].number, double(failures)) << a.r.out;
    EXPECT_GT((*a.json)["checks"].items.size(), 20u);
    if (c.status == 0) {
        EXPECT_EQ(failures, 0) << a.xml;
        return;
    }
    EXPECT_GT(failures, 0);
    EXPECT_NE(a.xml.find("<failure message=\"The right card (bitmap 102, reserved byte 0xFF of its white entry)"),
              std::string::npos)
        << a.xml;
    for (const Json &check : (*a.json)["checks"].items) {
        const std::string &name = check["name"].string;
        if (name.size() > 4 && name.substr(name.size() - 4) == " 101") {
            EXPECT_TRUE(check["ok"].boolean) << name << ": " << check["sentence"].string;
        }
    }
    EXPECT_NE((*a.json)["sentence"].string.find("bitmap 102"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Builds, ApiOnZantBugTest,
                         ::testing::Values(Real{"Native", kNative, {"W32_RGBRESERVED"}, 0},
                                           Real{"RunExe", kRunExe, {"W32_RGBRESERVED"}, 0},
                                           Real{"NativeCounts", kNative, {"W32_RGBRESERVED=counts"}, 1},
                                           Real{"RunExeCounts", kRunExe, {"W32_RGBRESERVED=counts"}, 1}),
                         [](const ::testing::TestParamInfo<Real> &i) { return std::string(i.param.name); });

// ---- what it says, and to what -------------------------------------------------------

// In words: a line per point in the program's own sentence, and the
// verdict; a run that stopped short says why once, after what it got
// through.
TEST(ApiWords, ALinePerPointAndTheVerdict)
{
    RunResult r = RunProgram(CHECK_EXE, {"--api", "--", "sh", "-c",
                                         "printf '1..2\\nok 1 - resource 101\\n# It is there.\\nnot ok 2 - draw\\n"
                                         "# The card is drawn black on white.\\n'"},
                             {}, kRunMs);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> want = {
        "1 resource 101 ok: It is there.", "2 draw FAULT: The card is drawn black on white.",
        "Platform fault: 1 of the 2 points failed: point 2 (draw): The card is drawn black on white."};
    EXPECT_EQ(Lines(r.out), want);
    EXPECT_EQ(r.err, "");

    RunResult crash = RunProgram(CHECK_EXE, {"--api", "--", "sh", "-c", "printf '1..2\\nok 1\\n'; kill -ABRT $$"},
                                 {}, kRunMs);
    EXPECT_EQ(crash.exitCode, 2);
    std::vector<std::string> lines = Lines(crash.out);
    ASSERT_EQ(lines.size(), 2u) << crash.out;
    EXPECT_EQ(lines[0], "1 ok: The program gave no sentence for it.");
    EXPECT_EQ(lines[1].rfind("The program ended by signal 6 (SIGABRT) after 1 of the 2 points", 0), 0u) << lines[1];
}

// No display of any kind, our layer's headless driver, and the rest of
// the W32_ variables as they were: the command tells in its own TAP.
TEST(ApiEnvironment, NoDisplayHeadlessAndTheRestInherited)
{
    std::string script = "echo 1..4;"
                         "[ -z \"${DISPLAY+set}\" ] && echo ok 1 || echo not ok 1 - DISPLAY is $DISPLAY;"
                         "[ -z \"${WAYLAND_DISPLAY+set}\" ] && echo ok 2 || echo not ok 2;"
                         "[ \"$W32_DRIVER\" = headless ] && echo ok 3 || echo not ok 3 - W32_DRIVER is $W32_DRIVER;"
                         "[ \"$W32_RGBRESERVED\" = counts ] && echo ok 4 || echo not ok 4";
    RunResult r = RunProgram(CHECK_EXE, {"--api", "--", "sh", "-c", script},
                             {"DISPLAY=:77", "WAYLAND_DISPLAY=wayland-7", "W32_DRIVER=x11", "W32_RGBRESERVED=counts"},
                             kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// A name and a sentence with a terminal's escape sequences, bytes that are
// no UTF-8, the characters of XML and a great length: cut, and escaped in
// the words, the JSON and the JUnit report alike.
TEST(ApiText, CutAndEscapedEverywhere)
{
    std::string script = "printf '1..1\\nnot ok 1 - \\033[2J<&\">\\377'; head -c 100000 /dev/zero | tr '\\0' n;"
                         "printf '\\n# \\033]0;title\\007 and \\376'; head -c 100000 /dev/zero | tr '\\0' s; echo";
    Api a = RunApi("text", {}, Sh(script));
    EXPECT_EQ(a.r.exitCode, 1) << a.r.err;
    ASSERT_TRUE(a.json) << a.jsonError;
    const Json &point = (*a.json)["checks"].items.at(0);
    EXPECT_EQ(point["name"].string.rfind("1 \\x1B[2J<&\">\\xFFnnn", 0), 0u) << point["name"].string;
    EXPECT_LT(point["name"].string.size(), 300u);
    EXPECT_EQ(point["sentence"].string.rfind("\\x1B]0;title\\x07 and \\xFEsss", 0), 0u) << point["sentence"].string;
    EXPECT_LT(point["sentence"].string.size(), 700u);
    EXPECT_EQ(a.r.out.find('\x1b'), std::string::npos);
    ExpectJUnit(a.junit);

    RunResult words = RunProgram(CHECK_EXE, {"--api", "--", "sh", "-c", script}, {}, kRunMs);
    EXPECT_EQ(words.out.find('\x1b'), std::string::npos);
    for (const std::string &line : Lines(words.out))
        EXPECT_LT(line.size(), 4000u);
}

// The peak resident memory of `path` run to its end, in KiB, with its
// output thrown away.
long PeakKiB(const std::string &path, const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv = {const_cast<char *>(path.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use = {};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return use.ru_maxrss;
}

// Half a gigabyte in one line, and a million lines of notes, before the
// point: read as it comes and let go.
TEST(ApiOutput, FarMoreThanTheToolHolds)
{
    std::string script = "echo 1..1; head -c 500000000 /dev/zero; echo; yes '# a note' | head -n 1000000;"
                         "echo ok 1 - after it all";
    long kib = PeakKiB(CHECK_EXE, {"--api", "--timeout", "100", "--", "sh", "-c", script});
    ASSERT_GT(kib, 0) << "zantbug-check did not pass";
    EXPECT_LT(kib, 100 * 1024) << "KiB at its peak, for 500 MB written";
}

// ---- nothing left behind -------------------------------------------------------------

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool Eventually(const std::function<bool()> &done, long ms)
{
    for (long waited = 0; !done(); waited += 10) {
        if (waited > ms)
            return false;
        usleep(10000);
    }
    return true;
}

pid_t PidIn(const std::string &path)
{
    std::string text = Slurp(path);
    return text.empty() ? 0 : pid_t(std::stol(text));
}

// What the command started is ended with it: a process that holds its
// standard output after the command has given its whole TAP, and one in a
// session of its own beside a command that hangs.
TEST(ApiNothingLeft, AfterAPassAndAfterAHang)
{
    std::string holder = std::string(TEST_OUTPUT_DIR) + "/api-holder.pid";
    std::string daemon = std::string(TEST_OUTPUT_DIR) + "/api-daemon.pid";
    std::filesystem::remove(holder);
    std::filesystem::remove(daemon);
    RunResult pass = RunProgram(
        CHECK_EXE, {"--api", "--", "sh", "-c", testsupport::InBackgroundWritingPid("sleep 300", holder) + " echo 1..1; echo ok 1"},
        {}, kRunMs);
    EXPECT_EQ(pass.exitCode, 0) << pass.out << pass.err;
    RunResult hang = RunProgram(CHECK_EXE,
                                {"--api", "--timeout", "1", "--", "sh", "-c",
                                 testsupport::InBackgroundWritingPid("setsid sleep 300 > /dev/null", daemon) + " exec sleep 300"},
                                {}, kRunMs);
    EXPECT_EQ(hang.exitCode, 2) << hang.out << hang.err;
    for (const std::string &file : {holder, daemon}) {
        pid_t pid = PidIn(file);
        ASSERT_GT(pid, 0) << file;
        EXPECT_TRUE(Eventually([&] { return Gone(pid); }, 10000)) << "sleep " << pid << " is left";
        if (!Gone(pid))
            kill(pid, SIGKILL);
    }
}

// The tool stopped by SIGTERM while the command runs takes it down.
TEST(ApiNothingLeft, WhenTheToolIsStopped)
{
    std::string file = std::string(TEST_OUTPUT_DIR) + "/api-stopped.pid";
    std::filesystem::remove(file);
    std::string script =
        testsupport::InBackgroundWritingPid("sleep 300 > /dev/null", file) + " echo 1..2; echo ok 1; exec sleep 300";
    pid_t tool = fork();
    if (tool == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(CHECK_EXE, CHECK_EXE, "--api", "--timeout", "600", "--", "sh", "-c", script.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(tool, 0);
    bool running = Eventually([&] { return PidIn(file) > 0; }, 30000);
    if (!running)
        kill(tool, SIGKILL);
    ASSERT_TRUE(running);
    kill(tool, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    pid_t sleeper = PidIn(file);
    EXPECT_TRUE(Eventually([&] { return Gone(sleeper); }, 10000)) << "sleep " << sleeper << " is left";
    if (!Gone(sleeper))
        kill(sleeper, SIGKILL);
}

// ---- the command line ----------------------------------------------------------------

TEST(ApiCommandLine, HelpAndTheWindowsOptions)
{
    RunResult help = RunProgram(CHECK_EXE, {"--help"}, {}, 10000);
    EXPECT_NE(help.out.find("      --api "), std::string::npos) << help.out;
    for (const char *option : {"--minimised", "--resize=10x10", "--expose=1", "--diff=x.png", "--xvfb"}) {
        RunResult r = RunProgram(CHECK_EXE, {"--api", option, "--", "true"}, {}, 10000);
        EXPECT_EQ(r.exitCode, 3) << option;
        std::string name = std::string(option).substr(0, std::string(option).find('='));
        EXPECT_NE(r.err.find("--api runs no window, so " + name + " has nothing to check."), std::string::npos)
            << r.err;
    }
}

}  // namespace
