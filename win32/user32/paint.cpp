// paint.cpp - update regions, WM_PAINT and the paint DC.
//
// BeginPaint takes the update region as the DC's clip and validates it;
// EndPaint hands exactly the rectangles that paint could touch to the
// display driver.
#include <cstring>

#include "base/out_of_memory.h"
#include "gdi32/gdi_internal.h"
#include "trace/trace.h"
#include "user32/user32_internal.h"

namespace w32::user {

void Invalidate(WindowRecord *w, const RECT *r, bool erase)
{
    RECT client{0, 0, w->surface.width, w->surface.height};
    RECT part = r ? RectIntersect(*r, client) : client;
    if (RectIsEmpty(part))
        return;
    w->update.Add(part);
    if (erase)
        w->erase = true;
}

}  // namespace w32::user

using namespace w32;
using namespace w32::user;

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase)
try {
    W32_TRACE(InvalidateRect, hWnd, trace::In<RECT>{lpRect}, bErase);
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr)
        return FALSE;
    Invalidate(w, lpRect, bErase != FALSE);
    return TRUE;
}
W32_OUT_OF_MEMORY(InvalidateRect, FALSE)

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase)
try {
    W32_TRACE(GetUpdateRect, hWnd, trace::Out<RECT, trace::When::NonZero>{lpRect}, bErase);
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr)
        return FALSE;
    (void)bErase;  // erasing happens in BeginPaint only
    if (lpRect)
        *lpRect = w->update.Bounds();
    return !w->update.IsEmpty();
}
W32_OUT_OF_MEMORY(GetUpdateRect, FALSE)

BOOL WINAPI UpdateWindow(HWND hWnd)
try {
    W32_TRACE(UpdateWindow, hWnd);
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr)
        return FALSE;
    if (IsShowing(w) && !w->update.IsEmpty())
        Send(w, WM_PAINT, 0, 0);
    return FindWindowRecord(hWnd) != nullptr;  // the procedure may have destroyed it
}
W32_OUT_OF_MEMORY(UpdateWindow, FALSE)

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
try {
    W32_TRACE_AS(trace::New<HDC>, BeginPaint, hWnd, trace::Out<PAINTSTRUCT, trace::When::NonZero>{lpPaint});
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr || lpPaint == nullptr)
        return nullptr;
    if (w->paintDC != nullptr) {  // a second BeginPaint without EndPaint
        gdi::ReleaseSurfaceDC(w->paintDC);
        w->paintDC = nullptr;
    }
    Region clip = w->update;
    clip.Intersect(RECT{0, 0, w->surface.width, w->surface.height});
    bool erase = w->erase;
    w->update.Clear();
    w->erase = false;

    HDC hdc = gdi::CreateSurfaceDC(&w->surface, clip);
    if (hdc == nullptr)
        return nullptr;
    w->paintDC = hdc;
    w->painted = clip;

    std::memset(lpPaint, 0, sizeof *lpPaint);
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = clip.Bounds();
    if (erase) {
        lpPaint->fErase = Send(w, WM_ERASEBKGND, WPARAM(hdc), 0) == 0;
        // The procedure may have destroyed the window, or ended this paint,
        // from inside WM_ERASEBKGND: the DC is gone then, and so is the paint.
        w = FindWindowRecord(hWnd);
        if (w == nullptr || w->paintDC != hdc) {
            lpPaint->hdc = nullptr;
            return nullptr;
        }
    }
    return hdc;
}
W32_OUT_OF_MEMORY(BeginPaint, nullptr)

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint)
try {
    W32_TRACE(EndPaint, hWnd, trace::In<PAINTSTRUCT>{lpPaint});
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr || lpPaint == nullptr || lpPaint->hdc == nullptr || lpPaint->hdc != w->paintDC)
        return FALSE;
    gdi::ReleaseSurfaceDC(w->paintDC);
    w->paintDC = nullptr;
    const std::vector<RECT> &rects = w->painted.Rects();
    if (IsShowing(w) && w->display && !rects.empty())
        drv::Current().Present(w->display, w->surface, rects.data(), int(rects.size()));
    w->painted.Clear();
    return TRUE;
}
W32_OUT_OF_MEMORY(EndPaint, TRUE)
