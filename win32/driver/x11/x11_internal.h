// x11_internal.h - what the X11 driver's files share: the record of a
// window, the one struct of everything the driver remembers, and the
// functions each file offers the others.
//
//   x11.cpp         connecting, the windows' life, the event loop, X errors
//   show_state.cpp  the window manager: show states asked for and seen
//   hints.cpp       the properties a window manager reads
//   pixels.cpp      the visual, its pixel format, and where pixels reach X
#pragma once

#include <windows.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace w32::drv {

// Where a window is between what the core last asked of it and what the
// display shows.
enum class ShowPhase {
    Withdrawn,  // not shown by the core (never, or hidden again)
    Awaiting,   // asked the WM for the core's state; what it reports on the way is not reported
    Settled,    // on show; a change the WM makes on its own is reported to the core
    Overruled,  // shown normally for want of a WM, where the core asked for another state:
                // the next WaitEvents tells the core
};

struct X11Window : DisplayWindow {
    HWND hwnd;
    ::Window xid;          // None once another client destroyed it: no requests then
    std::string title;
    std::string className;
    bool placed;           // the program gave a position; otherwise the WM places it
    int x, y;              // that position (the frame's corner)
    int width, height;     // client size as the X server last reported it

    ShowState core;        // the state the core believes the window is in
    ShowPhase phase;
    unsigned long withdrawSerial;  // request number of our last unmap for hiding

    // What the display reports, each from its own event or property.
    bool mapped;           // MapNotify seen, UnmapNotify not yet
    bool exposed;          // mapped and exposed since: Present may draw
    bool iconic;           // WM_STATE says IconicState
    bool maximized;        // _NET_WM_STATE holds both MAXIMIZED atoms
    long presents;         // for _W32_PRESENT_COUNT
};

enum AtomId {
    WmProtocols, WmDeleteWindow, WmState, Utf8String, NetWmName, NetWmIconName, NetWmPid,
    NetWmState, NetWmStateMaxVert, NetWmStateMaxHorz, NetSupportingWmCheck, PresentCount,
    AtomLast
};

// Everything the driver remembers, from X11Open on.
struct X11State {
    Display *dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    Atom atom[AtomLast] = {};
    Atom wmSelection = 0;    // WM_S<screen>, owned by an ICCCM window manager
    std::vector<X11Window *> windows;

    // The visual the windows are made with and how pixels reach it
    // (pixels.cpp).
    Visual *visual = nullptr;
    Colormap colormap = 0;
    int depth = 24;
    int bitsPerPixel = 32;
    bool convert = false;          // the visual is not the surface's layout
    uint32_t channel[3][256] = {}; // red, green, blue: 8-bit value to pixel bits
    uint32_t fill = 0;             // bits set in every converted pixel
    std::vector<char> converted;   // one converted band
    size_t maxPutBytes = 0;        // image bytes one PutImage request may carry
    GC gc = nullptr;
    int imageByteOrder = LSBFirst;
    bool countPresents = false;    // W32_X11_PRESENT_COUNTER

    bool detectableRepeat = false;  // asked XKB for repeats without releases
    Cursor arrow = 0;               // made on the first EnterNotify
    bool reported = false;   // something went up to the core during this WaitEvents
};

extern X11State g_x11;

// x11.cpp
X11Window *Find(::Window xid);

// show_state.cpp
void X11SetShowState(DisplayWindow *dw, ShowState state);
void ReportOverruled();               // at the start of each WaitEvents
void ObserveExposed(X11Window *w);    // the server exposed `w`
void OnMapNotify(XEvent &ev);
void OnUnmapNotify(XEvent &ev);
void OnPropertyNotify(XEvent &ev);

// hints.cpp
void SetHints(X11Window *w, int initialState);

// pixels.cpp
bool SetUpPixels();  // false: the display has no TrueColor visual
void X11Present(DisplayWindow *dw, const Surface &surface, const RECT *rects, int count);

}  // namespace w32::drv
