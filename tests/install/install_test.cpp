// install_test.cpp - cmake --install into a scratch prefix whose path has a
// space in it, then ZantBug and zantbug-verdict run from there: the
// installed program's screenshot judged by the installed tool, for a
// correct platform and for one that counts the reserved byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/judged_screenshots.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::RunResult;

std::string Bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Executable(const fs::path &p) { return access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p); }

class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zantbug-install-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        scratch_ = templ;
        prefix_ = scratch_ / "usr local";
        RunResult r = RunProgram(CMAKE_EXE, {"--install", BUILD_DIR, "--prefix", prefix_.string()}, {}, 60000);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }

    fs::path Bin(const char *name) const { return prefix_ / INSTALL_BINDIR / name; }

    fs::path scratch_, prefix_;
};

TEST_F(Installed, HoldsWhatTheBuildMade)
{
    EXPECT_TRUE(Executable(Bin("ZantBug")));
    EXPECT_TRUE(Executable(Bin("zantbug-verdict")));
    fs::path exe = prefix_ / INSTALL_DATADIR / "zantbug" / "ZantBug.exe";
    ASSERT_TRUE(fs::exists(exe));
    EXPECT_EQ(Bytes(exe), Bytes(fs::path(BUILD_DIR) / "win32-pe" / "ZantBug.exe"));
    // The loader comes with the build's i386 part, when there is one.
    bool loaderBuilt = fs::exists(fs::path(BUILD_DIR) / "i386" / "run-exe");
    EXPECT_EQ(Executable(Bin("run-exe")), loaderBuilt);
    // A manual page for every program, compressed as Debian installs them.
    for (const fs::directory_entry &e : fs::directory_iterator(prefix_ / INSTALL_BINDIR))
        EXPECT_TRUE(fs::exists(prefix_ / INSTALL_MANDIR / "man1" / (e.path().filename().string() + ".1.gz")))
            << e.path().filename();
}

// ZantBug run from the prefix, headless, for each setting of W32_RGBRESERVED:
// the Linux program, and ZantBug.exe under the installed run-exe when the
// build made it. The installed verdict judges each screenshot.
TEST_F(Installed, ZantBugsScreenshotIsJudgedByTheInstalledVerdict)
{
    std::vector<std::vector<std::string>> programs = {{Bin("ZantBug").string()}};
    if (Executable(Bin("run-exe")))
        programs.push_back({Bin("run-exe").string(), (prefix_ / INSTALL_DATADIR / "zantbug" / "ZantBug.exe").string()});
    testsupport::ExpectScreenshotsJudged(programs, Bin("zantbug-verdict"), scratch_);
}

}  // namespace
