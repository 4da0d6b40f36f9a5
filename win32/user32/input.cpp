// input.cpp - what the display driver reports, turned into update regions,
// state changes and messages, as the window manager of Windows would.
#include <algorithm>
#include <cstdint>

#include "base/say.h"
#include "user32/window.h"

namespace w32::drv {

void InputDamage(HWND hwnd, const RECT &rect)
{
    if (user::WindowRecord *w = user::FindWindowRecord(hwnd))
        user::Invalidate(w, &rect, true);
}

// A resize keeps the old pixels where they are. With CS_HREDRAW or
// CS_VREDRAW a change in that direction invalidates everything; otherwise
// only the strips that are new.
void InputResize(HWND hwnd, int clientWidth, int clientHeight)
{
    user::WindowRecord *w = user::FindWindowRecord(hwnd);
    if (w == nullptr)
        return;
    // No larger than the largest window allows, whatever the display did.
    user::TrackSize most = user::MaxTrackSize();
    RECT largest = user::ClientFromWindowRect(RECT{0, 0, most.width, most.height}, w->style);
    clientWidth = std::clamp(clientWidth, 0, int(largest.right - largest.left));
    clientHeight = std::clamp(clientHeight, 0, int(largest.bottom - largest.top));
    int oldW = w->surface.width;
    int oldH = w->surface.height;
    if (clientWidth == oldW && clientHeight == oldH)
        return;
    if (!w->surface.Resize(clientWidth, clientHeight)) {
        Say("there is not enough memory to make the window %d x %d pixels, so it keeps its size.",
            clientWidth, clientHeight);
        return;
    }
    RECT client{0, 0, clientWidth, clientHeight};
    w->update.Intersect(client);
    w->rect = user::PlaceWindowRect(w->rect.left, w->rect.top,
                                    int64_t(w->rect.right) - w->rect.left + clientWidth - oldW,
                                    int64_t(w->rect.bottom) - w->rect.top + clientHeight - oldH);

    UINT style = w->cls->wc.style;
    if (((style & CS_HREDRAW) && clientWidth != oldW) || ((style & CS_VREDRAW) && clientHeight != oldH)) {
        user::Invalidate(w, nullptr, true);
    } else {
        RECT right{oldW, 0, clientWidth, clientHeight};
        RECT bottom{0, oldH, clientWidth, clientHeight};
        user::Invalidate(w, &right, true);
        user::Invalidate(w, &bottom, true);
    }
    if (w->state != ShowState::Minimized && w->state != ShowState::Hidden)
        user::Send(w, WM_SIZE, w->state == ShowState::Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                   MAKELPARAM(clientWidth, clientHeight));
}

void InputShowState(HWND hwnd, ShowState state)
{
    if (user::WindowRecord *w = user::FindWindowRecord(hwnd))
        user::EnterState(w, state);
}

// The close button: the same road as the window menu's Close.
void InputCloseRequest(HWND hwnd)
{
    if (user::FindWindowRecord(hwnd))
        user::Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void InputKey(HWND hwnd, UINT vk, bool down, bool alt)
{
    if (!user::FindWindowRecord(hwnd))
        return;
    LPARAM lParam = 1;  // repeat count
    if (alt)
        lParam |= LPARAM(1) << 29;
    if (!down)
        lParam |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    UINT msg = alt || vk == VK_MENU ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    user::Post(hwnd, msg, WPARAM(vk), lParam);
}

// A window the display lost is destroyed for the program, with WM_DESTROY
// and WM_NCDESTROY: a program that ends when its main window goes ends
// here too, as it does on close.
void InputDestroyed(HWND hwnd)
{
    if (user::FindWindowRecord(hwnd))
        DestroyWindow(hwnd);
}

}  // namespace w32::drv
