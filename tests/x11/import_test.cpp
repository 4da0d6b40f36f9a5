// import_test.cpp - the pipe zantbug-verdict's manual page and docs show,
// run for real: ImageMagick's import takes the whole screen of a private
// Xvfb with ZantBug's window on it, and zantbug-verdict reads it from
// standard input.
#include <gtest/gtest.h>

#include "support/card_picture.h"
#include "support/process.h"
#include "xharness.h"

namespace {

constexpr int kTimeoutMs = 30000;

// For a correct platform and for one that counts the reserved byte: the
// verdict of `import -window root png:- | zantbug-verdict -` is the one
// the window's own picture gets.
TEST(VerdictFromStandardInput, JudgesTheScreenImportPipesToIt)
{
    struct Case {
        const char *setting;
        int status;
        const char *says;
    };
    for (const Case &c : {Case{"W32_RGBRESERVED", 0, "as it should: correct."},
                          Case{"W32_RGBRESERVED=counts", 1, "Platform fault: the right card"}}) {
        SCOPED_TRACE(c.setting);
        x11test::XServer server;
        std::string why;
        ASSERT_TRUE(server.Start(false, &why)) << why;
        x11test::Program program;
        ASSERT_TRUE(program.Start(server, {c.setting}));
        std::optional<::Window> w = x11test::WaitForWindowOfPid(server.dpy(), program.pid(), kTimeoutMs);
        ASSERT_TRUE(w) << program.Stderr();
        // The window painted as this platform paints it, whatever that is:
        // wait for the correct picture only where it is the correct one.
        if (c.status == 0) {
            ASSERT_TRUE(x11test::WaitForPicture(server.dpy(), *w,
                                                testsupport::ExpectedClient(testsupport::kClientWidth,
                                                                            testsupport::kClientHeight),
                                                "import-first-paint", kTimeoutMs));
        }
        testsupport::RunResult r;
        // Until the screen shows the cards (a faulty platform's first paint
        // may still be on its way), at most until the deadline.
        const long until = x11test::NowMs() + kTimeoutMs;
        do {
            r = testsupport::RunProgram("/bin/sh",
                                        {"-c", std::string(IMPORT_EXE) + " -window root png:- | " +
                                                   testsupport::ShellWord(VERDICT_EXE) + " -"},
                                        {"DISPLAY=" + server.display()}, kTimeoutMs);
        } while (r.exitCode == 2 && x11test::NowMs() < until);
        EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

}  // namespace
