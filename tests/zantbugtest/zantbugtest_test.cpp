// zantbugtest_test.cpp - ZantBugTest run as a harness runs it: the Linux
// build and ZantBugTest.exe under run-exe, on a correct platform and on our
// layer made faulty (W32_RGBRESERVED=counts); its TAP read strictly here and
// by a harness we did not write, Debian's prove; its exit status whatever
// becomes of standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

constexpr int kPoints = 27;

// The points of a faulty platform: every check whose bitmap has a non-zero
// reserved byte and goes through the loader's monochrome decision (LoadBitmapA
// and LoadImageA's compatible bitmap), and the comparison of the two cards.
// Resource and load still pass (the bitmap is there, only of the wrong
// kind), bits too (its 1-bpp copy is the same black and white), and the ways
// that keep the DIB (a DIB section, CreateDIBitmap's device bitmap, the DIB
// drawn straight) never ask the question.
const std::set<std::string> kFaultyPoints = {
    "format 102", "query 102", "draw 102", "alike", "LoadImageA LR_DEFAULTCOLOR",
    "reserved 111", "reserved 112", "reserved 113", "reserved 121", "reserved 122", "reserved 102",
    "reserved 131", "reserved 132", "reserved 133",
};

struct TapPoint {
    bool ok;
    std::string name;
    std::string sentence;
};

// The TAP a run wrote, read strictly: "TAP version 13", the plan "1..27",
// then each point numbered in order and followed by its "# " sentence.
// Whatever breaks that form is a failure of the test, with the line named.
std::vector<TapPoint> ReadTap(const std::string &out)
{
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<TapPoint> points;
    if (lines.size() < 2 || lines[0] != "TAP version 13" || lines[1] != "1.." + std::to_string(kPoints)) {
        ADD_FAILURE() << "no version line and plan at the top:\n" << out;
        return points;
    }
    for (size_t i = 2; i + 1 < lines.size(); i += 2) {
        const std::string &line = lines[i];
        TapPoint p;
        p.ok = line.rfind("ok ", 0) == 0;
        std::string rest = line.substr(p.ok ? 3 : line.rfind("not ok ", 0) == 0 ? 7 : 0);
        std::string number = std::to_string(points.size() + 1) + " - ";
        if ((!p.ok && line.rfind("not ok ", 0) != 0) || rest.rfind(number, 0) != 0) {
            ADD_FAILURE() << "line " << i + 1 << " is not point " << points.size() + 1 << ": " << line;
            return points;
        }
        p.name = rest.substr(number.size());
        EXPECT_EQ(p.name.find('#'), std::string::npos) << line;
        if (lines[i + 1].rfind("# ", 0) != 0 || lines[i + 1].size() < 10 || lines[i + 1].back() != '.') {
            ADD_FAILURE() << "point " << p.name << " has no sentence: " << lines[i + 1];
            return points;
        }
        p.sentence = lines[i + 1].substr(2);
        points.push_back(p);
    }
    EXPECT_EQ(lines.size(), size_t(2 + 2 * kPoints)) << out;
    return points;
}

struct Program {
    const char *name;
    std::string path;
    std::vector<std::string> args;
};

const Program kPrograms[] = {
    {"native", ZANTBUGTEST, {}},
    {"exe", RUN_EXE, {ZANTBUGTEST_PE_EXE}},
};

std::vector<std::string> Environment(bool faulty)
{
    return {"W32_DRIVER=headless", std::string("W32_RGBRESERVED=") + (faulty ? "counts" : "ignored"), "W32_TRACE"};
}

struct Case {
    const char *name;
    int program;
    bool faulty;
};

class Runs : public ::testing::TestWithParam<Case> {};

// Each program, on each platform: exactly the expected points fail, each
// with its sentence, and the exit status is their number.
TEST_P(Runs, FailExactlyTheFaultsOfThePlatform)
{
    const Program &prog = kPrograms[GetParam().program];
    RunResult r = RunProgram(prog.path, prog.args, Environment(GetParam().faulty), 60000);
    ASSERT_FALSE(r.timedOut);
    std::vector<TapPoint> points = ReadTap(r.out);
    ASSERT_EQ(points.size(), size_t(kPoints)) << r.out << r.err;
    std::set<std::string> failed;
    for (const TapPoint &p : points)
        if (!p.ok)
            failed.insert(p.name);
    EXPECT_EQ(failed, GetParam().faulty ? kFaultyPoints : std::set<std::string>()) << r.out;
    EXPECT_EQ(r.exitCode, int(failed.size())) << r.err;
    EXPECT_EQ(r.err, "");
    for (const TapPoint &p : points)
        if (GetParam().faulty && p.name == "alike") {
            EXPECT_NE(p.sentence.find("the right card (bitmap 102, reserved byte 0xFF of its white entry) was "
                                          "loaded as a colour bitmap"),
                      std::string::npos)
                << p.sentence;
        }
}

const Case kCases[] = {
    {"NativeCorrect", 0, false},
    {"NativeFaulty", 0, true},
    {"ExeCorrect", 1, false},
    {"ExeFaulty", 1, true},
};
INSTANTIATE_TEST_SUITE_P(ZantBugTest, Runs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// prove splits --exec at blanks and runs its tests through a shell, so a
// path with a blank in it (a checkout in such a folder) cannot be given to
// it: it is given symbolic links, in a folder of its own under /tmp.
class ProveLinks {
public:
    ProveLinks()
    {
        char dir[] = "/tmp/zantbugtest-prove-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        dir_ = dir;
        for (const auto &[name, target] : {std::pair<const char *, const char *>{"ZantBugTest", ZANTBUGTEST},
                                           {"run-exe", RUN_EXE},
                                           {"ZantBugTest.exe", ZANTBUGTEST_PE_EXE}})
            if (symlink(target, Path(name).c_str()) != 0)
                dir_.clear();
    }
    ~ProveLinks()
    {
        for (const char *name : {"ZantBugTest", "run-exe", "ZantBugTest.exe"})
            unlink(Path(name).c_str());
        rmdir(dir_.c_str());
    }
    bool Ok() const { return !dir_.empty(); }
    std::string Path(const char *name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Debian's prove, from perl, reads the TAP as any harness would: PASS on a
// correct platform, FAIL on the faulty one.
TEST_P(Runs, ProveAgrees)
{
    ProveLinks links;
    ASSERT_TRUE(links.Ok());
    // prove runs "EXEC TEST": run-exe and the .exe, or the program alone.
    std::vector<std::string> args = {"--exec", GetParam().program == 0 ? "" : links.Path("run-exe"),
                                     links.Path(GetParam().program == 0 ? "ZantBugTest" : "ZantBugTest.exe")};
    RunResult r = RunProgram(PROVE, args, Environment(GetParam().faulty), 60000);
    ASSERT_FALSE(r.timedOut);
    if (GetParam().faulty) {
        EXPECT_NE(r.out.find("Result: FAIL"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("Non-zero exit status: " + std::to_string(kFaultyPoints.size())), std::string::npos)
            << r.out;
        EXPECT_NE(r.exitCode, 0);
    } else {
        EXPECT_NE(r.out.find("Result: PASS"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.exitCode, 0);
    }
}

// The file's lines.
std::vector<std::string> Lines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Both builds make the same calls with the same arguments and get the same
// answers, call for call (W32_TRACE): the one difference is the size of a
// BITMAP, 32 bytes on x86-64 and 24 on i386, which GetObjectA is asked for.
TEST(ZantBugTestTrace, IsTheSameForBothBuilds)
{
    const std::string elf = std::string(TEST_OUTPUT_DIR) + "/zantbugtest-elf.trace";
    const std::string exe = std::string(TEST_OUTPUT_DIR) + "/zantbugtest-exe.trace";
    RunResult a = RunProgram(ZANTBUGTEST, {}, {"W32_DRIVER=headless", "W32_RGBRESERVED", "W32_TRACE=" + elf}, 60000);
    RunResult b = RunProgram(RUN_EXE, {ZANTBUGTEST_PE_EXE}, {"W32_DRIVER=headless", "W32_RGBRESERVED", "W32_TRACE=" + exe},
                             60000);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    std::vector<std::string> native = Lines(elf), pe = Lines(exe);
    ASSERT_GT(native.size(), 100u);
    ASSERT_EQ(native.size(), pe.size());
    int sizes = 0;
    for (size_t i = 0; i < native.size(); i++) {
        std::string line = native[i];
        if (line.rfind("GetObjectA(", 0) == 0 && line.find(", 32, out) = 32;") != std::string::npos) {
            line.replace(line.find(", 32, out) = 32;"), 16, ", 24, out) = 24;");
            sizes++;
        }
        EXPECT_EQ(line, pe[i]) << "call " << i + 1;
    }
    EXPECT_EQ(sizes, 2) << "GetObjectA asked for a BITMAP, once for each card";
}

// How standard output is given to the program.
enum class Output { Closed, DevFull, ReaderGone };

// Run a program with standard output as `how` says (stderr to /dev/null);
// its exit status, or -1 if it did not exit by itself within the deadline.
int RunWithOutput(const Program &prog, Output how, bool faulty)
{
    int gone[2] = {-1, -1};
    if (how == Output::ReaderGone && pipe(gone) != 0)
        return -2;
    if (gone[0] >= 0)
        close(gone[0]);  // the reader has gone before the first line
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (how == Output::Closed)
            close(1);
        else if (how == Output::DevFull)
            dup2(open("/dev/full", O_WRONLY), 1);
        else
            dup2(gone[1], 1);
        // As a shell leaves it: SIGPIPE at its default, deadly, action.
        signal(SIGPIPE, SIG_DFL);
        testsupport::ApplyEnvironment(Environment(faulty));
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(prog.path.c_str()));
        for (const std::string &a : prog.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.path.c_str(), argv.data());
        _exit(127);
    }
    if (gone[1] >= 0)
        close(gone[1]);
    for (int waited = 0; waited < 60000; waited += 10) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Output that goes nowhere loses the report, never the verdict: with
// standard output closed, full, or a pipe whose reader has gone, the exit
// status is still the number of failures.
TEST_P(Runs, ExitStatusSurvivesAnyStandardOutput)
{
    const Program &prog = kPrograms[GetParam().program];
    const int want = GetParam().faulty ? int(kFaultyPoints.size()) : 0;
    EXPECT_EQ(RunWithOutput(prog, Output::Closed, GetParam().faulty), want) << "standard output closed";
    EXPECT_EQ(RunWithOutput(prog, Output::DevFull, GetParam().faulty), want) << "standard output /dev/full";
    EXPECT_EQ(RunWithOutput(prog, Output::ReaderGone, GetParam().faulty), want) << "a pipe with no reader";
}

}  // namespace
