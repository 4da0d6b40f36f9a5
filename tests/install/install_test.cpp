// install_test.cpp - cmake --install into a scratch prefix whose path has a
// space in it, then ZantBug and zantbug-verdict run from there: the
// installed program's screenshot judged by the installed tool, for a
// correct platform and for one that counts the reserved byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/judged_screenshots.h"
#include "support/process.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::Gunzipped;
using testsupport::RunResult;
using testsupport::Lines;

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
    EXPECT_EQ(Bytes(prefix_ / INSTALL_DATADIR / "zantbug" / "ZantBugTest.exe"),
              Bytes(fs::path(BUILD_DIR) / "win32-pe" / "ZantBugTest.exe"));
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

// The installed manual pages and README name the paths of this prefix,
// whose path holds a blank, never those of /usr: the Windows executable
// and the README where they were installed. run-exe(1)'s first example,
// as man shows it, runs as printed, the prefix quoted as one word.
TEST_F(Installed, PagesAndReadmeNameThePathsOfThePrefix)
{
    const std::string share = (prefix_ / INSTALL_DATADIR).string();
    const fs::path man1 = prefix_ / INSTALL_MANDIR / "man1";
    struct Document {
        fs::path path;
        std::vector<std::string> names;
    };
    const std::string exe = share + "/zantbug/ZantBug.exe", readme = share + "/doc/zantbug/README.gz";
    ASSERT_TRUE(fs::exists(exe));
    ASSERT_TRUE(fs::exists(readme));
    for (const Document &d : std::vector<Document>{{man1 / "ZantBug.1.gz", {exe, readme}},
                                                   {man1 / "run-exe.1.gz", {exe, readme}},
                                                   {man1 / "zantbug-check.1.gz", {readme}},
                                                   {man1 / "zantbug-verdict.1.gz", {readme}},
                                                   {readme, {exe}}}) {
        SCOPED_TRACE(d.path.filename().string());
        const std::string text = Gunzipped(d.path);
        EXPECT_EQ(text.find("/usr/share"), std::string::npos);
        EXPECT_EQ(text.find("/usr/local/share"), std::string::npos);
        for (const std::string &name : d.names)
            EXPECT_NE(text.find(name), std::string::npos) << name;
    }

    const fs::path page = scratch_ / "run-exe.1";
    std::ofstream(page) << Gunzipped(man1 / "run-exe.1.gz");
    RunResult shown = RunProgram(GROFF, {"-man", "-Tascii", "-P-c", "-P-b", "-P-u", "-rLL=80n", page.string()}, {});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shown.out, m, std::regex(R"(\n +(run-exe [^\n]*ZantBug\.exe)\n)"))) << shown.out;
    SCOPED_TRACE(m[1].str());
    RunResult ran = RunProgram("/bin/sh", {"-c", m[1].str()},
                               {"PATH=" + (prefix_ / INSTALL_BINDIR).string() + ":/usr/bin:/bin",
                                "W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=close"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
}

// run-exe(1)'s comparison of traces, run as the page gives it: the calls
// are the same, and the six lines that differ are the ones the page names,
// structure sizes of x86-64 against i386 and each program's command line.
TEST_F(Installed, TheTracesOfRunExeAndZantBugDifferWhereItsPageSays)
{
    if (!Executable(Bin("run-exe")))
        GTEST_SKIP() << "this build has no i386 part";
    const std::vector<std::string> env = {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=resize 300 200; close"};
    auto trace = [&](const std::vector<std::string> &program, const char *name) {
        fs::path file = scratch_ / name;
        std::vector<std::string> e = env;
        e.push_back("W32_TRACE=" + file.string());
        RunResult r = RunProgram(program[0], {program.begin() + 1, program.end()}, e);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Lines(Bytes(file));
    };
    const std::vector<std::string> exe =
        trace({Bin("run-exe").string(), (prefix_ / INSTALL_DATADIR / "zantbug" / "ZantBug.exe").string()}, "exe.txt");
    const std::vector<std::string> elf = trace({Bin("ZantBug").string()}, "elf.txt");
    ASSERT_EQ(elf.size(), exe.size());
    const std::regex said(R"(GetStartupInfoA\(out\); out = \{cb=(104|68), .*|GetCommandLineA\(\) = .*|)"
                          R"( *GetObjectA\(hbm[12], (32|24), out\) = (32|24); .*)");
    int differ = 0;
    for (size_t i = 0; i < elf.size(); i++) {
        if (elf[i] == exe[i])
            continue;
        differ++;
        EXPECT_TRUE(std::regex_match(elf[i], said)) << elf[i];
        EXPECT_TRUE(std::regex_match(exe[i], said)) << exe[i];
    }
    EXPECT_EQ(differ, 6);
    const std::string page = Gunzipped(prefix_ / INSTALL_MANDIR / "man1" / "run-exe.1.gz");
    EXPECT_NE(page.find("six lines differ"), std::string::npos);
}

// Debian's bash-completion finds the installed completions as it finds a
// package's (through XDG_DATA_DIRS, here the scratch prefix's share/), and
// they offer what the tools take: the options their --help names, an
// abbreviation's candidates, PNG and JPEG screenshots, and after "--" the
// commands on PATH.
TEST_F(Installed, BashCompletionOffersWhatTheToolsTake)
{
    const fs::path folder = scratch_ / "a folder";
    fs::create_directories(folder);
    for (const char *file : {"shot.png", "shot.txt", "photo.JPG"})
        std::ofstream(folder / file) << "x";
    struct Case {
        std::string line;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {"zantbug-check --j", {"--json", "--junit"}},
        {"zantbug-check --bis", {"--bisect"}},
        {"zantbug-check -- ZantBu", {"ZantBug"}},
        {"zantbug-check --junit report.xml --xvfb -- ZantBu", {"ZantBug"}},
        {"zantbug-verdict --q", {"--quiet"}},
        {"zantbug-verdict ", {"photo.JPG", "shot.png"}},
        {"zantbug-verdict --diff s", {"shot.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        RunResult r = RunProgram(COMPLETE_SH, {(prefix_ / INSTALL_BINDIR).string(), (prefix_ / INSTALL_DATADIR).string(),
                                               folder.string(), c.line},
                                 {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> offered = Lines(r.out);
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, c.offered) << r.out;
    }
}

}  // namespace
