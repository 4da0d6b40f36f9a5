// scripts_test.cpp - the commands in scripts/ run from a checkout whose path
// holds blanks, quotes, ';' and '$': every expansion must stay one word.
//
// The scripts are copied with the built ZantBug into such a folder; cmake is
// replaced by a stand-in that does nothing, since the build is there already.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "support/card_picture.h"
#include "support/image.h"
#include "support/process.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class ScriptsFromAnyPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test its own: ctest runs them side by side.
        root_ = OutputPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                           " a checkout; with \"blanks\", $HOME and 'quotes'");
        fs::remove_all(root_);
        fs::create_directories(root_ + "/build/native");
        fs::create_directories(root_ + "/stub");
        fs::copy(SCRIPTS_DIR, root_ + "/scripts");
        fs::copy_file(ZANTBUG_EXE, root_ + "/build/native/ZantBug");
#ifdef VERDICT_EXE
        fs::copy_file(VERDICT_EXE, root_ + "/build/native/zantbug-verdict");
#endif
        std::ofstream(root_ + "/stub/cmake") << "#!/bin/sh\nexit 0\n";
        chmod((root_ + "/stub/cmake").c_str(), 0755);
    }

    RunResult Run(const char *script)
    {
        const char *path = std::getenv("PATH");
        return RunProgram("/bin/sh", {root_ + "/scripts/" + script},
                          {"PATH=" + root_ + "/stub:" + (path ? path : "/usr/bin:/bin"), "DISPLAY", "W32_DRIVER",
                           "W32_SHOW", "W32_HEADLESS_SCRIPT"},
                          30000);
    }

    std::string root_;
};

// With no display, run.sh writes the screenshot into the checkout's build
// folder, says where, and ends with zantbug-verdict's judgement of it.
TEST_F(ScriptsFromAnyPath, RunShowsTheWindowHeadless)
{
#ifndef VERDICT_EXE
    GTEST_SKIP() << "run.sh judges its screenshot with zantbug-verdict, which this build leaves out";
#endif
    RunResult r = Run("run.sh");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string shot = root_ + "/build/native/zantbug.png";
    std::string said = "No X display: ZantBug ran headless and its window is in " + shot + "\n" +
                       "zantbug-verdict " + shot + ":\n";
    EXPECT_EQ(r.out.substr(0, said.size()), said);
    EXPECT_NE(r.out.find("Both cards are drawn alike as monochrome bitmaps"), std::string::npos) << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(shot, &img)) << r.err;
    EXPECT_TRUE(ImagesEqual("run-sh-headless", ExpectedClient(kClientWidth, kClientHeight), img));
}

TEST_F(ScriptsFromAnyPath, TestFindsItsCheckout)
{
    RunResult r = Run("test.sh");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// ---- setup-debian.sh for a user who cannot install ---------------------------------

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

// Not root, and sudo missing or refusing: one sentence on what is missing
// and why it cannot be installed, the command for root, and status 1.
// Tests run as root here, so the script runs as nobody; PATH holds only what
// it needs, and sudo as the case says. Nobody may be unable to enter the
// checkout (a clone in /root, mode 0700, on a fresh machine), so the script
// and that PATH are copied into a folder of their own under /tmp, which
// anyone can enter.
TEST_P(SetupWithoutRoot, SaysWhatIsMissingAndPrintsTheCommandForRoot)
{
    const NoRootCase &c = GetParam();
    std::string dir = std::string("/tmp/zantbug-setup-without-root-") + c.name + "-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << std::strerror(errno);
    struct RemoveDir {
        std::string path;
        ~RemoveDir()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } remove{dir};
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << std::strerror(errno);
    std::string bin = dir + "/bin";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms(0755));
    for (const char *tool : {"dpkg-query", "grep", "id"}) {
        std::string found;
        for (const char *dir : {"/usr/bin/", "/bin/", "/usr/sbin/"})
            if (found.empty() && access((std::string(dir) + tool).c_str(), X_OK) == 0)
                found = std::string(dir) + tool;
        ASSERT_FALSE(found.empty()) << tool;
        fs::create_symlink(found, bin + "/" + tool);
    }
    if (c.sudo) {
        std::ofstream(bin + "/sudo") << c.sudo;
        chmod((bin + "/sudo").c_str(), 0755);
    }
    std::string script = dir + "/setup-debian.sh";
    fs::copy_file(std::string(SCRIPTS_DIR) + "/setup-debian.sh", script);
    fs::permissions(script, fs::perms(0644));
    std::vector<std::string> args = {"/bin/sh", script};
    if (geteuid() == 0)
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    RunResult r = RunProgram(geteuid() == 0 ? "/usr/bin/setpriv" : "/bin/sh",
                             geteuid() == 0 ? args : std::vector<std::string>{script},
                             {"PATH=" + bin, "ZANTBUG_PACKAGES=dash zantbug-no-such-package"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("setup-debian.sh: ZantBug needs these packages, which are missing: "
                                 "zantbug-no-such-package; installing them needs root, and ") +
                         c.why +
                         ", so run this as root:\n"
                         "    apt-get update && apt-get install -y --no-install-recommends zantbug-no-such-package\n");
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

}  // namespace
