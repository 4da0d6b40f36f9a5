// man_test.cpp - the manual pages as built: groff finds nothing to warn
// about in any, each tool's page has every option its --help prints, and
// the pages of ZantBug and run-exe name every variable the layer reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::RunResult;

struct Tool {
    const char *name;
    std::string path;
};

std::vector<Tool> ToolsWithOptions()
{
    return {{"zantbug-verdict", VERDICT_EXE}, {"zantbug-check", CHECK_EXE}, {"run-exe", RUN_EXE}};
}

std::string Page(const std::string &name) { return std::string(MAN_DIR) + "/" + name + ".1"; }

// The page as man shows it, in plain ASCII: no bold or underline by
// overstriking, lines long enough that no option is hyphenated.
std::string Rendered(const std::string &name)
{
    RunResult r = RunProgram(GROFF, {"-man", "-Tascii", "-P-c", "-P-b", "-P-u", "-rLL=200n", Page(name)}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The text of one section: from its heading to the next one.
std::string Section(const std::string &page, const std::string &heading)
{
    size_t begin = page.find("\n" + heading + "\n");
    if (begin == std::string::npos)
        return "";
    begin += heading.size() + 2;
    std::smatch m;
    std::string rest = page.substr(begin);
    if (std::regex_search(rest, m, std::regex("\n[A-Z][A-Z ]*\n")))
        rest = rest.substr(0, size_t(m.position(0)) + 1);
    return rest;
}

// A tag of a .TP list: the word at the start of an indented line, or
// after the short option it goes with ("-q, --quiet").
bool HasTag(const std::string &section, const std::string &word)
{
    return std::regex_search(section, std::regex("(^|\n) {7}(-[a-zA-Z], )?" + word + "( |,|\n)"));
}

std::string Read(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ManPages, GroffHasNothingToWarnAbout)
{
    for (const char *name : {"ZantBug", "ZantBugTest", "zantbug-verdict", "zantbug-check", "run-exe"}) {
        SCOPED_TRACE(name);
        RunResult r = RunProgram(GROFF, {"-ww", "-z", "-man", Page(name)}, {});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        std::string page = Rendered(name);
        for (const char *heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
            EXPECT_NE(Section(page, heading), "") << heading;
        EXPECT_NE(page.find(std::string("ZantBug ") + ZANTBUG_VERSION), std::string::npos) << "the version";
    }
}

// Every page's examples, as man shows them at 80 columns, fit: an example
// line that runs over is cut or wrapped on a terminal, and no longer runs.
TEST(ManPages, ExamplesFitEightyColumns)
{
    for (const fs::directory_entry &e : fs::directory_iterator(MAN_DIR)) {
        if (e.path().extension() != ".1")
            continue;
        SCOPED_TRACE(e.path().filename().string());
        RunResult r = RunProgram(GROFF, {"-man", "-Tutf8", "-P-c", "-P-b", "-P-u", "-rLL=80n", e.path().string()}, {});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string examples = Section(r.out, "EXAMPLES");
        EXPECT_NE(examples, "");
        std::istringstream lines(examples);
        for (std::string l; std::getline(lines, l);) {
            size_t columns = 0;
            for (unsigned char c : l)
                columns += (c & 0xC0) != 0x80;  // a character, not a byte
            EXPECT_LE(columns, 80u) << l;
        }
    }
}

TEST(ManPages, EveryOptionOfTheHelpIsInThePage)
{
    for (const Tool &t : ToolsWithOptions()) {
        SCOPED_TRACE(t.name);
        RunResult help = RunProgram(t.path, {"--help"}, {});
        ASSERT_EQ(help.exitCode, 0);
        std::set<std::string> options;
        std::regex line("\n +(-[a-zA-Z0-9], )?(-[-a-zA-Z0-9]+)");
        for (std::sregex_iterator i(help.out.begin(), help.out.end(), line), end; i != end; ++i) {
            if ((*i)[1].matched)
                options.insert((*i)[1].str().substr(0, 2));
            options.insert((*i)[2]);
        }
        EXPECT_TRUE(options.count("--help") && options.count("--version")) << help.out;
        std::string section = Section(Rendered(t.name), "OPTIONS");
        for (const std::string &option : options)
            EXPECT_TRUE(HasTag(section, option)) << option << " is not in the OPTIONS of " << t.name << "(1):\n"
                                                 << section;
    }
}

// Every variable read anywhere in the layer's sources, by getenv or as a
// switch, is in the ENVIRONMENT of both pages.
TEST(ManPages, EveryVariableTheLayerReadsIsInTheEnvironment)
{
    std::set<std::string> names;
    std::regex read("(getenv|EnvSwitch)\\(\"([A-Z0-9_]+)\"\\)");
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(LAYER_SOURCE_DIR)) {
        std::string ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::string text = Read(e.path());
        for (std::sregex_iterator i(text.begin(), text.end(), read), end; i != end; ++i)
            names.insert((*i)[2]);
    }
    EXPECT_TRUE(names.count("W32_DRIVER") && names.count("W32_TRACE")) << "the sources were not read";
    for (const char *page : {"ZantBug", "run-exe"}) {
        std::string section = Section(Rendered(page), "ENVIRONMENT");
        for (const std::string &name : names)
            EXPECT_TRUE(HasTag(section, name)) << name << " is not in the ENVIRONMENT of " << page << "(1)";
    }
}

}  // namespace
