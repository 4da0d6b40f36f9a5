// scripts_test.cpp - the commands in scripts/, run for real from checkouts
// in unusual places.
//
// The source tree is copied to a folder whose path holds a blank and an
// apostrophe; there run.sh configures and builds it with the real cmake,
// shows the window headless and judges it, and then the headless sessions'
// tests are built (with the i386 and Windows sub-builds) and run by ctest.
// CMake itself cannot build in a path holding a double quote, so run.sh's
// own quoting of '"', '$' and ';' is tried where its configure step fails
// on purpose. And setup-debian.sh: a package that cannot be had, and a user
// who cannot install.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "support/card_picture.h"
#include "support/image.h"
#include "support/process.h"
#include "tree_copy.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int kBuildTimeoutMs = 30 * 60 * 1000;  // a build on a busy machine
constexpr int kScreenful = 24;                   // lines

// The environment the scripts run in: no X display, and a package list
// that is all there (dash is essential in Debian), so that setup-debian.sh
// runs and installs nothing.
std::vector<std::string> ScriptEnvironment()
{
    return {"ZANTBUG_PACKAGES=dash", "DISPLAY", "W32_DRIVER", "W32_SHOW", "W32_HEADLESS_SCRIPT"};
}

// From a copy of this tree under "o'brien dir": run.sh builds ZantBug with
// the real cmake and says, a stage a line, what it does; with no display it
// writes the screenshot into that checkout, says where, and ends with
// zantbug-verdict's judgement of it, all within a screenful. Then the
// headless sessions' tests of all three builds are built there, the i386
// and Windows ones by their sub-builds, and pass; and the manual pages and
// the Debian changelog, which custom commands make, are made there.
TEST(ScriptsFromAPathWithABlankAndAnApostrophe, RunBuildsAndShowsTheWindowAndTheTestsPassThere)
{
#ifndef VERDICT_EXE
    GTEST_SKIP() << "run.sh judges its screenshot with zantbug-verdict, which this build leaves out";
#endif
    const fs::path root = fs::path(OutputPath("a checkout in o'brien's dir")) / "zantbug";
    Mirror(SOURCE_DIR, root, TEST_OUTPUT_DIR);

    RunResult run =
        RunProgram("/bin/sh", {(root / "scripts/run.sh").string()}, ScriptEnvironment(), kBuildTimeoutMs);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string shot = (root / "build/native/zantbug.png").string();
    const std::string said = "run.sh: configuring build/native...\n"
                             "run.sh: building ZantBug, zantbug-check and zantbug-verdict...\n"
                             "No X display: ZantBug ran headless and its window is in " +
                             shot + "\nzantbug-verdict " + shot + ":\n";
    EXPECT_EQ(run.out.substr(0, said.size()), said);
    EXPECT_NE(run.out.find("Both cards are drawn alike as monochrome bitmaps"), std::string::npos) << run.out;
    EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n') + std::count(run.err.begin(), run.err.end(), '\n'),
              kScreenful)
        << run.out << run.err;
    Image img;
    ASSERT_TRUE(ReadPng(shot, &img)) << run.err;
    EXPECT_TRUE(ImagesEqual("run-sh-headless", ExpectedClient(kClientWidth, kClientHeight), img));

    // The tests, and the files made by custom commands alone.
    const std::string build = (root / "build/native").string();
    std::vector<std::string> targets = {"--build", build, "-j", "8", "--target", "e2e_headless_test"};
    if (HAVE_MAN_PAGES)
        targets.push_back("man_pages");
    if (HAVE_DEBIAN_CHANGELOG)
        targets.push_back("debian_changelog");
    RunResult made = RunProgram(CMAKE_EXE, targets, {}, kBuildTimeoutMs);
    ASSERT_FALSE(made.timedOut);
    ASSERT_EQ(made.exitCode, 0) << LastLines(made.out, 30) << made.err;
    RunResult tested = RunProgram(CTEST_EXE,
                                  {"--test-dir", build, "-R", "ZantBugHeadless|LostWork", "-j", "4",
                                   "--output-on-failure", "--no-tests=error"},
                                  {}, kBuildTimeoutMs);
    ASSERT_FALSE(tested.timedOut);
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("100% tests passed"), std::string::npos) << tested.out;
}

// A stage that fails ends run.sh with that stage named and the last lines
// of its log, here for a tree that does not configure, in a folder whose
// name holds a blank, double and single quotes, '$' and ';'.
TEST(ScriptsFromAnyPath, AFailingStageShowsTheLogsLastLines)
{
    const fs::path root = OutputPath("a checkout; with \"quotes\", $HOME and 'apostrophes'");
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(SCRIPTS_DIR, root / "scripts");
    fs::copy_file(fs::path(SOURCE_DIR) / "CMakePresets.json", root / "CMakePresets.json");
    std::ofstream(root / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                              "project(Broken LANGUAGES NONE)\n"
                                              "message(FATAL_ERROR \"This tree is broken on purpose.\")\n";
    RunResult r = RunProgram("/bin/sh", {(root / "scripts/run.sh").string()}, ScriptEnvironment(), 120000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "run.sh: configuring build/native...\n");
    const fs::path log = root / "build/run.log";
    const std::string logged = ReadAll(log);
    EXPECT_NE(logged.find("This tree is broken on purpose."), std::string::npos) << logged;
    EXPECT_EQ(r.err, "run.sh: configuring build/native failed; the last lines of " + log.string() + ":\n" +
                         LastLines(logged, 15));
}

// ---- setup-debian.sh ---------------------------------------------------------------

// A package that cannot be had, installed for real (as root; nothing is
// installed): one line while installing, then the step that failed and the
// last lines of the log, which holds all that apt-get said.
TEST(SetupDebian, AFailedInstallSaysOneLineThenTheLogsLastLines)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing needs root; SetupWithoutRoot covers a user";
    const fs::path root = OutputPath("setup in o'brien's dir");
    fs::remove_all(root);
    fs::create_directories(root / "scripts");
    fs::copy_file(fs::path(SCRIPTS_DIR) / "setup-debian.sh", root / "scripts/setup-debian.sh");
    RunResult r = RunProgram("/bin/sh", {(root / "scripts/setup-debian.sh").string()},
                             {"ZANTBUG_PACKAGES=zantbug-no-such-package"}, 600000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = (root / "build/setup-debian.log").string();
    EXPECT_EQ(r.out, "setup-debian.sh: installing 1 package (apt-get's output goes to " + log + ")...\n");
    // apt-get update fails instead where the mirror cannot be reached, or
    // another apt-get holds its lock.
    const std::string logged = ReadAll(log);
    const bool updateFailed = r.err.rfind("setup-debian.sh: apt-get update failed", 0) == 0;
    const std::string step = updateFailed ? "apt-get update" : "apt-get install";
    EXPECT_EQ(r.err, "setup-debian.sh: " + step + " failed; the last lines of " + log + ":\n" + LastLines(logged, 15));
    if (!updateFailed) {
        EXPECT_NE(logged.find("Unable to locate package zantbug-no-such-package"), std::string::npos) << logged;
    }
}

// Not root, and sudo missing or refusing: one sentence on what is missing
// and why it cannot be installed, the command for root, and status 1.
// Tests run as root here, so the script runs as nobody; PATH holds only what
// it needs, and sudo as the case says. Nobody may be unable to enter the
// checkout (a clone in /root, mode 0700, on a fresh machine), so the script
// and that PATH are copied into a folder of their own under /tmp, which
// anyone can enter.
class WithoutRoot {
public:
    // `sudo`: the sudo on PATH, a shell script, or nullptr for none.
    // `fresh`: dpkg finds nothing installed and no i386 architecture.
    WithoutRoot(const char *name, const char *sudo, bool fresh)
    {
        dir_ = std::string("/tmp/zantbug-setup-without-root-") + name + "-XXXXXX";
        if (mkdtemp(dir_.data()) == nullptr) {
            ADD_FAILURE() << std::strerror(errno);
            return;
        }
        chmod(dir_.c_str(), 0755);
        std::string bin = dir_ + "/bin";
        fs::create_directories(bin);
        fs::permissions(bin, fs::perms(0755));
        std::vector<const char *> tools = {"grep", "id"};
        if (fresh) {
            Script(bin + "/dpkg-query", "#!/bin/sh\nexit 1\n");
            Script(bin + "/dpkg", "#!/bin/sh\nexit 0\n");
        } else {
            tools.insert(tools.end(), {"dpkg-query", "dpkg"});
        }
        for (const char *tool : tools) {
            std::string found;
            for (const char *d : {"/usr/bin/", "/bin/", "/usr/sbin/"})
                if (found.empty() && access((std::string(d) + tool).c_str(), X_OK) == 0)
                    found = std::string(d) + tool;
            EXPECT_FALSE(found.empty()) << tool;
            fs::create_symlink(found, bin + "/" + tool);
        }
        if (sudo)
            Script(bin + "/sudo", sudo);
        fs::create_directories(dir_ + "/scripts");
        fs::permissions(dir_ + "/scripts", fs::perms(0755));
        fs::copy_file(std::string(SCRIPTS_DIR) + "/setup-debian.sh", dir_ + "/scripts/setup-debian.sh");
        fs::permissions(dir_ + "/scripts/setup-debian.sh", fs::perms(0644));
        path_ = "PATH=" + bin;
    }
    ~WithoutRoot()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    RunResult Run(const std::vector<std::string> &args, std::vector<std::string> env)
    {
        env.push_back(path_);
        std::vector<std::string> command = {"/bin/sh", dir_ + "/scripts/setup-debian.sh"};
        command.insert(command.end(), args.begin(), args.end());
        if (geteuid() != 0)
            return RunProgram(command[0], {command.begin() + 1, command.end()}, env);
        command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        return RunProgram("/usr/bin/setpriv", command, env);
    }

private:
    static void Script(const std::string &path, const char *text)
    {
        std::ofstream(path) << text;
        chmod(path.c_str(), 0755);
    }

    std::string dir_, path_;
};

struct NoRootCase {
    const char *name;
    const char *sudo;  // the sudo on PATH, a shell script, or nullptr for none
    const char *why;
};

void PrintTo(const NoRootCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetupWithoutRoot : public ::testing::TestWithParam<NoRootCase> {};

TEST_P(SetupWithoutRoot, SaysWhatIsMissingAndPrintsTheCommandForRoot)
{
    const NoRootCase &c = GetParam();
    WithoutRoot nobody(c.name, c.sudo, false);
    RunResult r = nobody.Run({}, {"ZANTBUG_PACKAGES=dash zantbug-no-such-package"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("setup-debian.sh: ZantBug needs 1 package that is not installed; installing needs "
                                 "root, and ") +
                         c.why +
                         ", so run this as root:\n"
                         "    apt-get update && apt-get install -y --no-install-recommends zantbug-no-such-package\n"
                         "then run ./scripts/run.sh again.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SetupWithoutRoot,
    ::testing::Values(NoRootCase{"no_sudo", nullptr, "sudo is not installed"},
                      NoRootCase{"not_a_sudoer",
                                 "#!/bin/sh\necho \"nobody is not in the sudoers file.\" >&2\nexit 1\n",
                                 "sudo cannot be used here (not a sudoer, or no terminal for its password)"},
                      NoRootCase{"no_terminal_for_the_password",
                                 "#!/bin/sh\necho \"sudo: a terminal is required to read the password\" >&2\nexit 1\n",
                                 "sudo cannot be used here (not a sudoer, or no terminal for its password)"}),
    [](const auto &info) { return std::string(info.param.name); });

// On a fresh machine (nothing installed, no i386 architecture) the whole
// list is missing, the i386 libraries with it: the command names each
// package once, the amd64 twins of the i386 libraries included, and the
// message ends by saying what to run after it.
TEST(SetupWithoutRoot, OnAFreshMachineTheCommandNamesEachPackageOnce)
{
    WithoutRoot nobody("fresh", nullptr, true);
    RunResult r = nobody.Run({"./scripts/test.sh"}, {"ZANTBUG_PACKAGES"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m,
                                 std::regex("setup-debian\\.sh: ZantBug needs [0-9]+ packages that are not installed; "
                                            "installing needs root, and sudo is not installed, so run this as root:\n"
                                            "    dpkg --add-architecture i386 && apt-get update && apt-get install -y "
                                            "--no-install-recommends ([^\n]*)\n"
                                            "then run \\./scripts/test\\.sh again\\.\n")))
        << r.err;
    std::istringstream words(m[1].str());
    std::multiset<std::string> named;
    for (std::string w; words >> w;)
        named.insert(w);
    for (const std::string &p : named)
        EXPECT_EQ(named.count(p), 1u) << p;
    for (const char *p : {"cmake", "libc6", "libpng16-16", "libpng16-16:i386", "libpng-dev", "libx11-dev:i386"})
        EXPECT_EQ(named.count(p), 1u) << p;
}

}  // namespace
