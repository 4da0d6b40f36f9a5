// judged_screenshots.h - programs that draw ZantBug run headless, each for a
// correct platform and for one that counts the reserved byte, with every
// screenshot judged by a zantbug-verdict: how the install and package tests
// show that what they put in place works.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_script.h"
#include "support/process.h"

namespace testsupport {

// Each of `programs` (a path, then its arguments) runs headless with
// W32_RGBRESERVED unset and then set to "counts", writing its screenshot into
// `scratch`; `verdict` must call the first correct and the second a fault of
// the right card.
inline void ExpectScreenshotsJudged(const std::vector<std::vector<std::string>> &programs, const std::string &verdict,
                                    const std::filesystem::path &scratch)
{
    struct Case {
        const char *setting;
        int exit;
        const char *says;
    };
    const Case cases[] = {
        {"W32_RGBRESERVED", 0, "correct"},
        {"W32_RGBRESERVED=counts", 1, "the right card, whose white colour-table entry has reserved byte 0xFF"},
    };
    for (const std::vector<std::string> &program : programs)
        for (const Case &c : cases) {
            SCOPED_TRACE(program.back() + " " + c.setting);
            std::filesystem::path shot = scratch / "shot.png";
            std::filesystem::remove(shot);
            RunResult run = RunProgram(program[0], {program.begin() + 1, program.end()},
                                       {c.setting, "W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=" + PngCommand(shot.string())});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            RunResult judged = RunProgram(verdict, {shot.string()}, {});
            EXPECT_EQ(judged.exitCode, c.exit) << judged.out << judged.err;
            EXPECT_NE(judged.out.find(c.says), std::string::npos) << judged.out;
        }
}

}  // namespace testsupport
