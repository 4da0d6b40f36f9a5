// window_test.cpp - window creation and destruction, showing, the message
// queue and the default close paths.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/driver.h"
#include "support/card_picture.h"
#include "support/process.h"
#include "recorder.h"

using recorder::g_answer;
using recorder::g_seen;
using testsupport::kClientHeight;
using testsupport::kClientWidth;

namespace {

// Each test calls the window functions directly and then checks return values and the messages
// that recorder::Proc logged in g_seen. A test sets g_answer when it has to reply to a message
// itself or look inside one; otherwise DefWindowProcA handles it. The log, the answer and the
// message queue are shared by the whole process, so the fixture resets the first two before a test
// and drains the queue after it. The launcher tests at the end use no fixture: they run a probe
// program in a process of its own and compare its output.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_answer = nullptr;
    }
    void TearDown() override
    {
        g_answer = nullptr;
        MSG msg;  // leave no quit request behind for the next test
        // PM_REMOVE does not take a WM_PAINT away while its window stays invalid, so a test must
        // destroy its visible windows before it ends or this loop keeps finding one.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

TEST_F(Windows, CreationSendsNcCreateNcCalcSizeCreateWithTheRequestedGeometry)
{
    CREATESTRUCTA seenCreate{};
    RECT calcIn{}, calcOut{};
    g_answer = [&](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT *r) {
        // lParam points at a structure that is good only during the message, so it is copied for
        // the checks after creation.
        if (m == WM_CREATE)
            seenCreate = *reinterpret_cast<CREATESTRUCTA *>(l);
        // The default handling is run from here to get the rectangle before and after it.
        // Returning true then keeps recorder::Proc from running it again, which would take the
        // frame off twice.
        if (m == WM_NCCALCSIZE) {
            calcIn = *reinterpret_cast<RECT *>(l);
            *r = DefWindowProcA(h, m, w, l);
            calcOut = *reinterpret_cast<RECT *>(l);
            return true;
        }
        return false;
    };
    // Only the address matters: it must come back unchanged as lpCreateParams, and the value is
    // never read.
    int marker;
    HWND hwnd = CreateWindowExA(0, recorder::ClassWithStyle(0), "ZANT Bug", WS_OVERLAPPEDWINDOW, 40, 30, 250, 150,
                                nullptr, nullptr, nullptr, &marker);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
    EXPECT_EQ(seenCreate.cx, 250);
    EXPECT_EQ(seenCreate.cy, 150);
    EXPECT_EQ(seenCreate.x, 40);
    EXPECT_EQ(seenCreate.y, 30);
    EXPECT_EQ(seenCreate.lpCreateParams, &marker);
    EXPECT_EQ(DWORD(seenCreate.style), DWORD(WS_OVERLAPPEDWINDOW));
    EXPECT_STREQ(seenCreate.lpszName, "ZANT Bug");
    EXPECT_EQ(calcIn.right - calcIn.left, 250);
    // Frame 8 on each side, caption 23 on top.
    EXPECT_EQ(calcOut.left, 48);
    // The window's y of 30, plus 8 of frame and 23 of caption, gives 61; the left edge above is 40
    // + 8 = 48.
    EXPECT_EQ(calcOut.top, 61);
    RECT rc;
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    // Client coordinates start at 0,0, so right and bottom are the client width and height
    // themselves.
    EXPECT_EQ(rc.right, kClientWidth);
    EXPECT_EQ(rc.bottom, kClientHeight);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(Windows, DestroySendsDestroyThenNcDestroyAndTheHandleGoesStale)
{
    HWND hwnd = recorder::Create();
    // Left in the queue on purpose, to show below that destroying the window discards it.
    PostMessageA(hwnd, WM_USER, 0, 0);
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));

    // Its posted message went with it, and every call now fails cleanly.
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    PAINTSTRUCT ps;
    RECT rc;
    // The peek above delivered nothing, so the message is filled in by hand to give
    // DispatchMessageA a stale handle.
    msg.hwnd = hwnd;
    msg.message = WM_USER;
    g_seen.clear();
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_FALSE(UpdateWindow(hwnd));
    EXPECT_FALSE(GetClientRect(hwnd, &rc));
    EXPECT_FALSE(InvalidateRect(hwnd, nullptr, TRUE));
    EXPECT_EQ(BeginPaint(hwnd, &ps), nullptr);
    EXPECT_FALSE(EndPaint(hwnd, &ps));
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    // -1 is the error result, distinct from the 0 that stands for WM_QUIT; a loop testing only for
    // nonzero would run on.
    EXPECT_EQ(GetMessageA(&msg, hwnd, 0, 0), -1);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(DefWindowProcA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(g_seen.empty());
}

// A program's MSG is exactly sizeof(MSG) (28 bytes on 32-bit Windows): the
// queue must write that much and not a byte past it.
TEST_F(Windows, GetAndPeekMessageWriteOneMsgAndNothingPastIt)
{
    HWND hwnd = recorder::Create();
    // The guard bytes need no alignment, so they start right where msg ends and the first byte
    // written too far lands in them.
    struct {
        MSG msg;
        unsigned char after[16];
    } buf;
    for (int call = 0; call < 2; call++) {
        SCOPED_TRACE(call == 0 ? "PeekMessageA" : "GetMessageA");
        std::memset(&buf, 0xA5, sizeof buf);
        // Posted afresh in each round because both calls remove it. The assertion matters for
        // GetMessageA, which would wait forever on an empty queue.
        ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 7, 9));
        BOOL got = call == 0 ? PeekMessageA(&buf.msg, nullptr, 0, 0, PM_REMOVE) : GetMessageA(&buf.msg, nullptr, 0, 0);
        ASSERT_EQ(got, TRUE);
        EXPECT_EQ(buf.msg.message, UINT(WM_USER));
        EXPECT_EQ(buf.msg.wParam, WPARAM(7));
        for (unsigned char b : buf.after)
            EXPECT_EQ(b, 0xA5);
    }
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(Windows, ForeignAndMadeUpHandlesAreNotWindows)
{
    // Besides null and invented numbers, the list has an icon and a module handle: real handles of
    // another kind, which must not be taken for windows either.
    HWND made[] = {nullptr, reinterpret_cast<HWND>(1), reinterpret_cast<HWND>(0x11000001),
                   reinterpret_cast<HWND>(LoadIconA(nullptr, IDI_APPLICATION)),
                   reinterpret_cast<HWND>(GetModuleHandleA(nullptr))};
    for (HWND h : made) {
        RECT rc;
        EXPECT_FALSE(ShowWindow(h, SW_SHOW));
        EXPECT_FALSE(GetClientRect(h, &rc));
        EXPECT_FALSE(DestroyWindow(h));
        EXPECT_FALSE(UpdateWindow(h));
    }
    MSG msg;
    // With no MSG to fill, the call must report the error at once instead of waiting for a
    // message.
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
    EXPECT_FALSE(TranslateMessage(nullptr));
    (void)msg;
}

TEST_F(Windows, CreationFailsCleanly)
{
    struct Case {
        const char *what;
        UINT refuse;        // message answered with `answer`
        LRESULT answer;
        std::vector<UINT> seen;
    };
    // A refused WM_NCCREATE ends before WM_CREATE, so only WM_NCDESTROY follows. After a refused
    // WM_CREATE the window gets the full pair, WM_DESTROY and WM_NCDESTROY.
    const Case cases[] = {
        {"WM_NCCREATE returns FALSE", WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
        {"WM_CREATE returns -1", WM_CREATE, -1, {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_seen.clear();
        g_answer = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT *r) {
            if (m != c.refuse)
                return false;
            *r = c.answer;
            return true;
        };
        EXPECT_EQ(recorder::Create(), nullptr);
        EXPECT_EQ(recorder::Messages(), c.seen);
    }
    g_answer = nullptr;
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

TEST_F(Windows, ClassesAreRegisteredOncePerName)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = recorder::Proc;
    // The registration outlives the test, so no other test in this program may use this name.
    wc.lpszClassName = "OnceOnly";
    EXPECT_NE(RegisterClassA(&wc), 0);
    wc.lpszClassName = "ONCEONLY";  // names compare without case
    EXPECT_EQ(RegisterClassA(&wc), 0);
    wc.lpfnWndProc = nullptr;
    // A new name, so that the missing procedure is the only reason left for the refusal.
    wc.lpszClassName = "NoProc";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(nullptr), 0);
}

// Every SW_ command from a shown and from a hidden window: the state it
// leads to and what ShowWindow returns (the previous visibility).
TEST_F(Windows, ShowWindowCommands)
{
    using S = w32::drv::ShowState;
    struct Case {
        int cmd;
        S fromNormal;
        S fromHidden;
    };
    // Both columns agree in every row: the starting state alters what ShowWindow returns, not
    // where it leads. The SW_SHOWDEFAULT row holds only while W32_SHOW does not ask for another
    // state.
    const Case cases[] = {
        {SW_HIDE, S::Hidden, S::Hidden},
        {SW_SHOWNORMAL, S::Normal, S::Normal},
        {SW_SHOWMINIMIZED, S::Minimized, S::Minimized},
        {SW_SHOWMAXIMIZED, S::Maximized, S::Maximized},
        {SW_SHOWNOACTIVATE, S::Normal, S::Normal},
        {SW_SHOW, S::Normal, S::Normal},
        {SW_MINIMIZE, S::Minimized, S::Minimized},
        {SW_SHOWMINNOACTIVE, S::Minimized, S::Minimized},
        {SW_SHOWNA, S::Normal, S::Normal},
        {SW_RESTORE, S::Normal, S::Normal},
        {SW_SHOWDEFAULT, S::Normal, S::Normal},
        {SW_FORCEMINIMIZE, S::Minimized, S::Minimized},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        HWND hwnd = recorder::Create();
        EXPECT_FALSE(ShowWindow(hwnd, c.cmd));  // was hidden
        EXPECT_EQ(recorder::ShowStateOf(hwnd), c.fromHidden);
        // Brings the window back to normal whatever the command did, so the next call starts
        // visible. The result is not checked because it varies: FALSE after SW_HIDE, TRUE after
        // the others.
        ShowWindow(hwnd, SW_SHOWNORMAL);
        EXPECT_TRUE(ShowWindow(hwnd, c.cmd));  // was visible
        EXPECT_EQ(recorder::ShowStateOf(hwnd), c.fromNormal);
        DestroyWindow(hwnd);
    }
}

TEST_F(Windows, RestoreReturnsAMinimisedWindowToWhereItWas)
{
    using S = w32::drv::ShowState;
    HWND hwnd = recorder::Create();
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    ShowWindow(hwnd, SW_MINIMIZE);
    // Restoring undoes one step at a time: from minimised back to maximised, and only the second
    // call reaches normal.
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_EQ(recorder::ShowStateOf(hwnd), S::Maximized);
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_EQ(recorder::ShowStateOf(hwnd), S::Normal);
    DestroyWindow(hwnd);
}

TEST_F(Windows, QueueOrderIsPostedThenQuitThenPaint)
{
    HWND hwnd = recorder::Create();
    ShowWindow(hwnd, SW_SHOWNORMAL);  // leaves the client area invalid
    // Asked for before either post, yet it must be delivered after both.
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_USER, 1, 2);
    // A message without a window is still fetched, in posting order, by a call that filters on no
    // window.
    PostMessageA(nullptr, WM_USER + 1, 3, 4);

    MSG msg;
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, UINT(WM_USER));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.lParam, 2);
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(7));
    // A WM_PAINT comes as long as the region is invalid, and stops after.
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, UINT(WM_PAINT));
    // Fetching a WM_PAINT does not validate anything, so the same request comes again. Dispatching
    // it does, through the default procedure's paint, and the queue is then empty.
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, UINT(WM_PAINT));
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    DestroyWindow(hwnd);
}

TEST_F(Windows, NoPaintForHiddenOrMinimisedWindows)
{
    HWND hwnd = recorder::Create();
    MSG msg;
    // The damage is kept while the window is hidden, but no WM_PAINT is made from it.
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    g_seen.clear();
    UpdateWindow(hwnd);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ShowWindow(hwnd, SW_RESTORE);
    g_seen.clear();
    UpdateWindow(hwnd);
    // The erase comes second because it is sent from inside the default handling of WM_PAINT, when
    // the paint begins.
    EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    DestroyWindow(hwnd);
}

TEST_F(Windows, CloseRequestsEndInDestroy)
{
    struct Case {
        const char *what;
        std::function<void(HWND)> ask;
    };
    const Case cases[] = {
        {"display close request", [](HWND h) { w32::drv::InputCloseRequest(h); }},
        {"Alt+F4", [](HWND h) {
             w32::drv::InputKey(h, VK_F4, true, true);
             w32::drv::InputKey(h, VK_F4, false, true);
         }},
        {"window menu Close", [](HWND h) { PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND hwnd = recorder::Create();
        g_seen.clear();
        c.ask(hwnd);
        recorder::Pump();
        std::vector<UINT> m = recorder::Messages();
        // What comes before the close differs with the way of asking, so only the last four
        // messages are compared. The minimum keeps the iterator inside the vector when fewer were
        // recorded.
        std::vector<UINT> tail(m.end() - std::min<size_t>(m.size(), 4), m.end());
        EXPECT_EQ(tail, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
        EXPECT_FALSE(DestroyWindow(hwnd));
    }
    // F4 without Alt closes nothing.
    HWND hwnd = recorder::Create();
    w32::drv::InputKey(hwnd, VK_F4, true, false);
    recorder::Pump();
    // Success here is the proof that the window was still alive after the key.
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(Windows, SystemMenuMinimiseAndRestore)
{
    using S = w32::drv::ShowState;
    HWND hwnd = recorder::Create();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    DefWindowProcA(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(recorder::ShowStateOf(hwnd), S::Minimized);
    // The low four bits of the command must be masked off before comparing: 0xF122 has to act as
    // SC_RESTORE, 0xF120.
    DefWindowProcA(hwnd, WM_SYSCOMMAND, SC_RESTORE | 2, 0);  // low bits are the system's own
    EXPECT_EQ(recorder::ShowStateOf(hwnd), S::Normal);
    DestroyWindow(hwnd);
}

TEST_F(Windows, TranslateMessageMakesCharacters)
{
    HWND hwnd = recorder::Create();
    // The 1 is lParam, a repeat count of one. 'Q' is the virtual key code, which is the same with
    // or without Shift; with no Shift held the character made is 'q'.
    MSG key{hwnd, WM_KEYDOWN, 'Q', 1, 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&key));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_CHAR));
    EXPECT_EQ(msg.wParam, WPARAM('q'));
    // A function key has no character, so nothing is translated and the result is FALSE.
    key.wParam = VK_F4;
    EXPECT_FALSE(TranslateMessage(&key));
    DestroyWindow(hwnd);
}

// The launcher's show state (W32_SHOW) and the first ShowWindow: it wins
// over SW_SHOWDEFAULT, SW_SHOWNORMAL and SW_SHOW on the first call only.
TEST(LauncherShowState, OverridesTheFirstPlainShowOnly)
{
    struct Case {
        const char *env;
        const char *first;
        const char *expected;
    };
    // A start hidden at the launcher's request says so, once.
    const std::string hidden = testsupport::SpeakerOf(SHOW_PROBE_EXE) + "the window starts hidden, as the launcher asked (SW_HIDE), so nothing of it "
                               "appears on the display.\n";
    // Take W32_SHOW=2 with first command 1: the plain first show becomes minimised, the second
    // SW_SHOWNORMAL is obeyed, and SW_SHOWDEFAULT gives the launcher's state again. With first
    // command 3 the explicit maximise wins, but the closing SW_SHOWDEFAULT still follows the
    // launcher.
    const Case cases[] = {
        {"W32_SHOW", "10", "Normal Normal Normal"},
        {"W32_SHOW=SW_SHOWMINIMIZED", "10", "Minimized Normal Minimized"},
        {"W32_SHOW=2", "1", "Minimized Normal Minimized"},
        {"W32_SHOW=showminimized", "5", "Minimized Normal Minimized"},
        {"W32_SHOW=SW_SHOWMINIMIZED", "3", "Maximized Normal Minimized"},
        {"W32_SHOW=SW_HIDE", "1", "Hidden Normal Hidden"},
        {"W32_SHOW=0", "0", "Hidden Normal Hidden"},
        {"W32_SHOW=SW_HIDE", "3", "Maximized Normal Hidden"},
        {"W32_SHOW=SW_SHOWMAXIMIZED", "10", "Maximized Normal Maximized"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.env) + " first=" + c.first);
        // The probe shows with `first`, then with SW_SHOWNORMAL, then with
        // SW_SHOWDEFAULT, and prints the state after each.
        auto r = testsupport::RunProgram(SHOW_PROBE_EXE, {c.first}, {"W32_DRIVER=headless", c.env});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.expected) + "\n");
        // rfind from position 0 tests for a prefix. "Hidden Normal Hidden" expects the notice;
        // "Maximized Normal Hidden" does not, as that window only ends hidden.
        EXPECT_EQ(r.err, std::string(c.expected).rfind("Hidden", 0) == 0 ? hidden : "");
    }
    // A value that cannot be read leaves the states as if none were set, but it is reported on the
    // error stream.
    auto bad = testsupport::RunProgram(SHOW_PROBE_EXE, {"10"}, {"W32_DRIVER=headless", "W32_SHOW=sideways"});
    EXPECT_EQ(bad.out, "Normal Normal Normal\n");
    EXPECT_EQ(bad.err, testsupport::SpeakerOf(SHOW_PROBE_EXE) + "W32_SHOW=\"sideways\" is not a show state (SW_ name or 0 to 11), so it is ignored.\n");
}

}  // namespace
