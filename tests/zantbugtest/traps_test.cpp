// traps_test.cpp - each trap of the API that ZantBugTest steps around,
// shown: the program built with that one remedy left out, run through the
// real layer, goes wrong in the way the trap says, and the program as it is
// does not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

// The names of the points a run reported not ok.
std::vector<std::string> Failed(const std::string &tap)
{
    std::istringstream in(tap);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("not ok ", 0) == 0 && line.find(" - ") != std::string::npos)
            out.push_back(line.substr(line.find(" - ") + 3));
    return out;
}

bool HasFailed(const RunResult &r, const std::string &point)
{
    for (const std::string &name : Failed(r.out))
        if (name == point)
            return true;
    return false;
}

struct Trap {
    const char *name;
    const char *without;   // the program built without the remedy
    bool closeStdout;      // run with standard output closed
    bool trace;            // with W32_TRACE on standard error
    // Whether the trap shows in a run, and what the test expected of it.
    bool (*shows)(const RunResult &);
    const char *what;
};

const Trap kTraps[] = {
    // GetDIBits refuses a bitmap that is selected into a DC; the card is put
    // back out of the source DC as soon as LoadBitmapA's result is tried.
    {"Deselect", WITHOUT_DESELECT, false, false,
     [](const RunResult &r) { return HasFailed(r, "query 102") && HasFailed(r, "bits 102"); },
     "query 102 and bits 102 fail"},
    // A packed DIB's rows are DWORD-aligned (12 bytes for 71 pixels), not
    // byte-aligned (9): read with the wrong stride, the card is not the card.
    {"DwordRows", WITHOUT_DWORD_ROWS, false, false, [](const RunResult &r) { return HasFailed(r, "draw 101"); },
     "draw 101 fails"},
    // A DIB section of positive height is stored bottom row first.
    {"BottomUp", WITHOUT_BOTTOM_UP, false, false, [](const RunResult &r) { return HasFailed(r, "draw 101"); },
     "draw 101 fails"},
    // A 32-bit DIB pixel is 0x00RRGGBB; RGB(255, 0, 0) is 0x000000FF.
    {"PixelOrder", WITHOUT_PIXEL_ORDER, false, false, [](const RunResult &r) { return HasFailed(r, "draw 101"); },
     "draw 101 fails"},
    // BitBlt may wait in GDI's batch until GdiFlush.
    {"GdiFlush", WITHOUT_GDIFLUSH, false, false, [](const RunResult &r) { return HasFailed(r, "draw 101"); },
     "draw 101 fails"},
    // WriteFile without a count pointer fails (Windows 7 and 95 fault): the
    // harness sees no TAP at all.
    {"WrittenCount", WITHOUT_WRITTEN_COUNT, false, false,
     [](const RunResult &r) { return r.out.find("TAP version 13") == std::string::npos; }, "no TAP reaches stdout"},
    // GetStdHandle gives NULL when there is no standard output; taking only
    // INVALID_HANDLE_VALUE for "none", the program writes to NULL.
    {"NullHandle", WITHOUT_NULL_HANDLE, true, true,
     [](const RunResult &r) { return r.err.find("WriteFile(NULL") != std::string::npos; },
     "WriteFile is called on NULL"},
    // A return from the entry point is ExitThread on Windows, which the
    // layer says.
    {"ExitProcess", WITHOUT_EXITPROCESS, false, false,
     [](const RunResult &r) { return r.err.find("returned 0 from its entry point") != std::string::npos; },
     "the return from the entry point is said"},
};

RunResult RunTrap(const Trap &t, const std::string &program)
{
    std::vector<std::string> env = {"W32_DRIVER=headless", "W32_RGBRESERVED", t.trace ? "W32_TRACE=-" : "W32_TRACE"};
    if (t.closeStdout)
        return RunProgram("/bin/sh", {"-c", "exec \"$0\" >&-", program}, env, 60000);
    return RunProgram(program, {}, env, 60000);
}

class Traps : public ::testing::TestWithParam<Trap> {};

TEST_P(Traps, ShowWithoutTheirRemedyAndNotWithIt)
{
    const Trap &t = GetParam();
    RunResult with = RunTrap(t, ZANTBUGTEST);
    RunResult without = RunTrap(t, t.without);
    ASSERT_FALSE(with.timedOut || without.timedOut);
    EXPECT_FALSE(t.shows(with)) << "ZantBugTest itself: " << t.what << "\n" << with.out << with.err.substr(0, 2000);
    EXPECT_TRUE(t.shows(without)) << t.without << ": expected " << t.what << "\n"
                                  << without.out << without.err.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(ZantBugTest, Traps, ::testing::ValuesIn(kTraps),
                         [](const ::testing::TestParamInfo<Trap> &i) { return std::string(i.param.name); });

}  // namespace
