// geometry_test.cpp - windows at the edges of the coordinate range and of
// any sensible size: geometry that wraps nowhere, sizes clamped as Windows
// clamps them, and a surface that cannot be had refused in one sentence.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "driver/driver.h"
#include "recorder.h"

using recorder::g_answer;
using recorder::g_seen;

inline bool operator==(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream &operator<<(std::ostream &os, const RECT &r)
{
    return os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

class Geometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_answer = nullptr;
    }
    void TearDown() override { g_answer = nullptr; }
};

// A captioned sizable window spends 8 pixels on each side and 23 on the
// caption; a position too close to the end of the range moves the window
// back so that it ends at INT_MAX with the size asked for.
TEST_F(Geometry, PositionsAtTheEndsOfTheRangeKeepTheSize)
{
    struct Case {
        int x, y, w, h;
        RECT window;  // what the program is told in WM_NCCALCSIZE
        int clientW, clientH;
    };
    const Case cases[] = {
        {INT_MAX, INT_MAX, 250, 150, {INT_MAX - 250, INT_MAX - 150, INT_MAX, INT_MAX}, 234, 111},
        {INT_MAX - 100, 7, 250, 150, {INT_MAX - 250, 7, INT_MAX, 157}, 234, 111},
        {INT_MIN + 1, INT_MIN, 250, 150, {INT_MIN + 1, INT_MIN, INT_MIN + 251, INT_MIN + 150}, 234, 111},
        {INT_MAX - 3, INT_MAX - 3, 2, 2, {INT_MAX - 3, INT_MAX - 3, INT_MAX - 1, INT_MAX - 1}, 0, 0},
        {INT_MIN + 1, INT_MIN + 1, 0, 0, {INT_MIN + 1, INT_MIN + 1, INT_MIN + 1, INT_MIN + 1}, 0, 0},
        {5, 6, -10, INT_MIN, {5, 6, 5, 6}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        RECT calcIn{};
        CREATESTRUCTA cs{};
        g_answer = [&](HWND, UINT m, WPARAM, LPARAM l, LRESULT *) {
            if (m == WM_NCCALCSIZE)
                calcIn = *reinterpret_cast<RECT *>(l);
            if (m == WM_CREATE)
                cs = *reinterpret_cast<CREATESTRUCTA *>(l);
            return false;
        };
        HWND hwnd = CreateWindowExA(0, recorder::ClassWithStyle(0), "Far", WS_OVERLAPPEDWINDOW, c.x, c.y, c.w, c.h,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(calcIn, c.window);
        EXPECT_EQ(cs.x, int(c.window.left));
        EXPECT_EQ(cs.y, int(c.window.top));
        EXPECT_EQ(cs.cx, int(c.window.right - c.window.left));
        EXPECT_EQ(cs.cy, int(c.window.bottom - c.window.top));
        RECT rc;
        ASSERT_TRUE(GetClientRect(hwnd, &rc));
        EXPECT_EQ(rc, (RECT{0, 0, c.clientW, c.clientH}));
        DestroyWindow(hwnd);
    }
}

// The display grows a window that ends at INT_MAX: it grows towards the
// origin instead of past the end of the range.
TEST_F(Geometry, GrowingAWindowAtTheEndOfTheRange)
{
    HWND hwnd = CreateWindowExA(0, recorder::ClassWithStyle(0), "Far", WS_OVERLAPPEDWINDOW, INT_MAX, INT_MAX, 250,
                                150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    w32::drv::InputResize(hwnd, 300, 200);
    RECT rc;
    GetClientRect(hwnd, &rc);
    EXPECT_EQ(rc, (RECT{0, 0, 300, 200}));
    EXPECT_EQ(w32::user::FindWindowRecord(hwnd)->rect, (RECT{INT_MAX - 316, INT_MAX - 239, INT_MAX, INT_MAX}));
    DestroyWindow(hwnd);
}

}  // namespace
