// geometry_test.cpp - windows at the edges of the coordinate range and of
// any sensible size: geometry that wraps nowhere, sizes clamped as Windows
// clamps them, and a surface that cannot be had refused in one sentence.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "recorder.h"
#include "support/card_picture.h"
#include "support/process.h"

using recorder::g_answer;
using recorder::g_seen;
using testsupport::kClientHeight;
using testsupport::kClientWidth;

// Under AddressSanitizer a failed allocation ends the process unless the
// allocator may return null: the tests below need it to fail as it does
// elsewhere.
#if defined(__SANITIZE_ADDRESS__)
#define GEOMETRY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GEOMETRY_TEST_ASAN 1
#endif
#endif
#ifdef GEOMETRY_TEST_ASAN
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

// The headless screen is 1024 x 768, so the largest window (the screen plus
// 8 pixels of sizing frame on each side and a 23-pixel caption) is
// 1040 x 807, and its client area is the screen.
constexpr int kMaxTrackW = 1024 + 2 * 8;
constexpr int kMaxTrackH = 768 + 23 + 2 * 8;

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

// Sizes past the largest window are cut to it, as Windows does with
// ptMaxTrackSize; a window without a frame gets it all as client area.
TEST_F(Geometry, SizesAreClampedToTheLargestWindow)
{
    struct Case {
        DWORD style;
        int w, h;
        int cx, cy;            // the window size the program is told
        int clientW, clientH;
    };
    const Case cases[] = {
        {WS_OVERLAPPEDWINDOW, INT_MAX, INT_MAX, kMaxTrackW, kMaxTrackH, 1024, 768},
        {WS_OVERLAPPEDWINDOW, 2000, 100, kMaxTrackW, 100, 1024, 61},
        {WS_OVERLAPPEDWINDOW, 250, 100000, 250, kMaxTrackH, 234, 768},
        {WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 640, 480, 624, 441},
        {0, INT_MAX, INT_MAX, kMaxTrackW, kMaxTrackH, kMaxTrackW, kMaxTrackH},  // no frame, no caption
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << std::dec << " " << c.w << "x" << c.h);
        CREATESTRUCTA cs{};
        g_answer = [&](HWND, UINT m, WPARAM, LPARAM l, LRESULT *) {
            if (m == WM_CREATE)
                cs = *reinterpret_cast<CREATESTRUCTA *>(l);
            return false;
        };
        HWND hwnd = CreateWindowExA(0, recorder::ClassWithStyle(0), "Big", c.style, 0, 0, c.w, c.h, nullptr, nullptr,
                                    nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(cs.cx, c.cx);
        EXPECT_EQ(cs.cy, c.cy);
        RECT rc;
        GetClientRect(hwnd, &rc);
        EXPECT_EQ(rc, (RECT{0, 0, c.clientW, c.clientH}));
        DestroyWindow(hwnd);
    }
}

// The display may report any size; the window takes no more than the
// largest window's client area, and WM_SIZE says what it took.
TEST_F(Geometry, DisplayResizesAreClampedToTheLargestWindow)
{
    struct Case {
        int w, h;
        int clientW, clientH;
    };
    const Case cases[] = {
        {100000, 100000, 1024, 768},
        {INT_MAX, INT_MAX, 1024, 768},
        {1025, 300, 1024, 300},
        {500, 769, 500, 768},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        HWND hwnd = recorder::Create();
        ShowWindow(hwnd, SW_SHOWNORMAL);
        g_seen.clear();
        w32::drv::InputResize(hwnd, c.w, c.h);
        RECT rc;
        GetClientRect(hwnd, &rc);
        EXPECT_EQ(rc, (RECT{0, 0, c.clientW, c.clientH}));
        ASSERT_EQ(recorder::Messages(), (std::vector<UINT>{WM_SIZE}));
        EXPECT_EQ(g_seen[0].lParam, MAKELPARAM(c.clientW, c.clientH));
        RECT window = w32::user::FindWindowRecord(hwnd)->rect;
        EXPECT_EQ(window.right - window.left, c.clientW + 16);
        EXPECT_EQ(window.bottom - window.top, c.clientH + 39);
        DestroyWindow(hwnd);
    }
}

// Blocks of 128 KiB and more come straight from mmap and go back on free
// (a fixed threshold, where glibc would raise it after the first such free),
// so no earlier test leaves a freed surface in the heap for the limited
// allocation below to reuse.
#ifdef M_MMAP_THRESHOLD
const int g_mmapThreshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif

// The process's address space limited to just above what it uses now, so
// that a window surface of some megabytes cannot be allocated; lifted again
// when the object goes.
class AddressSpaceLimit {
public:
    AddressSpaceLimit()
    {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = VmSize() + (1u << 20);
        setrlimit(RLIMIT_AS, &tight);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }

private:
    static rlim_t VmSize()
    {
        FILE *f = std::fopen("/proc/self/status", "r");
        char line[256];
        rlim_t kb = 0;
        while (f && std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmSize:", 7) == 0)
                kb = std::strtoul(line + 7, nullptr, 10);
        if (f)
            std::fclose(f);
        return kb * 1024;
    }
    rlimit saved_;
};

// A surface that cannot be allocated: one sentence, and a failure result.
// The creation fails with WM_NCDESTROY after the WM_NCCALCSIZE that sized
// it; the resize is refused and the window keeps its size.
TEST_F(Geometry, ASurfaceThatCannotBeAllocatedIsRefused)
{
    HWND small = recorder::Create();
    ShowWindow(small, SW_SHOWNORMAL);
    g_seen.clear();

    testing::internal::CaptureStderr();
    HWND big;
    {
        AddressSpaceLimit limit;
        big = recorder::Create(0, INT_MAX, INT_MAX);
        w32::drv::InputResize(small, 1024, 768);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_NCDESTROY}));
    RECT rc;
    GetClientRect(small, &rc);
    EXPECT_EQ(rc, (RECT{0, 0, kClientWidth, kClientHeight}));
    EXPECT_NE(err.find(testsupport::OwnSpeaker() + "there is not enough memory for a window of 1024 x 768 pixels.\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find(testsupport::OwnSpeaker() + "there is not enough memory to make the window 1024 x 768 pixels, so it keeps its "
                       "size.\n"),
              std::string::npos)
        << err;

    // With the memory back, both work.
    w32::drv::InputResize(small, 1024, 768);
    GetClientRect(small, &rc);
    EXPECT_EQ(rc, (RECT{0, 0, 1024, 768}));
    big = recorder::Create(0, INT_MAX, INT_MAX);
    EXPECT_NE(big, nullptr);
    DestroyWindow(big);
    DestroyWindow(small);
}

}  // namespace
