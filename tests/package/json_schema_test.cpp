// json_schema_test.cpp - the JSON Schemas published in docs/ hold what the
// real tools print with --json, in each kind of outcome, as Debian's
// python3-jsonschema validates it; and they are strict enough to refuse an
// object that is not one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/headless_script.h"
#include "support/image.h"
#include "support/process.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int kCheckMs = 120000;

// Each line of `outputs` validated against TOOL's schema: what the
// validator says, empty when all hold.
RunResult Validate(const std::string &tool, const std::vector<std::string> &outputs, const std::string &name)
{
    const std::string file = OutputPath("json-" + name + ".txt");
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    for (const std::string &o : outputs)
        f << o;
    f.close();
    return RunProgram(DEBIAN_PYTHON3, {VALIDATE_JSON, SCHEMA_DIR, tool, file}, {});
}

// A headless screenshot of ZantBug, with the script's commands before it.
std::string Shot(const std::string &name, const std::string &before, const std::vector<std::string> &env = {})
{
    const std::string shot = OutputPath("json-" + name + ".png");
    std::vector<std::string> e = env;
    e.push_back("W32_DRIVER=headless");
    e.push_back("W32_HEADLESS_SCRIPT=" + before + PngCommand(shot));
    RunResult r = RunProgram(ZANTBUG_EXE, {}, e);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return shot;
}

// zantbug-verdict's outcomes: a pass, a fault of the whole card, a fault of
// one pixel (first_wrong), one card cut out of view (hidden), and no cards
// at all (every field but the verdict null).
TEST(JsonSchema, HoldsWhatZantbugVerdictPrints)
{
    const std::string correct = Shot("correct", "");
    Image img;
    ASSERT_TRUE(ReadPng(correct, &img));
    img.At(120, 30) = 0x123456;
    const std::string pixel = OutputPath("json-one-pixel.png");
    ASSERT_TRUE(WritePng(pixel, img));
    const Image blank(img.width, img.height, 0xFFFFFF);
    const std::string none = OutputPath("json-no-cards.png");
    ASSERT_TRUE(WritePng(none, blank));
    struct Case {
        std::string screenshot;
        int status;
        const char *shows;
    };
    const std::vector<Case> cases = {
        {correct, 0, "\"verdict\": \"pass\""},
        {Shot("counts", "", {"W32_RGBRESERVED=counts"}), 1, "\"state\": \"colour\""},
        {pixel, 1, "\"first_wrong\": ["},
        {Shot("cut", "resize 90 100; "), 2, "\"state\": \"hidden\""},
        {none, 2, "\"left\": null"},
    };
    std::vector<std::string> outputs;
    for (const Case &c : cases) {
        RunResult r = RunProgram(VERDICT_EXE, {"--json", c.screenshot}, {});
        EXPECT_EQ(r.exitCode, c.status) << c.screenshot << r.err;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
        outputs.push_back(r.out);
    }
    RunResult v = Validate("zantbug-verdict", outputs, "verdict");
    EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
}

// zantbug-check's outcomes: a pass, a fault at the first paint and at a
// resize, no window, a command that cannot start, and with --api the
// points of ZantBugTest.
TEST(JsonSchema, HoldsWhatZantbugCheckPrints)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        const char *shows;
    };
    std::vector<Case> cases = {
        {{"--xvfb", "--", ZANTBUG_EXE}, {}, 0, "\"verdict\": \"pass\""},
        {{"--xvfb", "--resize", "120x60", "--", ZANTBUG_EXE}, {"W32_RGBRESERVED=counts"}, 1, "\"name\": \"resize\""},
        {{"--xvfb", "--", "/bin/true"}, {}, 2, "\"verdict\": \"not-found\""},
        {{"--xvfb", "--", "/nonexistent/ZantBug"}, {}, 3, "\"verdict\": \"error\""},
    };
#ifdef ZANTBUGTEST_EXE
    cases.push_back({{"--api", "--", ZANTBUGTEST_EXE}, {}, 0, "\"display\": null"});
#endif
    std::vector<std::string> outputs;
    for (Case &c : cases) {
        c.args.insert(c.args.begin(), "--json");
        c.env.push_back("DISPLAY");
        RunResult r = RunProgram(CHECK_EXE, c.args, c.env, kCheckMs);
        EXPECT_EQ(r.exitCode, c.status) << c.args.back() << r.err;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
        outputs.push_back(r.out);
    }
    RunResult v = Validate("zantbug-check", outputs, "check");
    EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
}

// The schemas refuse what the tools must never print: a verdict they do not
// give, a field they do not write, a card without its state, a colour
// that is not #rrggbb, and cards beside a null scale.
TEST(JsonSchema, RefusesWhatIsNotAnOutput)
{
    RunResult real = RunProgram(VERDICT_EXE, {"--json", Shot("refused", "")}, {});
    ASSERT_EQ(real.exitCode, 0) << real.err;
    auto changed = [&](const std::string &from, const std::string &to) {
        std::string o = real.out;
        size_t at = o.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? o : o.replace(at, from.size(), to);
    };
    const std::vector<std::string> wrong = {
        changed("\"verdict\": \"pass\"", "\"verdict\": \"maybe\""),
        changed("\"verdict\": \"pass\", ", "\"verdict\": \"pass\", \"colour\": 1, "),
        changed("\"state\": \"monochrome\", ", ""),
        changed("\"ink\": \"#00ff00\"", "\"ink\": \"green\""),
        changed("\"scale\": 1.00", "\"scale\": null"),
    };
    for (size_t i = 0; i < wrong.size(); i++) {
        RunResult v = Validate("zantbug-verdict", {wrong[i]}, "refused-" + std::to_string(i));
        EXPECT_EQ(v.exitCode, 1) << wrong[i] << v.err;
        EXPECT_EQ(v.out.rfind("output 1: ", 0), 0u) << v.out;
    }
}

}  // namespace
