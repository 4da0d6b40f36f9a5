// window.h - user32's window records, shared by its source files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/region.h"
#include "base/surface.h"
#include "driver/driver.h"

namespace w32::user {

// Frame metrics: what a captioned, sizable window spends on its frame.
// The numbers are those of Windows 10 at 96 DPI, so a 250 x 150 window
// has a 234 x 111 client area.
constexpr int kCaptionHeight = 23;  // SM_CYCAPTION
constexpr int kSizingFrame = 8;     // SM_CXSIZEFRAME + SM_CXPADDEDBORDER
constexpr int kFixedFrame = 3;      // SM_CXFIXEDFRAME, caption without sizing frame
constexpr int kBorder = 1;          // SM_CXBORDER

// The largest window size: WM_GETMINMAXINFO's default ptMaxTrackSize, here
// a captioned sizable window whose client area is the whole screen, that is
// the screen plus 2 * kSizingFrame across and kCaptionHeight +
// 2 * kSizingFrame down. No window, and so no window surface, is larger.
struct TrackSize {
    int width, height;
};
TrackSize MaxTrackSize();

// The client rectangle inside window rectangle `r` for this style; empty
// (at the frame's inner corner) for a window smaller than its frame.
RECT ClientFromWindowRect(const RECT &r, DWORD style);

// A window rectangle of this size (cut to 0 .. INT32_MAX) at (x, y),
// moved left or up as far as it must be to end within the coordinate
// range: so remote a window keeps its size, and no edge wraps around.
RECT PlaceWindowRect(int64_t x, int64_t y, int64_t width, int64_t height);

struct WindowClass {
    std::string name;       // upper-case for lookup
    std::string givenName;  // as registered; wc.lpszClassName points here
    WNDCLASSA wc;
    ATOM atom;
};

struct WindowRecord {
    HWND hwnd = nullptr;
    const WindowClass *cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string title;
    RECT rect{};          // window rectangle, screen coordinates
    bool defaultPosition = false;  // created at CW_USEDEFAULT: the display places it
    Surface surface;      // the client area's pixels
    Region update;        // invalid part of the client area
    bool erase = false;   // the update region wants WM_ERASEBKGND
    drv::ShowState state = drv::ShowState::Hidden;
    drv::ShowState restoreTo = drv::ShowState::Normal;  // state a minimised window goes back to
    drv::DisplayWindow *display = nullptr;
    bool destroying = false;
    HDC paintDC = nullptr;  // between BeginPaint and EndPaint
    Region painted;         // what that paint may draw, presented at EndPaint
};

// ---- records.cpp: the records themselves ----

// Give a new record its handle (set in the record too); nullptr when the
// handle table is full.
HWND AddWindowRecord(std::unique_ptr<WindowRecord> rec);
// Forget a record; its handle goes stale.
void RemoveWindowRecord(HWND hwnd);

WindowRecord *FindWindowRecord(HWND hwnd);

// Every live window, oldest first.
std::vector<WindowRecord *> AllWindows();

// Direct call of the window procedure (what SendMessage does on one thread).
LRESULT Send(WindowRecord *w, UINT msg, WPARAM wParam, LPARAM lParam);

// A window whose client area is on show: visible and not minimised.
inline bool IsShowing(const WindowRecord *w)
{
    return w->state == drv::ShowState::Normal || w->state == drv::ShowState::Maximized;
}

// ---- paint.cpp ----

// Add a rectangle (client coordinates) or the whole client area to the
// update region.
void Invalidate(WindowRecord *w, const RECT *r, bool erase);

// ---- message.cpp ----

// The window a queued WM_PAINT should go to (visible, invalid, matching the
// filter), or nullptr.
WindowRecord *NextWindowToPaint(HWND filter);

// Remove a window's posted messages (DestroyWindow).
void DropPostedMessages(HWND hwnd);

// Put a message on the thread's queue.
void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- window.cpp, over the files above ----

// Change a window's state after the display or ShowWindow did. False when
// the window procedure destroyed the window from inside those messages:
// `w` is then gone.
bool EnterState(WindowRecord *w, drv::ShowState state);

}  // namespace w32::user
