// memcheck_test.cpp - whole runs of ZantBug on the headless display under
// valgrind's memcheck: no invalid read or write, no use of an uninitialised
// value, no block lost at exit; the sound program, and the variants whose
// bitmap or resource file is damaged, which take the error paths.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "reliability.h"
#include "support/card_picture.h"
#include "support/image.h"

namespace {

using namespace testsupport;
using reliability::TestFile;

struct MemcheckCase {
    const char *name;
    const char *program;  // ZantBug, or a damaged variant ZantBug-<damage>
};

void PrintTo(const MemcheckCase &c, std::ostream *os) { *os << c.name; }

// Every kind of event the headless display has, and a close by Alt+F4.
constexpr const char *kSession =
    "expose 0 0 234 111; expose 50 20 100 40; resize 150 60; resize 300 200; minimize; restore; maximize; "
    "restore; key f4; key escape; key alt+f4";

class Memcheck : public ::testing::TestWithParam<MemcheckCase> {};

TEST_P(Memcheck, NoErrorsAndNoLeaks)
{
    const MemcheckCase &c = GetParam();
    std::string log = TestFile("memcheck.log"), shot = TestFile("first.png");
    std::string exe = std::string(c.program) == "ZantBug" ? std::string(ZANTBUG_EXE)
                                                          : std::string(DAMAGED_DIR) + "/" + c.program;
    unlink(shot.c_str());
    RunResult r = RunProgram(VALGRIND_EXE,
                             {"--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
                              "--errors-for-leak-kinds=definite,indirect,possible", "--track-origins=yes",
                              "--error-exitcode=99", "--log-file=" + log, exe},
                             {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=" + PngCommand(shot) + "; " + kSession,
                              "W32_GDI_REPORT=1"},
                             120000);
    std::ifstream in(log);
    std::stringstream report;
    report << in.rdbuf();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << report.str();  // 99 on any error or leak
    EXPECT_NE(report.str().find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << report.str();
    EXPECT_NE(r.err.find(reliability::NoObjectsLeft(exe)), std::string::npos) << r.err;
    // Under valgrind too, the first paint is the one the tests expect.
    if (std::string(c.program) == "ZantBug") {
        EXPECT_TRUE(ImagesEqual("memcheck_first", ExpectedClient(kClientWidth, kClientHeight), reliability::Shot(shot)));
    }
    std::printf("[ MEMCHECK ] %s: exit %d, %s\n", c.name, r.exitCode,
                report.str().find("ERROR SUMMARY: 0 errors") != std::string::npos ? "0 errors, no leaks" : "errors");
}

INSTANTIATE_TEST_SUITE_P(Reliability, Memcheck,
                         ::testing::Values(MemcheckCase{"sound", "ZantBug"},
                                           MemcheckCase{"damaged_bitmap", "ZantBug-truncated-101"},
                                           MemcheckCase{"damaged_header", "ZantBug-colours-past-the-data-102"},
                                           MemcheckCase{"damaged_resource_file", "ZantBug-res-entry-overruns"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
