// cli_test.cpp - the command-line convention every tool shares, run on the
// built tools: --help and --version on stdout with status 0, a usage error
// as one sentence naming what is wrong plus "Try 'NAME --help'." with the
// tool's usage status, and "--" ending the options.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

struct Tool {
    const char *name;
    std::string path;
    int usageStatus;
    const char *operand;  // the usage line's word for the operand
    const char *noOperand;  // the sentence when it is missing
};

std::vector<Tool> Tools()
{
    return {
        {"zantbug-verdict", VERDICT_EXE, 3, "SCREENSHOT", "no SCREENSHOT was given."},
        {"zantbug-check", CHECK_EXE, 3, "COMMAND", "no COMMAND to run was given."},
        {"run-exe", RUN_EXE, 125, "PROGRAM.exe", "no PROGRAM.exe was given."},
    };
}

std::string Try(const Tool &t) { return std::string("Try '") + t.name + " --help'.\n"; }

TEST(CommandLine, HelpAndVersionGoToStdoutWithStatus0)
{
    for (const Tool &t : Tools()) {
        SCOPED_TRACE(t.name);
        RunResult help = RunProgram(t.path, {"--help"}, {});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + t.name + " ", 0), 0u) << help.out;
        std::string usage = help.out.substr(0, help.out.find('\n'));
        EXPECT_NE(usage.find(t.operand), std::string::npos) << usage;
        // In the options' column, after a short option or none.
        for (const char *option : {"--help ", "--version "})
            EXPECT_TRUE(std::regex_search(help.out, std::regex(std::string("\n(      |  -[hV], )") + option)))
                << option << "\n" << help.out;
        // An unambiguous abbreviation, as getopt_long takes it.
        for (const char *version : {"--version", "--vers"}) {
            RunResult r = RunProgram(t.path, {version}, {});
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, std::string(t.name) + " " + ZANTBUG_VERSION + "\n");
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(CommandLine, AUsageErrorNamesWhatIsWrongAndPointsToHelp)
{
    struct Case {
        std::vector<std::string> args;
        std::string sentence;
    };
    for (const Tool &t : Tools()) {
        SCOPED_TRACE(t.name);
        std::vector<Case> cases = {
            {{"--colour", "x"}, "unknown option '--colour'."},
            {{"--colour=red", "x"}, "unknown option '--colour=red'."},
            {{"-x", "x"}, "unknown option '-x'."},
            {{"--help=all"}, "the option '--help=all' takes no value."},
            {{"--version=2", "x"}, "the option '--version=2' takes no value."},
            {{}, t.noOperand},
            {{"--"}, t.noOperand},
        };
        if (std::string(t.name) == "zantbug-verdict") {
            cases.push_back({{"x.png", "--diff"}, "the option '--diff' needs an argument."});
            cases.push_back({{"--json=yes", "x.png"}, "the option '--json=yes' takes no value."});
            cases.push_back({{"a.png", "b.png"}, "one SCREENSHOT is judged at a time, and 'b.png' is one too many."});
        }
        if (std::string(t.name) == "zantbug-check") {
            cases.push_back({{"--junit"}, "the option '--junit' needs an argument."});
            cases.push_back({{"--j", "ZantBug"}, "the option '--j' is ambiguous: it may be '--json' or '--junit'."});
            cases.push_back({{"--j=x", "ZantBug"}, "the option '--j=x' is ambiguous: it may be '--json' or '--junit'."});
            cases.push_back({{"--xvfb=yes", "ZantBug"}, "the option '--xvfb=yes' takes no value."});
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.sentence);
            RunResult r = RunProgram(t.path, c.args, {});
            EXPECT_EQ(r.exitCode, t.usageStatus);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string(t.name) + ": " + c.sentence + "\n" + Try(t));
        }
    }
}

// After "--" an argument that looks like an option is the operand: the
// verdict tries to read it as a screenshot, run-exe as a program.
TEST(CommandLine, DoubleDashEndsTheOptions)
{
    RunResult v = RunProgram(VERDICT_EXE, {"--json", "--", "--help"}, {});
    EXPECT_EQ(v.exitCode, 3);
    EXPECT_EQ(v.out, "");
    EXPECT_EQ(v.err, "zantbug-verdict: the image --help cannot be opened (No such file or directory).\n");
    RunResult r = RunProgram(RUN_EXE, {"--", "--version"}, {});
    EXPECT_EQ(r.exitCode, 126);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "run-exe: \"--version\" cannot run here: it cannot be opened (No such file or directory).\n");
}

// The options end at the program's path: what follows is the program's own
// command line, options of run-exe's or not, as GetCommandLineA shows it.
TEST(CommandLine, RunExeLeavesWhatFollowsTheProgramToIt)
{
    RunResult r = RunProgram(RUN_EXE, {ZANTBUG_PE_EXE, "--version", "-x", "--", "--help"},
                             {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=close", "W32_TRACE=-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The trace writes the line as a C string.
    std::string line = "GetCommandLineA() = \"";
    for (char c : testsupport::ProgramOnCommandLine(ZANTBUG_PE_EXE) + " --version -x -- --help")
        line += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    line += "\"\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
}

// The Debian package for amd64 ships run-exe to systems without the i386
// architecture: it must need no shared library and no dynamic loader.
TEST(CommandLine, RunExeIsStatic)
{
    RunResult r = RunProgram(READELF, {"-W", "--file-header", "--program-headers", "--dynamic", RUN_EXE}, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("INTERP"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(NEEDED)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Intel 80386"), std::string::npos) << r.out;
}

}  // namespace
