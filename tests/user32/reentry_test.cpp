// reentry_test.cpp - a window procedure that destroys its own window, or
// ends or deletes its paint DC, from inside a message the layer sends it.
// The call that sent the message must give its failure or neutral value,
// and nothing may touch the destroyed window again (under the sanitizer
// build a stale record would be a heap use after free).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "recorder.h"
#include "support/process.h"

using recorder::g_answer;
using recorder::g_seen;

namespace {

class Reentry : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_answer = nullptr;
        recorder::ClassWithStyle(0);  // selects the headless display
    }
    void TearDown() override
    {
        g_answer = nullptr;
        MSG msg;  // leave nothing queued for the next test
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

HWND CreateStyled(DWORD style)
{
    return CreateWindowExA(0, recorder::ClassWithStyle(0), "Test", style, 40, 30, 250, 150, nullptr, nullptr,
                           nullptr, nullptr);
}

// How far the window is brought before the call under test.
enum class Start { None, Hidden, Shown, Maximized };

// Each case: the message whose handling destroys the window, what brings the
// layer to send it, and what that call must return.
TEST_F(Reentry, WindowDestroyedFromInsideEachMessageTheLayerSends)
{
    using S = w32::drv::ShowState;
    struct Case {
        const char *what;
        UINT destroyOn;
        Start start;
        std::function<LRESULT(HWND *)> call;  // may set the window (creation)
        LRESULT expected;
    };
    auto create = [](DWORD style) {
        return [style](HWND *h) {
            *h = CreateStyled(style);
            return LRESULT(*h);
        };
    };
    auto show = [](int cmd) { return [cmd](HWND *h) { return LRESULT(ShowWindow(*h, cmd)); }; };
    auto pump = [](std::function<void(HWND)> input) {
        return [input](HWND *h) {
            input(*h);
            recorder::Pump();
            return LRESULT(0);
        };
    };
    const Case cases[] = {
        {"CreateWindowExA, WM_NCCREATE", WM_NCCREATE, Start::None, create(WS_OVERLAPPEDWINDOW), 0},
        {"CreateWindowExA, WM_NCCALCSIZE", WM_NCCALCSIZE, Start::None, create(WS_OVERLAPPEDWINDOW), 0},
        {"CreateWindowExA, WM_CREATE", WM_CREATE, Start::None, create(WS_OVERLAPPEDWINDOW), 0},
        {"CreateWindowExA visible, WM_SHOWWINDOW", WM_SHOWWINDOW, Start::None,
         create(WS_OVERLAPPEDWINDOW | WS_VISIBLE), 0},
        {"CreateWindowExA visible, WM_SIZE", WM_SIZE, Start::None, create(WS_OVERLAPPEDWINDOW | WS_VISIBLE), 0},
        {"CreateWindowExA maximised, WM_SIZE", WM_SIZE, Start::None,
         create(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MAXIMIZE), 0},
        {"ShowWindow normal, WM_SHOWWINDOW", WM_SHOWWINDOW, Start::Hidden, show(SW_SHOWNORMAL), FALSE},
        {"ShowWindow normal, WM_SIZE", WM_SIZE, Start::Hidden, show(SW_SHOWNORMAL), FALSE},
        {"ShowWindow maximised, WM_SIZE", WM_SIZE, Start::Shown, show(SW_SHOWMAXIMIZED), TRUE},
        {"ShowWindow restore, WM_SIZE", WM_SIZE, Start::Maximized, show(SW_RESTORE), TRUE},
        {"ShowWindow minimise, WM_SIZE", WM_SIZE, Start::Shown, show(SW_MINIMIZE), TRUE},
        {"ShowWindow hide, WM_SHOWWINDOW", WM_SHOWWINDOW, Start::Shown, show(SW_HIDE), TRUE},
        {"UpdateWindow, WM_PAINT", WM_PAINT, Start::Hidden,
         [](HWND *h) {
             ShowWindow(*h, SW_SHOWNORMAL);
             return LRESULT(UpdateWindow(*h));
         },
         FALSE},
        {"UpdateWindow, WM_ERASEBKGND", WM_ERASEBKGND, Start::Hidden,
         [](HWND *h) {
             ShowWindow(*h, SW_SHOWNORMAL);
             return LRESULT(UpdateWindow(*h));
         },
         FALSE},
        {"BeginPaint, WM_ERASEBKGND", WM_ERASEBKGND, Start::Shown,
         [](HWND *h) {
             InvalidateRect(*h, nullptr, TRUE);
             PAINTSTRUCT ps;
             HDC hdc = BeginPaint(*h, &ps);
             EXPECT_EQ(ps.hdc, nullptr);
             EXPECT_FALSE(EndPaint(*h, &ps));
             return LRESULT(hdc);
         },
         0},
        {"DispatchMessageA, WM_USER", WM_USER, Start::Shown,
         [](HWND *h) {
             MSG m{};
             m.hwnd = *h;
             m.message = WM_USER;
             return DispatchMessageA(&m);
         },
         0},
        {"DefWindowProcA WM_SYSCOMMAND SC_MAXIMIZE, WM_SIZE", WM_SIZE, Start::Shown,
         [](HWND *h) { return DefWindowProcA(*h, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }, 0},
        {"DefWindowProcA WM_SYSCOMMAND SC_CLOSE, WM_CLOSE", WM_CLOSE, Start::Shown,
         [](HWND *h) { return DefWindowProcA(*h, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
        {"DefWindowProcA WM_PAINT, WM_ERASEBKGND", WM_ERASEBKGND, Start::Shown,
         [](HWND *h) {
             InvalidateRect(*h, nullptr, TRUE);
             return DefWindowProcA(*h, WM_PAINT, 0, 0);
         },
         0},
        {"display resize, WM_SIZE", WM_SIZE, Start::Shown,
         [](HWND *h) {
             w32::drv::InputResize(*h, 300, 200);
             return LRESULT(UpdateWindow(*h));
         },
         FALSE},
        {"display iconifies, WM_SIZE", WM_SIZE, Start::Shown,
         [](HWND *h) {
             w32::drv::InputShowState(*h, S::Minimized);
             return LRESULT(UpdateWindow(*h));
         },
         FALSE},
        {"display restores, WM_SIZE", WM_SIZE, Start::Shown,
         [](HWND *h) {
             w32::drv::InputShowState(*h, S::Minimized);
             w32::drv::InputShowState(*h, S::Normal);
             return LRESULT(UpdateWindow(*h));
         },
         FALSE},
        {"display damage, WM_ERASEBKGND", WM_ERASEBKGND, Start::Shown,
         pump([](HWND h) { w32::drv::InputDamage(h, RECT{0, 0, 10, 10}); }), 0},
        {"display close request, WM_SYSCOMMAND", WM_SYSCOMMAND, Start::Shown,
         pump([](HWND h) { w32::drv::InputCloseRequest(h); }), 0},
        {"display key, WM_KEYDOWN", WM_KEYDOWN, Start::Shown, pump([](HWND h) {
             w32::drv::InputKey(h, 'A', true, false);
             w32::drv::InputKey(h, 'A', false, false);
         }),
         0},
        {"display Alt+F4, WM_SYSKEYDOWN", WM_SYSKEYDOWN, Start::Shown,
         pump([](HWND h) { w32::drv::InputKey(h, VK_F4, true, true); }), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND hwnd = nullptr;
        if (c.start != Start::None) {
            hwnd = CreateStyled(WS_OVERLAPPEDWINDOW);
            ASSERT_NE(hwnd, nullptr);
            if (c.start == Start::Shown || c.start == Start::Maximized) {
                ShowWindow(hwnd, c.start == Start::Shown ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
                UpdateWindow(hwnd);
            }
        }
        HWND destroyed = nullptr;
        BOOL destroyedOk = FALSE;
        g_seen.clear();
        g_answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT *r) {
            if (m != c.destroyOn || destroyed != nullptr)
                return false;
            destroyed = h;
            destroyedOk = DestroyWindow(h);
            *r = m == WM_NCCREATE ? TRUE : 0;  // what a live window would answer
            return true;
        };
        EXPECT_EQ(c.call(&hwnd), c.expected);
        g_answer = nullptr;

        ASSERT_NE(destroyed, nullptr) << "the message was not sent";
        EXPECT_TRUE(destroyedOk);
        // WM_NCDESTROY is the last message the window got, and the handle
        // is stale for every call.
        ASSERT_FALSE(g_seen.empty());
        EXPECT_EQ(g_seen.back().msg, UINT(WM_NCDESTROY));
        RECT rc;
        EXPECT_FALSE(GetClientRect(destroyed, &rc));
        EXPECT_FALSE(DestroyWindow(destroyed));
        g_seen.clear();
        recorder::Pump();
        EXPECT_TRUE(g_seen.empty()) << "a message reached the destroyed window";
    }
}

// A refused WM_NCCREATE ends the creation with WM_NCDESTROY; a DestroyWindow
// from inside that message finds the window already on its way out.
TEST_F(Reentry, DestroyWindowInsideTheNcDestroyOfARefusedCreation)
{
    BOOL inner = TRUE;
    g_answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT *r) {
        if (m == WM_NCCREATE) {
            *r = FALSE;
            return true;
        }
        if (m == WM_NCDESTROY)
            inner = DestroyWindow(h);
        return false;
    };
    EXPECT_EQ(CreateStyled(WS_OVERLAPPEDWINDOW), nullptr);
    EXPECT_FALSE(inner);
    EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));
}

// The paint DC belongs to the paint: a DeleteDC or DeleteObject of it from
// inside WM_ERASEBKGND or WM_PAINT is refused and the paint goes on, and a
// window destroyed between BeginPaint and EndPaint takes its DC with it.
TEST_F(Reentry, PaintDcDeletedOrOrphanedFromInsideThePaint)
{
    HWND hwnd = CreateStyled(WS_OVERLAPPEDWINDOW);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);

    BOOL deletedDc = TRUE, deletedObject = TRUE;
    g_answer = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT *) {
        if (m == WM_ERASEBKGND) {
            deletedDc = DeleteDC(reinterpret_cast<HDC>(w));
            deletedObject = DeleteObject(reinterpret_cast<HGDIOBJ>(w));
        }
        return false;
    };
    InvalidateRect(hwnd, nullptr, TRUE);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    EXPECT_FALSE(deletedDc);
    EXPECT_FALSE(deletedObject);
    ASSERT_NE(hdc, nullptr);
    EXPECT_FALSE(DeleteDC(hdc));
    EXPECT_FALSE(DeleteObject(hdc));
    EXPECT_NE(SetPixel(hdc, 1, 1, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_TRUE(EndPaint(hwnd, &ps));

    // EndPaint from inside WM_ERASEBKGND ends the paint there: BeginPaint
    // has no DC left to give.
    BOOL ended = FALSE;
    g_answer = [&](HWND h, UINT m, WPARAM w, LPARAM, LRESULT *r) {
        if (m != WM_ERASEBKGND)
            return false;
        PAINTSTRUCT inner{};
        inner.hdc = reinterpret_cast<HDC>(w);
        ended = EndPaint(h, &inner);
        *r = 1;
        return true;
    };
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_EQ(BeginPaint(hwnd, &ps), nullptr);
    EXPECT_TRUE(ended);
    EXPECT_EQ(ps.hdc, nullptr);
    EXPECT_FALSE(EndPaint(hwnd, &ps));

    // Destroyed between BeginPaint and EndPaint: the DC is gone with it.
    g_answer = nullptr;
    InvalidateRect(hwnd, nullptr, FALSE);
    hdc = BeginPaint(hwnd, &ps);
    ASSERT_NE(hdc, nullptr);
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(SetPixel(hdc, 1, 1, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(GetPixel(hdc, 1, 1), CLR_INVALID);
    EXPECT_FALSE(EndPaint(hwnd, &ps));
}

}  // namespace

namespace {

// The same through the headless display's script: each command reports to
// the layer, the program's procedure destroys its window inside the
// message that report leads to, and the program ends as after a close.
TEST(ReentryScript, WindowDestroyedFromInsideWhatTheDisplayReports)
{
    struct Case {
        UINT msg;
        int nth;  // counted from the start of the message loop
        const char *script;
    };
    const Case cases[] = {
        {WM_SIZE, 1, "resize 300 200"},
        {WM_SIZE, 1, "minimize"},
        {WM_SIZE, 2, "minimize; restore"},
        {WM_SIZE, 1, "maximize"},
        {WM_SIZE, 2, "maximize"},
        {WM_SIZE, 3, "maximize; restore"},
        {WM_SIZE, 4, "maximize; restore"},
        {WM_PAINT, 1, "expose 0 0 10 10"},
        {WM_ERASEBKGND, 1, "expose 0 0 10 10"},
        {WM_KEYDOWN, 1, "key a"},
        {WM_CHAR, 1, "key a"},
        {WM_SYSKEYDOWN, 1, "key alt+f4"},
        {WM_SYSCOMMAND, 1, "close"},
        {WM_CLOSE, 1, "close"},
    };
    for (const Case &c : cases) {
        std::string what = std::to_string(c.msg) + " #" + std::to_string(c.nth) + ": " + c.script;
        SCOPED_TRACE(what);
        auto r = testsupport::RunProgram(DESTROY_PROBE_EXE, {std::to_string(c.msg), std::to_string(c.nth)},
                                         {"W32_DRIVER=headless", std::string("W32_HEADLESS_SCRIPT=") + c.script});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "destroyed in " + std::to_string(c.msg) + "\n");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

// A window shown, painted or destroyed from inside WM_NCCREATE or
// WM_NCCALCSIZE has no display window yet: the layer keeps the state, and
// the display window, once made, starts in it.
TEST_F(Reentry, WindowShownBeforeItsDisplayWindowExists)
{
    for (UINT during : {UINT(WM_NCCREATE), UINT(WM_NCCALCSIZE)}) {
        SCOPED_TRACE(during == WM_NCCREATE ? "WM_NCCREATE" : "WM_NCCALCSIZE");
        for (bool destroy : {false, true}) {
            g_answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT *) {
                if (m == during) {
                    ShowWindow(h, SW_SHOWNORMAL);
                    UpdateWindow(h);
                    InvalidateRect(h, nullptr, TRUE);
                    if (destroy)
                        DestroyWindow(h);
                }
                return false;
            };
            HWND hwnd = CreateStyled(WS_OVERLAPPEDWINDOW);
            g_answer = nullptr;
            if (destroy) {
                EXPECT_EQ(hwnd, nullptr);
                continue;
            }
            ASSERT_NE(hwnd, nullptr);
            EXPECT_TRUE(IsWindowVisible(hwnd));
            g_seen.clear();
            EXPECT_TRUE(UpdateWindow(hwnd));
            EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
            EXPECT_TRUE(DestroyWindow(hwnd));
        }
    }
}
