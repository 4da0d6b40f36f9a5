// paint_test.cpp - update regions after showing, exposing and resizing;
// what BeginPaint gives and what erasing touches.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "recorder.h"
#include "support/card_picture.h"

using recorder::g_answer;
using recorder::g_seen;
using testsupport::kClientHeight;
using testsupport::kClientWidth;

namespace {

// Checks which pixels of a window count as invalid after it is shown, exposed, resized or
// restored, and how painting clears them. Tests feed display events through w32::drv calls, then
// read the update region from the window's record, as an area or as normalised coverage, because
// GetUpdateRect gives only a bounding box. Sent messages collect in the process-wide g_seen, and
// g_answer can step in before the default handling. The fixture resets both, so one test's traffic
// cannot show up in the next.
class Painting : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_answer = nullptr;
    }
    void TearDown() override { g_answer = nullptr; }

    // A shown window of ZantBug's size painted once, so its region is empty.
    HWND Shown(UINT classStyle = 0)
    {
        HWND hwnd = recorder::Create(classStyle);
        // Showing leaves the whole client area invalid and UpdateWindow paints it at once. The log
        // is cleared last, so that later checks see none of the creation, show or paint messages.
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        g_seen.clear();
        return hwnd;
    }

    // Needs a live window, since the record is dereferenced directly. Overlapping damage counts
    // once.
    long Area(HWND hwnd) { return w32::user::FindWindowRecord(hwnd)->update.Area(); }
};

TEST_F(Painting, ShowingInvalidatesTheWholeClientAreaAndUpdateWindowPaintsIt)
{
    HWND hwnd = recorder::Create();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    RECT r;
    EXPECT_TRUE(GetUpdateRect(hwnd, &r, FALSE));
    EXPECT_EQ(r, (RECT{0, 0, kClientWidth, kClientHeight}));
    g_seen.clear();
    UpdateWindow(hwnd);
    // WM_PAINT comes first because Proc logs a message on entry, and the erase is sent from inside
    // its default handling.
    EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
    g_seen.clear();
    UpdateWindow(hwnd);  // nothing invalid: nothing sent
    EXPECT_TRUE(g_seen.empty());
    DestroyWindow(hwnd);
}

TEST_F(Painting, ExposedRectanglesGatherAndAreClippedToTheClientArea)
{
    HWND hwnd = Shown();
    w32::drv::InputDamage(hwnd, RECT{10, 10, 20, 20});
    w32::drv::InputDamage(hwnd, RECT{15, 15, 25, 25});   // overlaps the first
    w32::drv::InputDamage(hwnd, RECT{200, 100, 400, 300});  // runs off the edge
    // Two 10x10 squares share 5x5 pixels, hence minus 25. The third rectangle is cut to x 200-234
    // and y 100-111, leaving 34 * 11, for 549 in all.
    EXPECT_EQ(Area(hwnd), 100 + 100 - 25 + 34 * 11);
    RECT r;
    GetUpdateRect(hwnd, &r, FALSE);
    EXPECT_EQ(r, (RECT{10, 10, kClientWidth, kClientHeight}));
    DestroyWindow(hwnd);
}

// Class style 0 keeps what was drawn when the window grows and invalidates
// only the new strips; shrinking invalidates nothing. CS_HREDRAW and
// CS_VREDRAW invalidate everything on a change in their direction.
TEST_F(Painting, ResizeInvalidatesByClassStyle)
{
    struct Case {
        const char *what;
        UINT style;
        int w, h;
        std::vector<RECT> invalid;
    };
    // Each case starts from a 234x111 client area. Growing to 300x200 adds a right strip of the
    // full new height and a bottom strip only as wide as the old area, so the two do not overlap.
    const Case cases[] = {
        {"grow both ways", 0, 300, 200, {{234, 0, 300, 200}, {0, 111, 234, 200}}},
        {"grow wider", 0, 300, 111, {{234, 0, 300, 111}}},
        {"grow taller", 0, 234, 150, {{0, 111, 234, 150}}},
        {"shrink", 0, 150, 60, {}},
        {"shrink width, grow height", 0, 150, 200, {{0, 111, 150, 200}}},
        {"HREDRAW, wider", CS_HREDRAW, 300, 111, {{0, 0, 300, 111}}},
        {"HREDRAW, only taller", CS_HREDRAW, 234, 150, {{0, 111, 234, 150}}},
        {"VREDRAW, shorter", CS_VREDRAW, 234, 100, {{0, 0, 234, 100}}},
        {"both, narrower", CS_HREDRAW | CS_VREDRAW, 200, 111, {{0, 0, 200, 111}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND hwnd = Shown(c.style);
        w32::drv::InputResize(hwnd, c.w, c.h);
        // Coverage normalises both sides, so the layer may split the strips differently from the
        // table.
        EXPECT_EQ(recorder::UpdateCoverage(hwnd), recorder::Coverage(c.invalid));
        RECT rc;
        GetClientRect(hwnd, &rc);
        EXPECT_EQ(rc, (RECT{0, 0, c.w, c.h}));
        DestroyWindow(hwnd);
    }
}

TEST_F(Painting, ShrinkingCutsAPendingRegionToTheNewSize)
{
    HWND hwnd = Shown();
    InvalidateRect(hwnd, nullptr, TRUE);
    w32::drv::InputResize(hwnd, 100, 50);
    EXPECT_EQ(recorder::UpdateCoverage(hwnd), recorder::Coverage({{0, 0, 100, 50}}));
    DestroyWindow(hwnd);
}

TEST_F(Painting, BeginPaintReportsTheRegionValidatesItAndErasesOnlyInsideIt)
{
    HWND hwnd = Shown();
    // This reference points into the window's record, so it must not be used after DestroyWindow.
    w32::Surface &s = w32::user::FindWindowRecord(hwnd)->surface;
    std::fill(s.pixels.begin(), s.pixels.end(), 0x123456u);
    w32::drv::InputDamage(hwnd, RECT{5, 6, 15, 16});
    w32::drv::InputDamage(hwnd, RECT{100, 50, 110, 52});

    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    ASSERT_NE(hdc, nullptr);
    EXPECT_EQ(ps.hdc, hdc);
    // rcPaint is the box around both damaged rectangles, while erasing must keep to the rectangles
    // themselves; the pixel loop below tells the two apart.
    EXPECT_EQ(ps.rcPaint, (RECT{5, 6, 110, 52}));
    EXPECT_FALSE(ps.fErase);  // the class brush erased it
    EXPECT_EQ(recorder::Messages(), (std::vector<UINT>{WM_ERASEBKGND}));
    EXPECT_EQ(Area(hwnd), 0);
    EXPECT_TRUE(EndPaint(hwnd, &ps));

    long white = 0;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            bool inside = (x >= 5 && x < 15 && y >= 6 && y < 16) || (x >= 100 && x < 110 && y >= 50 && y < 52);
            uint32_t want = inside ? 0xFFFFFFu : 0x123456u;
            ASSERT_EQ(s.Row(y)[x], want) << x << "," << y;
            white += inside;
        }
    // 10 * 10 pixels from the first rectangle plus 10 * 2 from the second.
    EXPECT_EQ(white, 120);
    DestroyWindow(hwnd);
}

TEST_F(Painting, FEraseStaysSetWhenNothingErased)
{
    HWND hwnd = Shown();
    // Proc returns the result slot whenever this returns true, so it has to be filled first.
    g_answer = [](HWND, UINT m, WPARAM, LPARAM, LRESULT *r) {
        if (m != WM_ERASEBKGND)
            return false;
        *r = 0;  // "not erased"
        return true;
    };
    InvalidateRect(hwnd, nullptr, TRUE);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EXPECT_TRUE(ps.fErase);
    EndPaint(hwnd, &ps);

    InvalidateRect(hwnd, nullptr, FALSE);  // no erase asked: no WM_ERASEBKGND
    g_seen.clear();
    BeginPaint(hwnd, &ps);
    // The erase left undone in the first paint does not carry over to this one.
    EXPECT_FALSE(ps.fErase);
    EXPECT_TRUE(g_seen.empty());
    EndPaint(hwnd, &ps);
    DestroyWindow(hwnd);
}

TEST_F(Painting, RestoringFromMinimisedRepaintsTheWholeClientArea)
{
    HWND hwnd = Shown();
    w32::drv::InputShowState(hwnd, w32::drv::ShowState::Minimized);
    // The region was already empty, so minimising must add nothing to it.
    EXPECT_EQ(Area(hwnd), 0);
    w32::drv::InputShowState(hwnd, w32::drv::ShowState::Normal);
    EXPECT_EQ(recorder::UpdateCoverage(hwnd), recorder::Coverage({{0, 0, kClientWidth, kClientHeight}}));
    DestroyWindow(hwnd);
}

}  // namespace
