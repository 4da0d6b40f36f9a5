// deb_test.cpp - the Debian package, built by cpack from this build and
// unpacked into a scratch folder with dpkg-deb -x (never installed on this
// machine): what it holds, what it depends on, what lintian says, and the
// unpacked programs run from where they were unpacked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/judged_screenshots.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::Gunzipped;
using testsupport::RunResult;

const int kMinutes = 60000;

std::string Bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Executable(const fs::path &p) { return fs::is_regular_file(p) && access(p.c_str(), X_OK) == 0; }

// The package_build test, which the tests here need (a CTest fixture),
// built it into DEB_DIR; each test process unpacks it once.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        deb_ = fs::path(DEB_DIR) / (std::string("zantbug_") + ZANTBUG_VERSION + "_amd64.deb");
        ASSERT_TRUE(fs::is_regular_file(deb_)) << deb_ << " was not built";
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zantbug-deb-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        scratch_ = templ;
        root_ = scratch_ / "root";
        RunResult x = RunProgram(DPKG_DEB, {"-x", deb_.string(), root_.string()}, {}, kMinutes);
        ASSERT_EQ(x.exitCode, 0) << x.err;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    void SetUp() override
    {
        if (!fs::is_directory(root_))
            GTEST_FAIL() << "the package was not unpacked";
    }

    static std::string Field(const char *name)
    {
        RunResult r = RunProgram(DPKG_DEB, {"--field", deb_.string(), name}, {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
    }
    static fs::path Usr(const std::string &path) { return root_ / "usr" / path; }

    static fs::path scratch_, deb_, root_;
};

fs::path Package::scratch_, Package::deb_, Package::root_;

TEST_F(Package, HoldsTheProgramsTheirPagesAndTheDocuments)
{
    EXPECT_EQ(Field("Package"), "zantbug");
    EXPECT_EQ(Field("Version"), ZANTBUG_VERSION);
    EXPECT_EQ(Field("Architecture"), "amd64");

    std::vector<std::string> programs;
    for (const fs::directory_entry &e : fs::directory_iterator(Usr("bin")))
        programs.push_back(e.path().filename());
    std::sort(programs.begin(), programs.end());
    EXPECT_EQ(programs, (std::vector<std::string>{"ZantBug", "run-exe", "zantbug-check", "zantbug-verdict"}));
    for (const std::string &p : programs) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(Executable(Usr("bin/" + p)));
        EXPECT_TRUE(fs::is_regular_file(Usr("share/man/man1/" + p + ".1.gz")));
    }
    for (const char *exe : {"ZantBug.exe", "ZantBugTest.exe"})
        EXPECT_EQ(Bytes(Usr(std::string("share/zantbug/") + exe)), Bytes(fs::path(BUILD_DIR) / "win32-pe" / exe))
            << exe;
    EXPECT_TRUE(fs::is_regular_file(Usr("share/man/man1/ZantBugTest.1.gz")));
    EXPECT_TRUE(fs::is_regular_file(Usr("share/doc/zantbug/README.gz")));
    for (const char *tool : {"zantbug-check", "zantbug-verdict"})
        EXPECT_TRUE(fs::is_regular_file(Usr(std::string("share/bash-completion/completions/") + tool))) << tool;
    EXPECT_TRUE(fs::is_regular_file(Usr("share/doc/zantbug/copyright")));
    EXPECT_TRUE(fs::is_regular_file(Usr("share/doc/zantbug/changelog.gz")));
    // The changelog's latest entry is this version: a new version needs one.
    std::string changelog = Bytes(fs::path(SOURCE_DIR) / "packaging" / "changelog");
    EXPECT_EQ(changelog.rfind(std::string("zantbug (") + ZANTBUG_VERSION + ") ", 0), 0u) << changelog.substr(0, 80);
}

// The README and the manual pages are true of the installed package: every
// path they name under /usr is in it (the README of the source tree named
// ./build/native and pictures the package does not hold), and what names
// no file of it (./scripts, docs/) is not there.
TEST_F(Package, ItsDocumentsNameWhatItHolds)
{
    std::vector<fs::path> documents = {Usr("share/doc/zantbug/README.gz")};
    for (const fs::directory_entry &e : fs::directory_iterator(Usr("share/man/man1")))
        documents.push_back(e.path());
    for (const fs::path &d : documents) {
        SCOPED_TRACE(d.filename().string());
        const std::string text = Gunzipped(d);
        if (d.filename() != "README.gz") {
            EXPECT_NE(text.find("/usr/share/doc/zantbug/README.gz"), std::string::npos) << "the page points to the README";
        }
        std::regex named("/usr/[-A-Za-z0-9_./]*[A-Za-z0-9]");
        for (std::sregex_iterator i(text.begin(), text.end(), named), end; i != end; ++i)
            EXPECT_TRUE(fs::exists(root_ / i->str().substr(1))) << i->str() << " is not in the package";
        for (const char *tree : {"./build", "./scripts", "docs/", ".png)"})
            EXPECT_EQ(text.find(tree), std::string::npos) << tree;
    }
}

// Computed from the programs' libraries, and nothing of i386: the package
// must install on an amd64 system without that architecture.
TEST_F(Package, DependsOnTheLibrariesOfAmd64Only)
{
    std::string depends = Field("Depends");
    for (const char *library : {"libc6", "libx11-6", "libpng16-16", "libjpeg62-turbo", "liblcms2-"})
        EXPECT_TRUE(std::regex_search(depends, std::regex(std::string("(^|, )") + library + "[0-9]*( |,|$)")))
            << library << " in " << depends;
    EXPECT_EQ(depends.find("i386"), std::string::npos) << depends;
    // Each once (one named by hand beside the computed ones came twice).
    std::set<std::string> seen;
    std::regex name("(^|, )([a-z0-9][-a-z0-9+.]*)");
    for (std::sregex_iterator i(depends.begin(), depends.end(), name), end; i != end; ++i)
        EXPECT_TRUE(seen.insert((*i)[2]).second) << (*i)[2] << " twice in " << depends;
}

// No error, and no warning but the one the design brings: run-exe is a
// static PIE, which has a dynamic section (for its own relocations) and no
// NEEDED entry, and so looks to lintian like a library lacking its own.
TEST_F(Package, LintianFindsNoErrorAndOnlyTheExpectedWarning)
{
    RunResult r = RunProgram(LINTIAN, {"--pedantic", deb_.string()}, {}, 5 * kMinutes);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("(^|\n)E: "))) << r.out;
    std::regex warning("(^|\n)W: zantbug: ([^\n]*)");
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), warning), end; i != end; ++i)
        EXPECT_EQ((*i)[2], "shared-library-lacks-prerequisites [usr/bin/run-exe]");
}

// The unpacked programs, run from the scratch folder: ZantBug headless and
// run-exe on the unpacked ZantBug.exe, each for a correct platform and for
// one that counts the reserved byte, judged by the unpacked verdict; and
// run-exe on the unpacked ZantBugTest.exe.
TEST_F(Package, TheUnpackedProgramsRun)
{
    for (const char *name : {"zantbug-verdict", "zantbug-check", "run-exe"}) {
        RunResult r = RunProgram(Usr(std::string("bin/") + name), {"--version"}, {});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, std::string(name) + " " + ZANTBUG_VERSION + "\n");
    }
    const std::vector<std::vector<std::string>> programs = {
        {Usr("bin/ZantBug")},
        {Usr("bin/run-exe"), Usr("share/zantbug/ZantBug.exe")},
    };
    testsupport::ExpectScreenshotsJudged(programs, Usr("bin/zantbug-verdict"), scratch_);

    // The unpacked run-exe runs the unpacked ZantBugTest.exe: every check
    // passes here, and 14 fail on a platform that counts the reserved byte.
    for (const char *rule : {"ignored", "counts"}) {
        RunResult r = RunProgram(Usr("bin/run-exe"), {Usr("share/zantbug/ZantBugTest.exe")},
                                 {"W32_DRIVER=headless", std::string("W32_RGBRESERVED=") + rule});
        EXPECT_EQ(r.exitCode, std::string(rule) == "counts" ? 14 : 0) << rule << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.rfind("TAP version 13\n1..27\n", 0), 0u) << r.out;
    }
}

}  // namespace
