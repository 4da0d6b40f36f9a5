// headless_test.cpp - ZantBug itself, driven by a headless session script,
// against the picture the tests build from the card's glyph tables. Every
// test runs three programs: the Linux build, the i386 Linux build, and the
// genuine ZantBug.exe under run-exe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/card_picture.h"
#include "support/headless_script.h"
#include "support/image.h"
#include "support/process.h"

using namespace testsupport;

namespace {

// A way to run ZantBug: the file to execute and the arguments before the
// program's own.
struct Program {
    const char *name;
    const char *path;
    std::vector<std::string> prefix;
};

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.name;
}

class ZantBugHeadless : public ::testing::TestWithParam<Program> {
public:
    static testsupport::RunResult Run(std::vector<std::string> args, const std::vector<std::string> &env)
    {
        args.insert(args.begin(), GetParam().prefix.begin(), GetParam().prefix.end());
        return RunProgram(GetParam().path, args, env);
    }
};

// What the program under test begins its sentences with.
std::string Says()
{
    return SpeakerOf(ZantBugHeadless::GetParam().path);
}

// A file of this test's own in the output folder: ctest runs tests side by
// side.
std::string TestFile(const std::string &name)
{
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');  // "Test/program"
    return OutputPath(test + "-" + name);
}

struct Session {
    RunResult run;
    std::vector<std::string> presents;  // "L T R B" per presented rectangle

    Image Png(const std::string &name) const
    {
        Image img;
        EXPECT_TRUE(ReadPng(TestFile(name), &img)) << "no screenshot " << name;
        return img;
    }
};

// Run ZantBug with a script whose "png NAME" commands write to the output
// folder; extra environment and arguments as given.
Session RunZantBug(const std::string &script, std::vector<std::string> env = {},
                   const std::vector<std::string> &args = {})
{
    // Point every png at this test's files in the output folder.
    std::string expanded;
    for (size_t i = 0; i < script.size();) {
        if (script.compare(i, 4, "png ") == 0) {
            size_t end = script.find_first_of(";\n", i + 4);
            std::string name = script.substr(i + 4, end == std::string::npos ? std::string::npos : end - i - 4);
            unlink(TestFile(name).c_str());
            expanded += PngCommand(TestFile(name));
            i += 4 + name.size();
        } else {
            expanded += script[i++];
        }
    }
    env.push_back("W32_DRIVER=headless");
    env.push_back("W32_HEADLESS_SCRIPT=" + expanded);
    env.push_back("W32_HEADLESS_TRACE=1");
    env.push_back("W32_GDI_REPORT=1");
    Session session;
    session.run = ZantBugHeadless::Run(args, env);
    std::istringstream out(session.run.out);
    std::string line;
    while (std::getline(out, line))
        if (line.rfind("present ", 0) == 0)
            session.presents.push_back(line.substr(8));
    return session;
}

const char kNothingToDo[] = "W32_HEADLESS_SCRIPT gives the headless session nothing to do, so its window is "
                            "closed; set it to commands such as \"png shot.png\" to take a screenshot.\n";

// `said`: what stderr holds before the GDI report.
void ExpectCleanEnd(const Session &s, const std::string &said = "")
{
    EXPECT_FALSE(s.run.timedOut);
    EXPECT_EQ(s.run.exitCode, 0) << s.run.err;
    EXPECT_EQ(s.run.err, said + Says() + "0 GDI objects were still alive at exit.\n");
}

TEST_P(ZantBugHeadless, FirstPaintIsBothCardsGreenOnRed)
{
    Session s = RunZantBug("png first.png");
    ExpectCleanEnd(s);
    Image shot = s.Png("first.png");
    EXPECT_TRUE(ImagesEqual("first-paint", ExpectedClient(kClientWidth, kClientHeight), shot));
    // The two resources differ in a reserved byte only: the cards are equal.
    EXPECT_TRUE(ImagesEqual("left-vs-right", shot.Crop(0, 0, 71, 96), shot.Crop(kRightCardX, 0, 71, 96)));
    EXPECT_EQ(s.presents, (std::vector<std::string>{"0 0 234 111"}));
}

// The client area as a platform draws it when it loads the right card's
// bitmap as a colour bitmap: that card in its own colours, black ink on a
// white face.
Image RightCardInItsOwnColours(int w, int h)
{
    Image img = ExpectedClient(w, h);
    const MonoPicture &card = CardPicture();
    for (int y = 0; y < card.height && y < h; y++)
        for (int x = 0; x < card.width && kRightCardX + x < w; x++)
            img.At(kRightCardX + x, y) = card.Black(x, y) ? 0x000000 : 0xFFFFFF;
    return img;
}

TEST_P(ZantBugHeadless, RgbReservedCountsOnlyWhenAskedFor)
{
    struct Case {
        const char *setting;  // W32_RGBRESERVED, or the bare name to unset it
        bool rightInColour;
        std::string warning;
    };
    const Case cases[] = {
        {"W32_RGBRESERVED", false, ""},
        {"W32_RGBRESERVED=ignored", false, ""},
        {"W32_RGBRESERVED=counts", true, ""},
        {"W32_RGBRESERVED=Counts", false,
         Says() + "W32_RGBRESERVED=\"Counts\" is neither ignored nor counts, so the reserved byte is ignored.\n"},
        {"W32_RGBRESERVED=x\ny", false,
         Says() + "W32_RGBRESERVED=\"x\\x0Ay\" is neither ignored nor counts, so the reserved byte is ignored.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        Session s = RunZantBug("png shot.png; expose 0 0 234 111; png again.png", {c.setting});
        EXPECT_EQ(s.run.exitCode, 0);
        // Said once, however many bitmaps are loaded.
        EXPECT_EQ(s.run.err, c.warning + Says() + "0 GDI objects were still alive at exit.\n");
        Image want = c.rightInColour ? RightCardInItsOwnColours(kClientWidth, kClientHeight) : ExpectedClient(kClientWidth, kClientHeight);
        EXPECT_TRUE(ImagesEqual("rgbreserved", want, s.Png("shot.png")));
        EXPECT_TRUE(ImagesEqual("rgbreserved-again", want, s.Png("again.png")));
    }
}

TEST_P(ZantBugHeadless, MinimisedStartPaintsNothingUntilRestored)
{
    for (const char *show : {"W32_SHOW=SW_SHOWMINIMIZED", "W32_SHOW=7", "W32_SHOW=SW_MINIMIZE"}) {
        SCOPED_TRACE(show);
        Session s = RunZantBug("png before.png; restore; png after.png", {show});
        ExpectCleanEnd(s);
        EXPECT_TRUE(ImagesEqual("minimised", Image(kClientWidth, kClientHeight, 0x000000), s.Png("before.png")));
        EXPECT_TRUE(ImagesEqual("restored", ExpectedClient(kClientWidth, kClientHeight), s.Png("after.png")));
        EXPECT_EQ(s.presents, (std::vector<std::string>{"0 0 234 111"}));
    }
}

TEST_P(ZantBugHeadless, ResizeCutsTheCardsUnscaledAndGrowingPaintsOnlyTheNewStrips)
{
    Session s = RunZantBug("png first.png; resize 150 60; png small.png; resize 300 200; png big.png");
    ExpectCleanEnd(s);
    EXPECT_TRUE(ImagesEqual("shrunk", ExpectedClient(150, 60), s.Png("small.png")));
    EXPECT_TRUE(ImagesEqual("grown", ExpectedClient(300, 200), s.Png("big.png")));
    // First paint, nothing for the shrink, then the two new strips.
    EXPECT_EQ(s.presents, (std::vector<std::string>{"0 0 234 111", "150 0 300 200", "0 60 150 200"}));
}

// A size no display could hold is refused by the display, in one sentence,
// instead of ending the program on a failed allocation.
TEST_P(ZantBugHeadless, AResizePastTheLargestWindowIsSkipped)
{
    Session s = RunZantBug("resize 100000 100000; png after.png");
    EXPECT_FALSE(s.run.timedOut);
    EXPECT_EQ(s.run.exitCode, 0);
    EXPECT_EQ(s.run.err, Says() + "headless script command 1 (\"resize\") has a size past the display's largest "
                         "window, 16384 x 16384; it is skipped.\n" +
                         Says() + "0 GDI objects were still alive at exit.\n");
    EXPECT_TRUE(ImagesEqual("after-huge-resize", ExpectedClient(kClientWidth, kClientHeight), s.Png("after.png")));
}

TEST_P(ZantBugHeadless, PartialExposeRepaintsOnlyThatPart)
{
    // Spoil the display behind the program's back, then expose a piece of
    // the spoilt area: only that piece comes back.
    Session s = RunZantBug("scribble 0 0 234 111; expose 60 20 50 30; png a.png");
    ExpectCleanEnd(s);
    Image want(kClientWidth, kClientHeight, 0xFF00FF);
    Image full = ExpectedClient(kClientWidth, kClientHeight);
    for (int y = 20; y < 50; y++)
        for (int x = 60; x < 110; x++)
            want.At(x, y) = full.At(x, y);
    EXPECT_TRUE(ImagesEqual("partial-expose", want, s.Png("a.png")));
    EXPECT_EQ(s.presents, (std::vector<std::string>{"0 0 234 111", "60 20 110 50"}));
}

TEST_P(ZantBugHeadless, MinimiseRestoreAndMaximisePaintTheSameCards)
{
    Session s = RunZantBug("minimize; scribble 0 0 234 111; restore; png after.png; maximize; png max.png");
    ExpectCleanEnd(s);
    EXPECT_TRUE(ImagesEqual("restored-again", ExpectedClient(kClientWidth, kClientHeight), s.Png("after.png")));
    EXPECT_TRUE(ImagesEqual("maximised", ExpectedClient(1024, 745), s.Png("max.png")));
}

TEST_P(ZantBugHeadless, CommandLineArgumentsChangeNothing)
{
    Session s = RunZantBug("png args.png", {}, {"--help", "two words", "\"quoted\"", "", "-x"});
    ExpectCleanEnd(s);
    EXPECT_TRUE(ImagesEqual("with-arguments", ExpectedClient(kClientWidth, kClientHeight), s.Png("args.png")));
}

TEST_P(ZantBugHeadless, EveryWayToCloseEndsWithStatusZeroAndNoLiveObjects)
{
    for (const char *script : {"", "close", "key alt+f4", "key f4; key escape; close"}) {
        SCOPED_TRACE(script);
        Session s = RunZantBug(script);
        ExpectCleanEnd(s, *script ? "" : Says() + kNothingToDo);
    }
}

TEST_P(ZantBugHeadless, AHiddenStartShowsNothingAndStillEnds)
{
    Session s = RunZantBug("png first.png", {"W32_SHOW=SW_HIDE"});
    EXPECT_FALSE(s.run.timedOut);
    EXPECT_EQ(s.run.exitCode, 0);
    // The one sign that the process runs.
    EXPECT_EQ(s.run.err, Says() + "the window starts hidden, as the launcher asked (SW_HIDE), so nothing of it appears "
                         "on the display.\n" +
                         Says() + "0 GDI objects were still alive at exit.\n");
    EXPECT_TRUE(s.presents.empty());
}

// A headless run with no script to follow (the no-display sentence says to
// set W32_DRIVER=headless) says what happened and what to set, and ends as
// asked, with status 0.
TEST_P(ZantBugHeadless, NoScriptSaysWhatHappenedAndWhatToSet)
{
    for (const char *script : {"W32_HEADLESS_SCRIPT", "W32_HEADLESS_SCRIPT=", "W32_HEADLESS_SCRIPT=;\n;"}) {
        SCOPED_TRACE(script);
        RunResult r = ZantBugHeadless::Run({}, {"W32_DRIVER=headless", script});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Says() + kNothingToDo);
    }
}

TEST_P(ZantBugHeadless, BadSettingsAreReportedInOneSentence)
{
    struct Case {
        std::vector<std::string> env;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"W32_DRIVER=vga"}, 1, Says() + "W32_DRIVER=\"vga\" names no display driver (use x11 or headless).\n"},
        {{"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=jump 3"}, 1,
         Says() + "headless script command 1 (\"jump\") is not a command.\n"},
        {{"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=resize 3"}, 1,
         Says() + "headless script command 1 (\"resize\") takes two arguments.\n"},
        {{"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=minimize now"}, 1,
         Says() + "headless script command 1 (\"minimize\") takes no arguments.\n"},
        // A file name split at its blank: the sentence says how to keep it whole.
        {{"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=png my shots/first.png"}, 1,
         Says() + "headless script command 1 (\"png\") takes one argument; one that holds a blank must be in double "
         "quotes.\n"},
        {{"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=@/nonexistent/session"}, 1,
         Says() + "the headless script \"/nonexistent/session\" cannot be read: No such file or directory.\n"},
        // What the environment holds reaches the terminal quoted, without
        // its control characters, and cut.
        {{"W32_DRIVER=x\x1b]0;owned\x07"}, 1,
         Says() + "W32_DRIVER=\"x\\x1B]0;owned\\x07\" names no display driver (use x11 or headless).\n"},
        {{"W32_DRIVER=" + std::string(1000, 'v')}, 1,
         Says() + "W32_DRIVER=\"" + std::string(64, 'v') + "\"... names no display driver (use x11 or headless).\n"},
        {{"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=\x1b[2J\\\"pwn 1"}, 1,
         Says() + "headless script command 1 (\"\\x1B[2J\\\"pwn\") is not a command.\n"},
    };
    for (const Case &c : cases) {
        RunResult r = ZantBugHeadless::Run({}, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, ZantBugHeadless,
                         ::testing::Values(Program{"linux", ZANTBUG_EXE, {}}, Program{"linux_i386", ZANTBUG_I386, {}},
                                           Program{"exe", RUN_EXE, {ZANTBUG_PE_EXE}}),
                         [](const ::testing::TestParamInfo<Program> &info) { return std::string(info.param.name); });

// ---- file names with blanks, quotes and separators -----------------------------------

// `path` as one word of a script without quotes: a backslash before each
// blank, separator, quote and backslash.
std::string EscapedWord(const std::string &path)
{
    std::string w;
    for (char c : path) {
        if (c == ' ' || c == ';' || c == '\n' || c == '"' || c == '\\')
            w += '\\';
        w += c;
    }
    return w;
}

struct FailingScript {
    std::string script, err;
};

// Each script, run on its own, ends the program with status 1, and `err` is
// all it says.
void ExpectStatusOne(std::initializer_list<FailingScript> cases)
{
    for (const FailingScript &c : cases) {
        SCOPED_TRACE(c.script);
        RunResult r = ZantBugHeadless::Run({}, {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=" + c.script});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// Lost work fails every build alike, whichever way its start-up ends the
// process: main() returning (Linux) or ExitProcess (ZantBug.exe).
TEST_P(ZantBugHeadless, LostWorkEndsWithStatusOne)
{
    ExpectStatusOne({
        {"png /nonexistent/shot.png",
         Says() + "the screenshot \"/nonexistent/shot.png\" cannot be written: " + std::string(std::strerror(ENOENT)) +
             ".\n"},
        {"close; png /tmp/never.png", Says() + "the program ended before headless script command 2 (\"png\") could run.\n"},
    });
}

// Any file name can be given to png: in quotes, or with backslashes.
TEST_P(ZantBugHeadless, ScreenshotsGoToAnyFileName)
{
    std::string dir = TestFile("a folder; with \"quotes\", a back\\slash and\nlines");
    mkdir(dir.c_str(), 0755);
    std::string quoted = dir + "/shot one.png", escaped = dir + "/shot two.png";
    unlink(quoted.c_str());
    unlink(escaped.c_str());
    std::string script = "png " + ScriptWord(quoted) + "; png " + EscapedWord(escaped);
    RunResult r = Run({}, {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=" + script});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string &path : {quoted, escaped}) {
        Image shot;
        ASSERT_TRUE(ReadPng(path, &shot)) << "no screenshot " << path;
        EXPECT_TRUE(ImagesEqual("any-name", ExpectedClient(kClientWidth, kClientHeight), shot));
    }
}

TEST_P(ZantBugHeadless, AnUnclosedQuoteOrATrailingBackslashIsReported)
{
    ExpectStatusOne({
        {"close; png \"open.png; close", Says() + "headless script command 2 opens a quote that is never closed.\n"},
        {"png a.png\\", Says() + "headless script command 1 ends in a backslash, which escapes nothing.\n"},
    });
}

// The reason the system gives for not letting this process write `path`,
// found by trying; empty if it may.
std::string WhyNotWritable(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return std::strerror(errno);
    bool ok = std::fputs("x", f) >= 0 && std::fflush(f) == 0;
    std::string why = ok ? "" : std::strerror(errno);
    std::fclose(f);
    return why;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct FailedSession {
    const char *name;
    std::string script;      // W32_HEADLESS_SCRIPT
    std::string err;         // all of stderr; for a screenshot, the reason the system gives is added
    std::string unwritable;  // the screenshot's path, if the case is one
};

void PrintTo(const FailedSession &c, std::ostream *os)
{
    *os << c.name;
}

class LostWork : public ::testing::TestWithParam<FailedSession> {};

// A full disk, through a link in the output folder: the screenshot's path
// stays ours, whatever a faulty writer does to it on failure (remove it).
std::string FullDisk()
{
    return OutputPath("full-disk.png");
}

// A session that could not do what it was asked says why in one sentence,
// and the process ends with status 1 although ZantBug returned 0.
TEST_P(LostWork, SaysWhyAndEndsWithStatusOne)
{
    const FailedSession &c = GetParam();
    std::string err = c.err;
    if (!c.unwritable.empty()) {
        if (c.unwritable == FullDisk()) {
            unlink(FullDisk().c_str());
            ASSERT_EQ(symlink("/dev/full", FullDisk().c_str()), 0) << std::strerror(errno);
        }
        std::string why = WhyNotWritable(c.unwritable);
        ASSERT_NE(why, "") << c.unwritable << " is writable here, so it cannot show a failed screenshot";
        err += why + ".\n";
    }
    RunResult r = RunProgram(ZANTBUG_EXE, {}, {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=" + c.script});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, err);
}

FailedSession Unwritable(const char *name, const std::string &path)
{
    return {name, PngCommand(path), SpeakerOf(ZANTBUG_EXE) + "the screenshot \"" + path + "\" cannot be written: ", path};
}

INSTANTIATE_TEST_SUITE_P(
    Headless, LostWork,
    ::testing::Values(Unwritable("no_such_folder", "/nonexistent/shot.png"), Unwritable("a_directory", "/tmp"),
                      Unwritable("full_disk", FullDisk()), Unwritable("read_only_file_system", "/sys/shot.png"),
                      Unwritable("file_that_takes_no_writes", "/proc/version"),
                      FailedSession{"png_after_close", "close; png /tmp/never.png",
                                    SpeakerOf(ZANTBUG_EXE) + "the program ended before headless script command 2 (\"png\") could "
                                    "run.\n",
                                    ""},
                      FailedSession{"script_is_a_directory", "@/tmp",
                                    SpeakerOf(ZANTBUG_EXE) + "the headless script \"/tmp\" cannot be read: " +
                                        std::string(std::strerror(EISDIR)) + ".\n",
                                    ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Script files: the bytes no command can hold, and the size bound.
TEST(ZantBugHeadless, ScriptFilesWithANulByteOrOverOneMebibyteAreRefused)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::string err;  // after "the headless script FILE "
    };
    const Case cases[] = {
        {"nul", std::string("close\0png x.png", 15), ""},
        {"large", std::string((1 << 20) + 1, ';'), "is larger than 1 MiB, the most a script may hold.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TestFile(c.name);
        WriteFile(path, c.bytes);
        RunResult r = RunProgram(ZANTBUG_EXE, {}, {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=@" + path});
        EXPECT_EQ(r.exitCode, 1);
        if (c.err.empty())
            EXPECT_EQ(r.err, SpeakerOf(ZANTBUG_EXE) + "the headless script holds a NUL byte (byte 6), which no command may hold.\n");
        else
            EXPECT_EQ(r.err, SpeakerOf(ZANTBUG_EXE) + "the headless script \"" + path + "\" " + c.err);
    }
    // Exactly 1 MiB is still a script.
    std::string path = TestFile("exactly");
    WriteFile(path, std::string(1 << 20, ';'));
    RunResult r = RunProgram(ZANTBUG_EXE, {}, {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=@" + path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, SpeakerOf(ZANTBUG_EXE) + kNothingToDo);
}

}  // namespace
