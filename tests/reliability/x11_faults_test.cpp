// x11_faults_test.cpp - the real ZantBug on a private Xvfb under faults and
// floods: the X server killed under it at several moments, and ten thousand
// expose and resize events sent by the test.
//
// Killed, the server takes the program's connection with it: the program
// must say so in one sentence and end with a nonzero status within a second,
// whatever it was doing. Flooded, it must paint exactly both cards at the
// end, hold no more heap after 10,000 events than after 1,000 (heap_meter.c
// samples it at every XPutImage) and keep its resident memory.
#include "x11/xharness.h"

#include <X11/Xutil.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/card_picture.h"
#include "support/image.h"
#include "reliability.h"

namespace x11test {
namespace {

using testsupport::ExpectedClient;

constexpr int kTimeoutMs = 20000;

// `count` events for the program's window: resizes between 40 x 20 and
// 300 x 180 (ConfigureNotify, and Expose for the new strips) and cleared
// areas with exposures (Expose), in turn, flushed in batches. `scale`
// multiplies the sizes (large resizes, at 30: up to 9000 x 5400).
void SendStorm(Display *dpy, ::Window w, reliability::Random &r, int count, int scale = 1)
{
    for (int i = 0; i < count; i++) {
        if (i % 2 == 0)
            XResizeWindow(dpy, w, unsigned(std::min(32767, (40 + r.Under(261)) * scale)),
                          unsigned(std::min(32767, (20 + r.Under(161)) * scale)));
        else
            XClearArea(dpy, w, r.Under(320) - 10, r.Under(200) - 10, unsigned(1 + r.Under(140)),
                       unsigned(1 + r.Under(140)), True);
        if (i % 256 == 255)
            XFlush(dpy);
    }
    XFlush(dpy);
}

// ---- the server killed under the program ------------------------------------------

enum class Moment { Idle, Minimized, DuringStorm, DuringLargeResizes };

struct KillCase {
    const char *name;
    bool withWindowManager;
    Moment moment;
};

void PrintTo(const KillCase &c, std::ostream *os) { *os << c.name; }

class ServerKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(ServerKilled, TheProgramSaysSoAndEndsWithinASecond)
{
    const KillCase &c = GetParam();
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(c.withWindowManager, &why)) << why;
    Display *dpy = server.dpy();
    Program program;
    ASSERT_TRUE(program.Start(server, {}));
    std::optional<::Window> w = WaitForWindowOfPid(dpy, program.pid(), kTimeoutMs);
    ASSERT_TRUE(w) << program.Stderr();
    ASSERT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(234, 111), std::string("before_kill_") + c.name, kTimeoutMs));
    if (c.moment == Moment::Minimized) {
        Iconify(dpy, *w);
        ASSERT_TRUE(WaitUntil(dpy, [&] { return WmState(dpy, *w) == IconicState; }, kTimeoutMs));
    } else if (c.moment == Moment::DuringStorm) {
        reliability::Random r;
        SendStorm(dpy, *w, r, 4000);
    } else if (c.moment == Moment::DuringLargeResizes) {
        reliability::Random r;
        SendStorm(dpy, *w, r, 4000, 30);
    }

    long killedMs = NowMs();
    server.Kill();
    std::optional<int> code = program.WaitExit(1000);
    ASSERT_TRUE(code) << "the program did not end within a second of losing its display (or died of a signal)";
    std::printf("[  KILLED  ] %s: ended %ld ms after the server was killed\n", c.name, NowMs() - killedMs);
    EXPECT_NE(*code, 0);
    std::string err = program.Stderr();
    EXPECT_EQ(err, "win32: the connection to the X display was lost.\n");
}

INSTANTIATE_TEST_SUITE_P(Reliability, ServerKilled,
                         ::testing::Values(KillCase{"idle_bare", false, Moment::Idle},
                                           KillCase{"idle_openbox", true, Moment::Idle},
                                           KillCase{"minimized_openbox", true, Moment::Minimized},
                                           KillCase{"during_storm_bare", false, Moment::DuringStorm},
                                           KillCase{"during_storm_openbox", true, Moment::DuringStorm},
                                           KillCase{"during_large_resizes_bare", false, Moment::DuringLargeResizes},
                                           KillCase{"during_large_resizes_openbox", true,
                                                    Moment::DuringLargeResizes}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- a window larger than 2 GiB of pixels ----------------------------------------------

// 23200 x 23200 is past 2^31 bytes of image: one XPutImage of it crashed
// inside Xlib. The program paints it, then paints the cards exactly again
// when made small.
TEST(X11HugeWindow, IsPaintedAndTheProgramGoesOn)
{
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(false, &why)) << why;
    Display *dpy = server.dpy();
    Program program;
    ASSERT_TRUE(program.Start(server, {}));
    std::optional<::Window> w = WaitForWindowOfPid(dpy, program.pid(), kTimeoutMs);
    ASSERT_TRUE(w) << program.Stderr();
    ASSERT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(234, 111), "huge_before", kTimeoutMs));
    auto presents = [&] {
        std::vector<long> n = LongsProperty(dpy, *w, "_W32_PRESENT_COUNT", "CARDINAL");
        return n.empty() ? 0L : n[0];
    };
    long before = presents();
    Resize(dpy, *w, 23200, 23200);
    ASSERT_TRUE(WaitUntil(dpy, [&] { return presents() > before || !program.Running(); }, 60000));
    ASSERT_TRUE(program.Running()) << program.Stderr();
    Resize(dpy, *w, 300, 200);
    EXPECT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(300, 200), "huge_after", 60000));
    SendDeleteWindow(dpy, *w);
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(program.Stderr(), "");
}

// ---- ten thousand events --------------------------------------------------------------

// The meter's sample at the last XPutImage.
std::optional<reliability::Sample> LastPut(const std::string &path)
{
    std::optional<reliability::Sample> last;
    for (const reliability::Sample &s : reliability::ReadSamples(path))
        if (s.at == "put")
            last = s;
    return last;
}

// The heap may differ by this between the two samples: the update and
// paint regions keep the largest capacity they have needed. One block of 32
// bytes kept per 30 events would be 9.6 KiB; one per paint, 300 KiB.
constexpr size_t kHeapSlack = 8192;
constexpr long kRssSlackKib = 1024;

TEST(X11Storm, TenThousandExposesAndResizesLeaveMemoryFlatAndTheCardsExact)
{
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(false, &why)) << why;
    Display *dpy = server.dpy();
    std::string meter = reliability::TestFile("storm.meter");
    std::remove(meter.c_str());
    std::vector<std::string> env = {"W32_GDI_REPORT=1"};
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory, and its own malloc
    env.push_back(std::string("LD_PRELOAD=") + HEAP_METER_SO);
    env.push_back("HEAP_METER_OUT=" + meter);
#endif
    Program program;
    ASSERT_TRUE(program.Start(server, env));
    std::optional<::Window> w = WaitForWindowOfPid(dpy, program.pid(), kTimeoutMs);
    ASSERT_TRUE(w) << program.Stderr();
    ASSERT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(234, 111), "x11_storm_start", kTimeoutMs));

    // A resize past every size of the storm: the picture is complete only
    // once the program has painted the new strips, that is, once it has
    // handled every event before.
    auto caughtUp = [&](const std::string &name) {
        Resize(dpy, *w, 320, 200);
        return WaitForPicture(dpy, *w, ExpectedClient(320, 200), name, 60000);
    };
    // Xlib keeps what it once needed: a queue entry for as many events as
    // ever waited at once, and a scratch buffer as large as the largest
    // rectangle narrower than the window that it copied for XPutImage. So the
    // storm starts with 600 events sent while the program is stopped, more
    // than can wait at once in the bursts of a hundred, each waited out,
    // that make up the rest; and with an expose of all but one column of
    // the largest window.
    reliability::Random r;
    kill(program.pid(), SIGSTOP);
    SendStorm(dpy, *w, r, 600);
    XSync(dpy, False);
    kill(program.pid(), SIGCONT);
    ASSERT_TRUE(caughtUp("x11_storm_600"));
    auto presents = [&] {
        std::vector<long> n = LongsProperty(dpy, *w, "_W32_PRESENT_COUNT", "CARDINAL");
        return n.empty() ? 0L : n[0];
    };
    long before = presents();
    XClearArea(dpy, *w, 1, 0, 319, 200, True);
    XFlush(dpy);
    ASSERT_TRUE(WaitUntil(dpy, [&] { return presents() > before; }, kTimeoutMs));
    std::optional<reliability::Sample> first, last;
    for (int sent = 600; sent < 10000; sent += 100) {
        SendStorm(dpy, *w, r, 100);
        ASSERT_TRUE(caughtUp("x11_storm_" + std::to_string(sent + 100)));
        if (sent + 100 == 1000)
            first = LastPut(meter);
    }
    last = LastPut(meter);
    ASSERT_TRUE(program.Running());
    SendDeleteWindow(dpy, *w);
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(program.Stderr(), reliability::kNoObjectsLeft);

#ifndef __SANITIZE_ADDRESS__
    ASSERT_TRUE(first && last) << "no XPutImage samples in " << meter;
    std::printf("[  STORM   ] x11, after 1000 events: heap %zu B, RSS %ld KiB, peak RSS %ld KiB\n", first->heap,
                first->rss, first->hwm);
    std::printf("[  STORM   ] x11, after 10000 events: heap %zu B, RSS %ld KiB, peak RSS %ld KiB\n", last->heap,
                last->rss, last->hwm);
    EXPECT_LE(last->heap, first->heap + kHeapSlack) << "the heap grew over 9,000 events";
    EXPECT_LE(last->rss, first->rss + kRssSlackKib) << "resident memory grew over 9,000 events";
#endif
}

}  // namespace
}  // namespace x11test
