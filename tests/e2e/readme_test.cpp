// readme_test.cpp - the README's commands, run as a newcomer runs them: read
// from the README itself, on a fresh copy of the tree in a folder whose path
// holds blanks, with no X display, top to bottom.
//
// A command is a line of a code block that runs something of the tree
// (`./scripts/run.sh`, `VAR=... ./build/native/ZantBug`), the README's
// install line, or a line marked `# installed`, which runs the installed
// programs from PATH. Each must end with status 0. A code block of output
// (lines that are no command, after prose that ends with a colon) shows
// lines of what the command before it printed, cut at "...". The test
// command builds and runs every test there, this one left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/image.h"
#include "support/process.h"
#include "tree_copy.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr const char *kNested = "ZANTBUG_README_TEST_RUNNING";
constexpr int kTestCommandMs = 90 * 60 * 1000;  // every test, built from nothing
constexpr int kCommandMs = 30 * 60 * 1000;

struct Command {
    std::string line;                // as the shell gets it, continuations joined
    bool installed = false;          // marked `# installed`
    std::vector<std::string> shown;  // the output the README shows after it
};

// The order a fresh clone allows: what run.sh builds first, then the test
// command, then what only the test command builds (run-exe and the
// Windows executable), then the install and what runs installed.
int Phase(const Command &c)
{
    if (c.installed)
        return 4;
    if (c.line.rfind("cmake --install", 0) == 0)
        return 3;
    if (c.line.find("/i386/") != std::string::npos || c.line.find("/win32-pe/") != std::string::npos)
        return 2;
    return c.line == "./scripts/test.sh" ? 1 : 0;
}

// The commands of the README's code blocks, up to its section on the
// Windows executable (which needs an X display), each once.
std::vector<Command> ReadmeCommands(const std::string &readme)
{
    static const std::regex comment(R"(^(.*?)\s{2,}# (.*)$)");
    static const std::regex runsTree(R"(^(?:[A-Z0-9_]+=(?:"[^"]*"|\S*)\s+)*\./\S)");
    static const std::regex command(R"(^(?:[A-Z0-9_]+=(?:"[^"]*"|\S*)\s+)*(?:\./|(?:git|cmake|sudo|import|ZantBug|)"
                                    R"(zantbug-check|zantbug-verdict|run-exe)(?:\s|$)))");
    std::vector<Command> commands;
    std::istringstream in(readme);
    std::string line, joined, prose;
    bool inBlock = false, blockRan = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ZantBug.exe", 0) == 0)
            break;
        if (line.rfind("    ", 0) != 0) {
            inBlock = false;
            if (!line.empty())
                prose = line;
            continue;
        }
        if (!inBlock)
            blockRan = false;
        inBlock = true;
        joined += line.substr(4);
        if (!joined.empty() && joined.back() == '\\') {
            joined.pop_back();
            continue;
        }
        Command c;
        c.line = joined;
        joined.clear();
        std::smatch m;
        std::string note;
        if (std::regex_match(c.line, m, comment)) {
            note = m[2];
            c.line = m[1];
        }
        c.line.erase(std::unique(c.line.begin(), c.line.end(),
                                 [](char a, char b) { return a == ' ' && b == ' '; }),
                     c.line.end());
        c.installed = note == "installed";
        if (c.installed || std::regex_search(c.line, runsTree) || c.line.rfind("cmake --install", 0) == 0) {
            blockRan = true;
            if (std::none_of(commands.begin(), commands.end(), [&](const Command &o) { return o.line == c.line; }))
                commands.push_back(c);
        } else if (!blockRan && !prose.empty() && prose.back() == ':' && !commands.empty() &&
                   !std::regex_search(c.line, command)) {
            // A block of output, introduced as such, after a command.
            commands.back().shown.push_back(c.line.substr(0, c.line.find("...")));
        }
    }
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command &a, const Command &b) { return Phase(a) < Phase(b); });
    return commands;
}

// The README's first screen, its verdicts' examples, installed and not, and
// the test command: each ends with status 0 on a fresh copy of the tree, and
// prints what the README shows of its output.
TEST(Readme, EveryCommandWorksOnAFreshCopyOfTheTree)
{
    const std::string readme = ReadAll(fs::path(SOURCE_DIR) / "README.md");
    const std::vector<Command> commands = ReadmeCommands(readme);
    for (const Command &c : commands)
    {
        std::printf("%s%s\n", c.installed ? "installed: " : "", c.line.c_str());
        for (const std::string &s : c.shown)
            std::printf("    shows: %s\n", s.c_str());
    }
    if (std::getenv(kNested))
        GTEST_SKIP() << "the README's test command is what runs this test now";
    for (const char *expected : {"./scripts/run.sh", "./scripts/test.sh"}) {
        ASSERT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const Command &c) { return c.line == expected; }))
            << expected << " is not among the README's commands";
    }

    const fs::path root = fs::path(OutputPath("a fresh clone, in a folder with blanks")) / "zantbug";
    fs::remove_all(root);
    Mirror(SOURCE_DIR, root, TEST_OUTPUT_DIR);
    const fs::path home = root.parent_path() / "home";
    fs::remove_all(home);
    fs::create_directories(home);

    for (const Command &c : commands) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> env = {"DISPLAY", "W32_DRIVER", "W32_SHOW", "W32_HEADLESS_SCRIPT", "W32_RGBRESERVED",
                                        "W32_TRACE", "HOME=" + home.string(), std::string(kNested) + "=1"};
        if (c.installed)
            env.push_back("PATH=" + (home / ".local/bin").string() + ":" + std::getenv("PATH"));
        RunResult r = RunProgram("/bin/sh", {"-c", "cd " + ShellWord(root.string()) + " && " + c.line}, env,
                                 c.line == "./scripts/test.sh" ? kTestCommandMs : kCommandMs);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << LastLines(r.out, 40) << LastLines(r.err, 40);
        for (const std::string &shown : c.shown) {
            std::istringstream said(r.out);
            bool found = false;
            for (std::string l; !found && std::getline(said, l);)
                found = l.rfind(shown, 0) == 0;
            EXPECT_TRUE(found) << "the README shows \"" << shown << "\"; the command printed:\n" << r.out;
        }
        if (c.line == "./scripts/test.sh") {
            EXPECT_NE(r.out.find("100% tests passed"), std::string::npos) << LastLines(r.out, 40);
        }
    }
}

}  // namespace
