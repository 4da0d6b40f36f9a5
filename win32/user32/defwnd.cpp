// defwnd.cpp - DefWindowProcA: what a window does with the messages its
// procedure leaves alone, and the system colours it erases with.
#include "base/out_of_memory.h"
#include "gdi32/gdi_internal.h"
#include "trace/trace.h"
#include "user32/window.h"

using namespace w32;
using namespace w32::user;

DWORD WINAPI GetSysColor(int nIndex)
try {
    W32_TRACE_AS(trace::Color, GetSysColor, nIndex);
    switch (nIndex) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
        return RGB(0, 0, 0);
    }
    return 0;
}
W32_OUT_OF_MEMORY(GetSysColor, 0)

// Fill the paint DC with the class background: a system colour index + 1
// (the only kind of brush this layer has). 0 when there is nothing to erase
// with, so BeginPaint leaves fErase set.
static LRESULT EraseBackground(WindowRecord *w, HDC hdc)
{
    UINT_PTR brush = UINT_PTR(w->cls->wc.hbrBackground);
    if (brush != UINT_PTR(COLOR_WINDOW + 1) && brush != UINT_PTR(COLOR_WINDOWTEXT + 1))
        return 0;
    return gdi::FillClip(hdc, GetSysColor(int(brush - 1))) ? 1 : 0;
}

static LRESULT SysCommand(HWND hWnd, WPARAM wParam)
{
    switch (wParam & 0xFFF0) {
    case SC_CLOSE:
        SendMessageA(hWnd, WM_CLOSE, 0, 0);
        break;
    case SC_MINIMIZE:
        ShowWindow(hWnd, SW_MINIMIZE);
        break;
    case SC_MAXIMIZE:
        ShowWindow(hWnd, SW_MAXIMIZE);
        break;
    case SC_RESTORE:
        ShowWindow(hWnd, SW_RESTORE);
        break;
    }
    return 0;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
try {
    W32_TRACE(DefWindowProcA, hWnd, trace::MsgId{Msg}, trace::WParam{Msg, wParam}, trace::LParam{Msg, lParam, true});
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr)
        return 0;
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_NCCALCSIZE:
        // Without a client-area request the RECT is the window rectangle in,
        // the client rectangle out; with one it leads the three it points to.
        if (lParam != 0) {
            RECT *r = reinterpret_cast<RECT *>(lParam);
            *r = ClientFromWindowRect(*r, w->style);
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_ERASEBKGND:
        return EraseBackground(w, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_SYSCOMMAND:
        return SysCommand(hWnd, wParam);
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window, through the window menu's Close.
        if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29)))
            SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    return 0;
}
W32_OUT_OF_MEMORY(DefWindowProcA, 0)
