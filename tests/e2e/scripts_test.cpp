// scripts_test.cpp - the commands in scripts/ run from a checkout whose path
// holds blanks, quotes, ';' and '$': every expansion must stay one word.
//
// The scripts are copied with the built ZantBug into such a folder; cmake is
// replaced by a stand-in that does nothing, since the build is there already.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
// folder and says where.
TEST_F(ScriptsFromAnyPath, RunShowsTheWindowHeadless)
{
    RunResult r = Run("run.sh");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string shot = root_ + "/build/native/zantbug.png";
    EXPECT_EQ(r.out, "No X display: ZantBug ran headless and its window is in " + shot + "\n");
    Image img;
    ASSERT_TRUE(ReadPng(shot, &img)) << r.err;
    EXPECT_TRUE(ImagesEqual("run-sh-headless", ExpectedClient(234, 111), img));
}

TEST_F(ScriptsFromAnyPath, TestFindsItsCheckout)
{
    RunResult r = Run("test.sh");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
