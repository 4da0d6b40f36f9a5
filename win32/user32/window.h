// window.h - window.cpp's functions the rest of user32 calls: the frame's
// geometry and the change of a window's state.
#pragma once

#include <windows.h>

#include <cstdint>

#include "user32/user32_internal.h"

namespace w32::user {

// The largest window size: WM_GETMINMAXINFO's default ptMaxTrackSize, here
// a captioned sizable window whose client area is the whole screen, that is
// the screen plus the sizing frame on both sides across, and plus the
// caption and the frame above and below down. No window, and so no window
// surface, is larger.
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

// Change a window's state after the display or ShowWindow did. False when
// the window procedure destroyed the window from inside those messages:
// `w` is then gone.
bool EnterState(WindowRecord *w, drv::ShowState state);

}  // namespace w32::user
