// user32_internal.h - what user32's source files share: the window
// classes and records, and the records', the queue's and painting's
// functions over them. window.cpp's own functions are in window.h.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/handle_table.h"
#include "base/region.h"
#include "base/surface.h"
#include "driver/driver.h"

namespace w32::user {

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

// What user32 remembers, in one place (records.cpp defines it).
struct StockImage {};  // the stock icon and cursor carry no pixels
struct User32State {
    // records.cpp
    HandleTable<WindowRecord> windows;
    std::vector<HWND> order;  // creation order, for WM_PAINT and the driver
    // message.cpp
    std::deque<MSG> posted;
    bool quitPending = false;
    int quitCode = 0;
    // window.cpp
    std::vector<std::unique_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;       // of the next class registered
    bool firstShowDone = false;   // the launcher's show state was applied
    int cascade = 0;              // windows placed at CW_USEDEFAULT so far
    // icons.cpp
    HandleTable<StockImage> images;
    uintptr_t applicationIcon = 0;
    uintptr_t arrowCursor = 0;
};
extern User32State g_user32;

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

// Remove a window's posted messages (DestroyWindow).
void DropPostedMessages(HWND hwnd);

// Put a message on the thread's queue.
void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace w32::user
