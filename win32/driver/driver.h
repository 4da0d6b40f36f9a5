// driver.h - the boundary between the layer's core and a display driver.
//
// The core (user32, gdi32) owns windows and their pixels. A driver puts a
// window on some display, shows rectangles of its surface there, and reports
// back what the display did to it. The core includes this header and never a
// driver's own.
//
// Down, core to driver: the verbs of `Driver`. Up, driver to core: the
// Input* functions below, which user32 implements. A driver may call them
// only from inside WaitEvents (or from inside a verb that the core called),
// on the thread that runs the message loop. An Input* call may end with the
// window destroyed (the program's window procedure may call DestroyWindow
// from any message), its DisplayWindow with it: after one, a driver goes on
// with the window's handle only, never its record.
#pragma once

#include <windows.h>

#include "base/surface.h"

namespace w32::drv {

// What the core holds of a window on the display. Each driver keeps its own
// record derived from it; the core only passes the pointer back.
struct DisplayWindow {};

enum class ShowState { Hidden, Normal, Minimized, Maximized };

struct WindowDesc {
    const char *title;       // caption, in the program's code page
    const char *className;   // registered class name
    int x, y;                // frame origin in screen pixels, or CW_USEDEFAULT
    int clientWidth;         // size of the client area, frame excluded
    int clientHeight;
};

struct Driver {
    // Connect to the display. On failure say why in one sentence on stderr
    // and return false.
    bool (*Open)(void);

    // Make a window for `hwnd`; it stays hidden until SetShowState. Never
    // nullptr: memory running out throws bad_alloc.
    DisplayWindow *(*Create)(HWND hwnd, const WindowDesc &desc);

    // Put the window in `state`.
    void (*SetShowState)(DisplayWindow *w, ShowState state);

    // Show these rectangles of `surface` (client coordinates, clipped to it).
    void (*Present)(DisplayWindow *w, const Surface &surface, const RECT *rects, int count);

    // Block until the display has reported something, and report it through
    // the Input* functions. Never returns without having waited or reported.
    void (*WaitEvents)(void);

    void (*Destroy)(DisplayWindow *w);

    // The size of the screen the windows are on, in pixels. The core bounds
    // every window's size by it.
    void (*ScreenSize)(int *width, int *height);

    // The program has ended (ExitProcess): say in one sentence what the
    // session asked of the driver and did not get, and k32::RecordFailure().
    // nullptr for a driver that cannot leave work undone.
    void (*Finish)(void);
};

extern const Driver HeadlessDriver;
extern const Driver X11Driver;

// The driver in use, opened on first call; ends the process with a message
// when no display can be opened.
const Driver &Current();

// The Finish verb of the driver in use, if one was opened; registered with
// ExitProcess at start-up (start/attach.cpp).
void FinishSession();

// ---- up: what a display reports (implemented by user32) ----

// Part of the client area must be drawn again.
void InputDamage(HWND hwnd, const RECT &rect);
// The client area has a new size (the display resized the window).
void InputResize(HWND hwnd, int clientWidth, int clientHeight);
// The display changed the window's state itself (window manager iconified,
// restored or maximised it).
void InputShowState(HWND hwnd, ShowState state);
// The user asked to close the window (close button, WM_DELETE_WINDOW).
void InputCloseRequest(HWND hwnd);
// A key went down or up; `alt` tells whether Alt was held.
void InputKey(HWND hwnd, UINT vk, bool down, bool alt);
// The window is gone from the display without the core asking (another
// client destroyed it). The core destroys it as DestroyWindow does; the
// driver's record stays valid until the Destroy verb frees it.
void InputDestroyed(HWND hwnd);

}  // namespace w32::drv
