// x11_window_test.cpp - the real ZantBug on a private Xvfb, bare and under
// openbox: what its window tells the window manager, what it shows, and how
// it answers to closing, keys, minimising, restoring and resizing.
//
// Pictures are compared exactly with ExpectedClient, which is built from the
// card's glyph tables and never from the program's output.
#include "x11/xharness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/card_picture.h"
#include "support/image.h"
#include "support/process.h"

namespace x11test {
namespace {

using testsupport::ExpectedClient;
using testsupport::kClientHeight;
using testsupport::kClientWidth;

constexpr int kTimeoutMs = 10000;

// Whether openbox manages the display.
enum class Wm { Bare, Openbox };

std::string WmName(Wm wm)
{
    return wm == Wm::Openbox ? "openbox" : "bare";
}

void PrintTo(Wm wm, std::ostream *os)
{
    *os << WmName(wm);
}

class X11Test : public ::testing::Test {
protected:
    void StartServer(Wm wm)
    {
        std::string why;
        ASSERT_TRUE(server_.Start(wm == Wm::Openbox, &why)) << why;
        dpy_ = server_.dpy();
    }

    // Start the program with `env` and find its window.
    void StartProgram(Program &program, ::Window *window, const std::vector<std::string> &env = {},
                      const std::string &tag = "", const std::vector<std::string> &argv = {})
    {
        ASSERT_TRUE(program.Start(server_, env, tag, argv));
        std::optional<::Window> w = WaitForWindowOfPid(dpy_, program.pid(), kTimeoutMs);
        ASSERT_TRUE(w) << "no window with _NET_WM_PID " << program.pid() << "; stderr: " << program.Stderr();
        *window = *w;
    }

    // The server, then the program on it with its window found; callers
    // check HasFatalFailure() after.
    void Launch(Wm wm, Program &program, ::Window *window, const std::vector<std::string> &env = {},
                const std::vector<std::string> &argv = {})
    {
        StartServer(wm);
        if (!HasFatalFailure())
            StartProgram(program, window, env, "", argv);
    }

    // The window closes, the process ends with 0 and has said nothing.
    void ExpectCleanExit(Program &program)
    {
        std::optional<int> code = program.WaitExit(kTimeoutMs);
        ASSERT_TRUE(code) << "the program did not end on its own";
        EXPECT_EQ(*code, 0);
        EXPECT_EQ(program.Stderr(), "");
    }

    void ExpectPicture(::Window w, int width, int height, const std::string &name)
    {
        EXPECT_TRUE(WaitForPicture(dpy_, w, ExpectedClient(width, height), name, kTimeoutMs));
    }

    XServer server_;
    Display *dpy_ = nullptr;
};

// ---- what the window tells the window manager -------------------------------------

class WindowHints : public X11Test, public ::testing::WithParamInterface<Wm> {};

TEST_P(WindowHints, NameClassPidProtocolsAndSize)
{
    Program program;
    ::Window w;
    Launch(GetParam(), program, &w);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(StringProperty(dpy_, w, "WM_NAME", "STRING"), "ZANT Bug");
    EXPECT_EQ(StringProperty(dpy_, w, "_NET_WM_NAME", "UTF8_STRING"), "ZANT Bug");
    // Instance from the program's file name (ICCCM), class from the window class.
    EXPECT_EQ(StringProperty(dpy_, w, "WM_CLASS", "STRING"), std::string("ZantBug\0ZantBug\0", 16));
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(StringProperty(dpy_, w, "WM_CLIENT_MACHINE", "STRING"), std::string(host));
    std::vector<std::string> protocols = AtomNames(dpy_, w, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());

    XSizeHints size = {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy_, w, &size, &supplied));
    EXPECT_TRUE(size.flags & PSize);
    EXPECT_EQ(size.width, kClientWidth);
    EXPECT_EQ(size.height, kClientHeight);
    // CW_USEDEFAULT: the window manager chooses the place.
    EXPECT_EQ(size.flags & (USPosition | PPosition), 0) << "position hint at " << size.x << "," << size.y;

    XWMHints *wm = XGetWMHints(dpy_, w);
    ASSERT_TRUE(wm);
    EXPECT_TRUE((wm->flags & InputHint) && wm->input);
    XFree(wm);

    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, w, &a));
    EXPECT_EQ(a.width, kClientWidth);
    EXPECT_EQ(a.height, kClientHeight);
    // A resize keeps the pixels at the top left and exposes only the new
    // strips; the pictures alone cannot tell this from a full repaint.
    EXPECT_EQ(a.bit_gravity, NorthWestGravity);

    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

INSTANTIATE_TEST_SUITE_P(X11, WindowHints, ::testing::Values(Wm::Bare, Wm::Openbox),
                         [](const auto &info) { return WmName(info.param); });

// ---- the first paint, per way of starting -------------------------------------------

struct StartCase {
    const char *name;
    Wm wm;
    const char *show;  // W32_SHOW, or nullptr for none (SW_SHOWDEFAULT)
    bool exe = false;  // ZantBug.exe under run-exe rather than the Linux build
};

void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class FirstPaint : public X11Test, public ::testing::WithParamInterface<StartCase> {};

// Both cards, green on red, at x = 0 and x = 100, white around them.
TEST_P(FirstPaint, ShowsBothCardsExactly)
{
    const StartCase &c = GetParam();
    Program program;
    ::Window w;
    Launch(c.wm, program, &w,
           c.show ? std::vector<std::string>{std::string("W32_SHOW=") + c.show} : std::vector<std::string>{},
           c.exe ? std::vector<std::string>{RUN_EXE, ZANTBUG_PE_EXE} : std::vector<std::string>{});
    ASSERT_FALSE(HasFatalFailure());
    bool painted = WaitForPicture(dpy_, w, ExpectedClient(kClientWidth, kClientHeight),
                                  std::string("first_paint_") + c.name, kTimeoutMs);
    EXPECT_TRUE(painted);
    if (painted)
        std::printf("[   TIME   ] %s: %ld ms from process start to the first correct picture\n", c.name,
                    NowMs() - program.startedMs());
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

INSTANTIATE_TEST_SUITE_P(X11, FirstPaint,
                         ::testing::Values(StartCase{"bare_default", Wm::Bare, nullptr},
                                           StartCase{"openbox_default", Wm::Openbox, nullptr},
                                           StartCase{"openbox_shownormal", Wm::Openbox, "SW_SHOWNORMAL"},
                                           // No window manager, no iconic state: shown and painted.
                                           StartCase{"bare_showminimized", Wm::Bare, "SW_SHOWMINIMIZED"},
                                           StartCase{"bare_minimize", Wm::Bare, "6"},
                                           // Nor a maximised one: normal size.
                                           StartCase{"bare_showmaximized", Wm::Bare, "SW_SHOWMAXIMIZED"},
                                           // The Windows executable, run by run-exe over the layer.
                                           StartCase{"exe_bare_default", Wm::Bare, nullptr, true},
                                           StartCase{"exe_openbox_default", Wm::Openbox, nullptr, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the present counter, a switch like the layer's others -----------------------

struct SwitchCase {
    const char *value;  // W32_X11_PRESENT_COUNTER
    bool counts;
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << '"' << c.value << '"';
}

class PresentCounter : public X11Test, public ::testing::WithParamInterface<SwitchCase> {};

// "0" and "" mean off, as for W32_HEADLESS_TRACE and W32_GDI_REPORT: after
// the first paint the window has _W32_PRESENT_COUNT only when it is on.
TEST_P(PresentCounter, IsOnOnlyForAValueOtherThanZero)
{
    StartServer(Wm::Bare);
    ASSERT_FALSE(HasFatalFailure());
    Program program;
    ::Window w;
    StartProgram(program, &w, {std::string("W32_X11_PRESENT_COUNTER=") + GetParam().value});
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, std::string("counter_") + GetParam().value);
    // The picture is there, so the first present and its property request
    // have reached the server.
    std::vector<long> count = LongsProperty(dpy_, w, "_W32_PRESENT_COUNT", "CARDINAL");
    EXPECT_EQ(!count.empty(), GetParam().counts);
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

INSTANTIATE_TEST_SUITE_P(X11, PresentCounter,
                         ::testing::Values(SwitchCase{"1", true}, SwitchCase{"yes", true}, SwitchCase{"0", false},
                                           SwitchCase{"", false}),
                         [](const auto &info) {
                             return std::string(*info.param.value ? info.param.value : "empty");
                         });

// ---- minimised and maximised with a window manager ----------------------------------------

class MinimizedStart : public X11Test, public ::testing::WithParamInterface<const char *> {};

// The window manager keeps the window iconic; restored, it shows both cards.
TEST_P(MinimizedStart, MapsIconicAndPaintsWhenRestored)
{
    Program program;
    ::Window w;
    Launch(Wm::Openbox, program, &w, {std::string("W32_SHOW=") + GetParam()});
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(WaitUntil(dpy_, [&] { return WmState(dpy_, w) == IconicState; }, kTimeoutMs))
        << "WM_STATE " << WmState(dpy_, w);
    EXPECT_EQ(MapState(dpy_, w), IsUnmapped);

    Activate(dpy_, w);
    ASSERT_TRUE(WaitUntil(dpy_, [&] { return WmState(dpy_, w) == NormalState; }, kTimeoutMs));
    ExpectPicture(w, kClientWidth, kClientHeight, std::string("restored_after_") + GetParam());

    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

INSTANTIATE_TEST_SUITE_P(X11, MinimizedStart, ::testing::Values("SW_SHOWMINIMIZED", "SW_MINIMIZE", "SW_SHOWMINNOACTIVE"),
                         [](const auto &info) { return std::string(info.param).substr(3); });

// Minimised by the window manager and brought back: the client area lost
// its pixels (the root's background was drawn there) and is painted again.
TEST_F(X11Test, IconifiedThenRestoredPaintsAgain)
{
    Program program;
    ::Window w;
    Launch(Wm::Openbox, program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, "before_iconify");

    for (int round = 0; round < 2; round++) {
        Iconify(dpy_, w);
        ASSERT_TRUE(WaitUntil(dpy_, [&] { return WmState(dpy_, w) == IconicState && MapState(dpy_, w) == IsUnmapped; },
                              kTimeoutMs));
        Activate(dpy_, w);
        ExpectPicture(w, kClientWidth, kClientHeight, "after_restore_" + std::to_string(round));
    }
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

// ---- the map state changed by someone else -------------------------------------------

// The window manager dies while the window is iconic: the server maps the
// window again (the manager's save-set) and WM_STATE still says Iconic.
// The window is on show, so it must be painted, not left black.
TEST_F(X11Test, WindowManagerGoneWhileMinimizedShowsAndPaints)
{
    StartServer(Wm::Openbox);
    ASSERT_FALSE(HasFatalFailure());
    Program program;
    ::Window w;
    StartProgram(program, &w, {"W32_SHOW=SW_SHOWMINIMIZED"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil(dpy_, [&] { return WmState(dpy_, w) == IconicState; }, kTimeoutMs));
    server_.KillWindowManager();
    ASSERT_TRUE(WaitUntil(dpy_, [&] { return MapState(dpy_, w) == IsViewable; }, kTimeoutMs));
    ExpectPicture(w, kClientWidth, kClientHeight, "after_wm_died_minimized");
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

// Another client maps the window of a hidden start: once it is viewable it
// is shown and painted like any window on show.
TEST_F(X11Test, HiddenWindowMappedByAnotherClientIsPainted)
{
    StartServer(Wm::Bare);
    ASSERT_FALSE(HasFatalFailure());
    Program program;
    ASSERT_TRUE(program.Start(server_, {"W32_SHOW=SW_HIDE"}));
    // A window never shown has no properties yet; on a bare server it is
    // the one child of the root.
    ::Window w = None;
    auto created = [&] {
        ::Window rootRet, parent, *children = nullptr;
        unsigned int n = 0;
        XQueryTree(dpy_, DefaultRootWindow(dpy_), &rootRet, &parent, &children, &n);
        if (n == 1)
            w = children[0];
        if (children)
            XFree(children);
        return w != None;
    };
    ASSERT_TRUE(WaitUntil(dpy_, created, kTimeoutMs));
    XSelectInput(dpy_, w, StructureNotifyMask | PropertyChangeMask);
    EXPECT_EQ(MapState(dpy_, w), IsUnmapped);
    XMapWindow(dpy_, w);
    XFlush(dpy_);
    ExpectPicture(w, kClientWidth, kClientHeight, "hidden_mapped_by_another_client");
    SendDeleteWindow(dpy_, w);
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(X11Test, MaximizedStartFillsTheWorkAreaAndPaintsIt)
{
    Program program;
    ::Window w;
    Launch(Wm::Openbox, program, &w, {"W32_SHOW=SW_SHOWMAXIMIZED"});
    ASSERT_FALSE(HasFatalFailure());
    auto maximized = [&] {
        std::vector<std::string> s = AtomNames(dpy_, w, "_NET_WM_STATE");
        auto has = [&](const char *a) { return std::find(s.begin(), s.end(), a) != s.end(); };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    };
    ASSERT_TRUE(WaitUntil(dpy_, maximized, kTimeoutMs));
    int width = 0, height = 0;
    // The manager's resize comes with (or just after) the state.
    ASSERT_TRUE(WaitUntil(dpy_, [&] { return ClientSize(dpy_, w, &width, &height) && width > 900 && height > 600; },
                          kTimeoutMs))
        << width << "x" << height;
    ExpectPicture(w, width, height, "maximized_start");
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

// ---- X servers of other depths -------------------------------------------------------------

struct DepthCase {
    const char *name;
    int depth;           // of the screen's default visual
    bool composite;      // Xvfb then also offers a 32-bit visual with 8-bit channels
    int windowDepth;     // the visual the window should get
};

void PrintTo(const DepthCase &c, std::ostream *os)
{
    *os << c.name;
}

class OtherDepths : public X11Test, public ::testing::WithParamInterface<DepthCase> {};

// The cards' colours are exact at every depth (0 and 255 per channel fit
// any channel width): first paint, then a grow that presents new strips
// away from the origin.
TEST_P(OtherDepths, ShowTheCardsExactly)
{
    const DepthCase &c = GetParam();
    std::string why;
    ASSERT_TRUE(server_.Start(false, &why, c.depth, c.composite)) << why;
    dpy_ = server_.dpy();
    Program program;
    ::Window w;
    StartProgram(program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, std::string("depth_") + c.name);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, w, &a));
    EXPECT_EQ(a.depth, c.windowDepth);
    Resize(dpy_, w, 300, 200);
    ExpectPicture(w, 300, 200, std::string("depth_grown_") + c.name);
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

INSTANTIATE_TEST_SUITE_P(X11, OtherDepths,
                         ::testing::Values(DepthCase{"d24", 24, true, 24},
                                           // A visual with the surface's masks beside the default one.
                                           DepthCase{"d15_with_32_bit_visual", 15, true, 32},
                                           DepthCase{"d16_with_32_bit_visual", 16, true, 32},
                                           DepthCase{"d30_with_32_bit_visual", 30, true, 32},
                                           // Only the default visual: presents are converted.
                                           DepthCase{"d15", 15, false, 15}, DepthCase{"d16", 16, false, 16},
                                           DepthCase{"d30", 30, false, 30},
                                           // PseudoColor by default; its TrueColor visual is 3-3-2.
                                           DepthCase{"d8", 8, false, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- resizing ------------------------------------------------------------------------------

class Resizing : public X11Test, public ::testing::WithParamInterface<Wm> {};

// Class style 0: the cards stay where they are, unscaled, cut at the edges;
// a shrink repaints nothing, a grow paints the new strips only (the window
// has no X background, so an unpainted strip would show what was there).
// That the shrink repaints nothing is seen from behind the program's back:
// the window is spoilt before it, and after it, once the program has
// answered an expose of one pixel, the rest is still spoilt.
TEST_P(Resizing, CardsStayAnchoredAndNewStripsArePainted)
{
    struct Step {
        int width, height;
        const char *why;
    };
    const Step steps[] = {
        {150, 60, "smaller: right card cut at x 150, both cut at y 60"},
        {300, 200, "larger both ways: the rest of both cards and white strips"},
        {90, 200, "narrower than the right card's x: it disappears"},
        {300, 120, "wider again, lower: the right card comes back in the new strip"},
    };
    Program program;
    ::Window w;
    Launch(GetParam(), program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, "resize_start");
    int width = kClientWidth, height = kClientHeight;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.why);
        std::string name = "resize_" + WmName(GetParam()) + "_" + std::to_string(s.width) + "x" + std::to_string(s.height);
        if (s.width <= width && s.height <= height) {
            constexpr uint32_t kScribble = 0x0000FF;  // in no picture of the program's
            GC gc = XCreateGC(dpy_, w, 0, nullptr);
            XSetForeground(dpy_, gc, kScribble);
            XFillRectangle(dpy_, w, gc, 0, 0, unsigned(width), unsigned(height));
            XFreeGC(dpy_, gc);
            long before = PresentCount(dpy_, w);
            Resize(dpy_, w, s.width, s.height);
            auto resized = [&] {
                int cw = 0, ch = 0;
                return ClientSize(dpy_, w, &cw, &ch) && cw == s.width && ch == s.height;
            };
            ASSERT_TRUE(WaitUntil(dpy_, resized, kTimeoutMs));
            XClearArea(dpy_, w, 0, 0, 1, 1, True);
            XFlush(dpy_);
            ASSERT_TRUE(WaitUntil(dpy_, [&] { return PresentCount(dpy_, w) > before; }, kTimeoutMs));
            testsupport::Image want(s.width, s.height, kScribble);
            want.At(0, 0) = ExpectedClient(s.width, s.height).At(0, 0);
            std::optional<testsupport::Image> shown = Capture(dpy_, w);
            ASSERT_TRUE(shown);
            EXPECT_TRUE(testsupport::ImagesEqual(name + "_not_repainted", want, *shown)) << "the shrink was repainted";
            // Then all of it exposed: the cards as they are at that size.
            XClearArea(dpy_, w, 0, 0, 0, 0, True);
            XFlush(dpy_);
        } else {
            Resize(dpy_, w, s.width, s.height);
        }
        ExpectPicture(w, s.width, s.height, name);
        width = s.width;
        height = s.height;
    }
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

INSTANTIATE_TEST_SUITE_P(X11, Resizing, ::testing::Values(Wm::Bare, Wm::Openbox),
                         [](const auto &info) { return WmName(info.param); });

// ---- closing ----------------------------------------------------------------------------------

class Closing : public X11Test, public ::testing::WithParamInterface<Wm> {};

TEST_P(Closing, DeleteWindowEndsTheProgramWithZero)
{
    Program program;
    ::Window w;
    Launch(GetParam(), program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, "before_close_" + WmName(GetParam()));
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

// Another client destroys the window (xdotool windowclose, a killed
// manager's cleanup): the program is told, as DestroyWindow would tell it,
// and ends as on close, having said why in one sentence.
TEST_P(Closing, DestroyedByAnotherClientEndsLikeClose)
{
    StartServer(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    Program program;
    ::Window w;
    StartProgram(program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, "before_destroy_" + WmName(GetParam()));
    XDestroyWindow(dpy_, w);
    XFlush(dpy_);
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code) << "the program lives on without its window";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(program.Stderr(),
              testsupport::SpeakerOf(ZANTBUG_EXE) + "another X client destroyed the window \"ZANT Bug\", so the program is told it is gone.\n");
}

INSTANTIATE_TEST_SUITE_P(X11, Closing, ::testing::Values(Wm::Bare, Wm::Openbox),
                         [](const auto &info) { return WmName(info.param); });

struct Key {
    unsigned long sym;
    unsigned int state;  // modifiers held, as the server reports them
    bool press;
};

struct KeyCase {
    const char *name;
    std::vector<Key> keys;
    bool closes;
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class Keys : public X11Test, public ::testing::WithParamInterface<KeyCase> {};

// Alt+F4 closes the window like its close button; other keys do nothing.
TEST_P(Keys, OnlyAltF4Closes)
{
    const KeyCase &c = GetParam();
    Program program;
    ::Window w;
    Launch(Wm::Bare, program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, std::string("keys_") + c.name);
    for (const Key &k : c.keys)
        SendKey(dpy_, w, k.sym, k.state, k.press);
    if (c.closes) {
        ExpectCleanExit(program);
        return;
    }
    // The program handles its events in order: once it has painted after a
    // resize sent after the keys, it has seen the keys and is still there.
    Resize(dpy_, w, 240, 120);
    ExpectPicture(w, 240, 120, std::string("after_keys_") + c.name);
    EXPECT_TRUE(program.Running());
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

INSTANTIATE_TEST_SUITE_P(
    X11, Keys,
    ::testing::Values(KeyCase{"alt_f4",
                              {{XK_Alt_L, 0, true}, {XK_F4, Mod1Mask, true}, {XK_F4, Mod1Mask, false},
                               {XK_Alt_L, Mod1Mask, false}},
                              true},
                      KeyCase{"f4_alone", {{XK_F4, 0, true}, {XK_F4, 0, false}}, false},
                      KeyCase{"alt_alone", {{XK_Alt_L, 0, true}, {XK_Alt_L, Mod1Mask, false}}, false},
                      KeyCase{"alt_f3",
                              {{XK_Alt_L, 0, true}, {XK_F3, Mod1Mask, true}, {XK_F3, Mod1Mask, false},
                               {XK_Alt_L, Mod1Mask, false}},
                              false},
                      KeyCase{"ctrl_f4",
                              {{XK_Control_L, 0, true}, {XK_F4, ControlMask, true}, {XK_F4, ControlMask, false},
                               {XK_Control_L, ControlMask, false}},
                              false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- two instances ------------------------------------------------------------------------------

// Each has its own window, placed apart by the window manager, and ends on
// its own close while the other goes on showing its cards.
TEST_F(X11Test, TwoInstancesSideBySide)
{
    StartServer(Wm::Openbox);
    ASSERT_FALSE(HasFatalFailure());
    Program first, second;
    ::Window w1, w2;
    StartProgram(first, &w1, {}, "1");
    ASSERT_FALSE(HasFatalFailure());
    StartProgram(second, &w2, {}, "2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(w1, w2);
    ExpectPicture(w1, kClientWidth, kClientHeight, "first_instance");
    ExpectPicture(w2, kClientWidth, kClientHeight, "second_instance");

    int x1, y1, cx1, cy1, x2, y2, cx2, cy2;
    ASSERT_TRUE(FrameRect(dpy_, w1, &x1, &y1, &cx1, &cy1));
    ASSERT_TRUE(FrameRect(dpy_, w2, &x2, &y2, &cx2, &cy2));
    bool apart = x1 + cx1 <= x2 || x2 + cx2 <= x1 || y1 + cy1 <= y2 || y2 + cy2 <= y1;
    EXPECT_TRUE(apart) << "frames " << cx1 << "x" << cy1 << "+" << x1 << "+" << y1 << " and " << cx2 << "x" << cy2
                       << "+" << x2 << "+" << y2 << " overlap";

    SendDeleteWindow(dpy_, w1);
    ExpectCleanExit(first);
    EXPECT_TRUE(second.Running());
    ExpectPicture(w2, kClientWidth, kClientHeight, "second_after_first_closed");
    SendDeleteWindow(dpy_, w2);
    ExpectCleanExit(second);
}

// ---- no display, lost display ----------------------------------------------------------------------

struct NoDisplayCase {
    const char *name;
    std::vector<std::string> env;
    const char *mentions;
};

void PrintTo(const NoDisplayCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// One sentence on stderr that says what to do, and a nonzero exit.
TEST_P(NoDisplay, SaysSoInOneSentenceAndFails)
{
    std::vector<std::string> env = {"W32_DRIVER", "W32_SHOW"};
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    testsupport::RunResult r = testsupport::RunProgram(ZANTBUG_EXE, {}, env, kTimeoutMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.exitCode, -1);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("W32_DRIVER=headless"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(X11, NoDisplay,
                         ::testing::Values(NoDisplayCase{"display_unset", {"DISPLAY"}, "DISPLAY is not set"},
                                           NoDisplayCase{"display_empty", {"DISPLAY="}, "DISPLAY is not set"},
                                           NoDisplayCase{"no_server", {"DISPLAY=:4093"}, "\":4093\""}),
                         [](const auto &info) { return std::string(info.param.name); });

// The X server goes away under a running program: it says so and ends
// with a nonzero status instead of hanging.
TEST_F(X11Test, LostConnectionEndsTheProgram)
{
    Program program;
    ::Window w;
    Launch(Wm::Bare, program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, "before_server_dies");
    server_.Kill();
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code) << "the program hung or was killed";
    EXPECT_NE(*code, 0);
    std::string err = program.Stderr();
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("connection to the X display was lost"), std::string::npos) << err;
}

}  // namespace
}  // namespace x11test

// ---- the class cursor ----------------------------------------------------------------

namespace x11test {
namespace {

// The cursor X shows now, as its size, hot spot and pixels.
std::vector<unsigned long> CurrentCursor(Display *dpy)
{
    std::vector<unsigned long> c;
    if (XFixesCursorImage *img = XFixesGetCursorImage(dpy)) {
        c = {img->width, img->height, img->xhot, img->yhot};
        c.insert(c.end(), img->pixels, img->pixels + size_t(img->width) * img->height);
        XFree(img);
    }
    return c;
}

// IDC_ARROW: with the pointer over the window X shows the arrow, which on a
// bare server differs from the root's cursor.
TEST_F(X11Test, PointerOverTheWindowShowsTheArrow)
{
    StartServer(Wm::Bare);
    ASSERT_FALSE(HasFatalFailure());
    int event, error;
    ASSERT_TRUE(XFixesQueryExtension(dpy_, &event, &error));
    ::Window root = DefaultRootWindow(dpy_);
    XFixesSelectCursorInput(dpy_, root, XFixesDisplayCursorNotifyMask);

    // The arrow, as X draws it on a window of the test's own.
    ::Window ref = XCreateSimpleWindow(dpy_, root, 600, 500, 40, 40, 0, 0, 0);
    XDefineCursor(dpy_, ref, XCreateFontCursor(dpy_, XC_left_ptr));
    XSelectInput(dpy_, ref, StructureNotifyMask);
    XMapWindow(dpy_, ref);
    ASSERT_TRUE(WaitUntil(dpy_, [&] { return MapState(dpy_, ref) == IsViewable; }, kTimeoutMs));
    XWarpPointer(dpy_, None, root, 0, 0, 0, 0, 1000, 700);
    XSync(dpy_, False);
    std::vector<unsigned long> rootCursor;
    ASSERT_TRUE(WaitUntil(dpy_, [&] { return !(rootCursor = CurrentCursor(dpy_)).empty(); }, kTimeoutMs));
    XWarpPointer(dpy_, None, ref, 0, 0, 0, 0, 20, 20);
    XSync(dpy_, False);
    std::vector<unsigned long> arrow;
    ASSERT_TRUE(WaitUntil(dpy_, [&] { return (arrow = CurrentCursor(dpy_)) != rootCursor; }, kTimeoutMs));

    Program program;
    ::Window w;
    StartProgram(program, &w);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(w, kClientWidth, kClientHeight, "cursor_first_paint");
    XWarpPointer(dpy_, None, w, 0, 0, 0, 0, 50, 50);
    XSync(dpy_, False);
    EXPECT_TRUE(WaitUntil(dpy_, [&] { return CurrentCursor(dpy_) == arrow; }, kTimeoutMs));
    SendDeleteWindow(dpy_, w);
    ExpectCleanExit(program);
}

}  // namespace
}  // namespace x11test
