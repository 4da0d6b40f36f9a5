// window.cpp - window classes, creating and destroying windows, showing
// them, and the frame metrics that turn a window size into a client size.
#include "user32/window.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/handle_table.h"
#include "base/out_of_memory.h"
#include "base/say.h"
#include "gdi32/gdi_internal.h"
#include "trace/trace.h"

namespace w32::user {
namespace {

// Frame metrics: what a captioned, sizable window spends on its frame.
// The numbers are those of Windows 10 at 96 DPI, so a 250 x 150 window
// has a 234 x 111 client area.
constexpr int kCaptionHeight = 23;  // SM_CYCAPTION
constexpr int kSizingFrame = 8;     // SM_CXSIZEFRAME + SM_CXPADDEDBORDER
constexpr int kFixedFrame = 3;      // SM_CXFIXEDFRAME, caption without sizing frame
constexpr int kBorder = 1;          // SM_CXBORDER

std::string Upper(const char *s)
{
    std::string u;
    for (; *s; s++)
        u.push_back(*s >= 'a' && *s <= 'z' ? char(*s - 'a' + 'A') : *s);
    return u;
}

const WindowClass *FindClass(LPCSTR name)
{
    if (name == nullptr)
        return nullptr;
    if (IS_INTRESOURCE(name)) {
        for (auto &c : g_user32.classes)
            if (c->atom == ATOM(UINT_PTR(name)))
                return c.get();
        return nullptr;
    }
    std::string u = Upper(name);
    for (auto &c : g_user32.classes)
        if (c->name == u)
            return c.get();
    return nullptr;
}

drv::WindowDesc DescOf(const WindowRecord *w)
{
    RECT c = ClientFromWindowRect(w->rect, w->style);
    int x = w->defaultPosition ? CW_USEDEFAULT : int(w->rect.left);
    int y = w->defaultPosition ? CW_USEDEFAULT : int(w->rect.top);
    return drv::WindowDesc{w->title.c_str(), w->cls->wc.lpszClassName, x, y,
                           int(c.right - c.left), int(c.bottom - c.top)};
}

// The state a ShowWindow command leads to from `now`.
bool StateForCommand(int cmd, const WindowRecord *w, drv::ShowState *out)
{
    using S = drv::ShowState;
    S now = w->state;
    switch (cmd) {
    case SW_HIDE:
        *out = S::Hidden;
        return true;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
        *out = S::Normal;
        return true;
    case SW_RESTORE:
        *out = now == S::Minimized ? w->restoreTo : S::Normal;
        return true;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        *out = S::Minimized;
        return true;
    case SW_SHOWMAXIMIZED:
        *out = S::Maximized;
        return true;
    case SW_SHOW:
    case SW_SHOWNA:
        // Current size and position: a hidden window comes back as its
        // style says it was.
        if (now != S::Hidden)
            *out = now;
        else
            *out = (w->style & WS_MINIMIZE) ? S::Minimized : (w->style & WS_MAXIMIZE) ? S::Maximized : S::Normal;
        return true;
    }
    return false;
}

// The launcher's show state overrides the first ShowWindow of the main
// window when it asks for the default or for a plain show; SW_SHOWDEFAULT
// asks for it at any time.
int LauncherCommand(const WindowRecord *w, int cmd, const STARTUPINFOA &si, bool first)
{
    bool given = (si.dwFlags & STARTF_USESHOWWINDOW) != 0;
    if (cmd == SW_SHOWDEFAULT)
        return given ? si.wShowWindow : SW_SHOWNORMAL;
    if (first && given && (cmd == SW_SHOWNORMAL || cmd == SW_SHOW) && (w->style & WS_CAPTION) == WS_CAPTION &&
        !(w->style & WS_CHILD))
        return si.wShowWindow;
    return cmd;
}

// The command the first ShowWindow carries out. A start hidden at the
// launcher's request leaves nothing on the display, so the process says
// once that it runs.
int ApplyLauncherShowState(const WindowRecord *w, int cmd)
{
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    bool first = !g_user32.firstShowDone;
    g_user32.firstShowDone = true;
    int result = LauncherCommand(w, cmd, si, first);
    if (first && result == SW_HIDE && (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE)
        Say("the window starts hidden, as the launcher asked (SW_HIDE), so nothing of it appears on the display.");
    return result;
}

CREATESTRUCTA CreateStructOf(const WindowRecord *w, HINSTANCE hInstance, HMENU hMenu, HWND hParent, LPVOID lpParam)
{
    CREATESTRUCTA cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hParent;
    cs.cy = int(w->rect.bottom - w->rect.top);
    cs.cx = int(w->rect.right - w->rect.left);
    cs.y = int(w->rect.top);
    cs.x = int(w->rect.left);
    cs.style = LONG(w->style);
    cs.lpszName = w->title.c_str();
    cs.lpszClass = w->cls->wc.lpszClassName;
    cs.dwExStyle = w->exStyle;
    return cs;
}

// Free a window record whose WM_NCDESTROY has been sent.
void ReleaseWindow(WindowRecord *w)
{
    if (w->paintDC)
        gdi::ReleaseSurfaceDC(w->paintDC);
    if (w->display)
        drv::Current().Destroy(w->display);
    DropPostedMessages(w->hwnd);
    RemoveWindowRecord(w->hwnd);
}

// End a creation that failed after WM_NCCREATE was sent: WM_NCDESTROY, then
// the record goes. Marked as being destroyed first, so that a DestroyWindow
// from inside that message leaves the record to this function.
void AbandonCreation(WindowRecord *w)
{
    w->destroying = true;
    Send(w, WM_NCDESTROY, 0, 0);
    ReleaseWindow(w);
}

}  // namespace

RECT ClientFromWindowRect(const RECT &r, DWORD style)
{
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME))
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    // In 64 bits: a rectangle at the edge of the coordinate range, or
    // smaller than its frame, must not wrap around.
    int64_t left = int64_t(r.left) + frame, top = int64_t(r.top) + frame + caption;
    int64_t right = std::max(int64_t(r.right) - frame, left), bottom = std::max(int64_t(r.bottom) - frame, top);
    auto fit = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return RECT{fit(left), fit(top), fit(right), fit(bottom)};
}

TrackSize MaxTrackSize()
{
    int screenW = 0, screenH = 0;
    drv::Current().ScreenSize(&screenW, &screenH);
    auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    return TrackSize{fit(int64_t(screenW) + 2 * kSizingFrame), fit(int64_t(screenH) + kCaptionHeight + 2 * kSizingFrame)};
}

RECT PlaceWindowRect(int64_t x, int64_t y, int64_t width, int64_t height)
{
    width = std::clamp<int64_t>(width, 0, INT32_MAX);
    height = std::clamp<int64_t>(height, 0, INT32_MAX);
    x = std::clamp<int64_t>(x, INT32_MIN, INT32_MAX - width);
    y = std::clamp<int64_t>(y, INT32_MIN, INT32_MAX - height);
    return RECT{LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
}

bool EnterState(WindowRecord *w, drv::ShowState state)
{
    using S = drv::ShowState;
    S old = w->state;
    if (state == old)
        return true;
    if (state == S::Minimized && old != S::Hidden)
        w->restoreTo = old;
    w->state = state;
    w->style &= ~DWORD(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    if (state != S::Hidden)
        w->style |= WS_VISIBLE;
    if (state == S::Minimized)
        w->style |= WS_MINIMIZE;
    if (state == S::Maximized)
        w->style |= WS_MAXIMIZE;

    // The procedure may destroy the window from inside each message: the
    // record is looked up again after every one.
    HWND hwnd = w->hwnd;
    if ((old == S::Hidden) != (state == S::Hidden)) {
        Send(w, WM_SHOWWINDOW, state != S::Hidden, 0);
        if ((w = FindWindowRecord(hwnd)) == nullptr)
            return false;
    }
    // A client area that comes into view has lost whatever it showed.
    if (IsShowing(w) && (old == S::Hidden || old == S::Minimized))
        Invalidate(w, nullptr, true);
    if (state != S::Hidden) {
        WPARAM kind = state == S::Minimized ? SIZE_MINIMIZED : state == S::Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        Send(w, WM_SIZE, kind, MAKELPARAM(w->surface.width, w->surface.height));
    }
    return FindWindowRecord(hwnd) != nullptr;
}

}  // namespace w32::user

using namespace w32;
using namespace w32::user;

ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass)
try {
    W32_TRACE_AS(trace::Atom, RegisterClassA, trace::In<WNDCLASSA>{lpWndClass});
    if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr || lpWndClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(lpWndClass->lpszClassName) || *lpWndClass->lpszClassName == 0)
        return 0;
    if (FindClass(lpWndClass->lpszClassName) != nullptr)
        return 0;  // already registered in this process
    ATOM &nextAtom = g_user32.nextAtom;
    auto c = std::make_unique<WindowClass>();
    c->name = Upper(lpWndClass->lpszClassName);
    c->givenName = lpWndClass->lpszClassName;  // the caller's copy may not live on
    c->wc = *lpWndClass;
    c->wc.lpszClassName = c->givenName.c_str();
    c->wc.lpszMenuName = nullptr;
    c->atom = nextAtom++;
    g_user32.classes.push_back(std::move(c));
    return g_user32.classes.back()->atom;
}
W32_OUT_OF_MEMORY(RegisterClassA, 0)

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
try {
    W32_TRACE_AS(trace::New<HWND>, CreateWindowExA, dwExStyle, lpClassName, lpWindowName, trace::Style{dwStyle},
                 trace::Coord{X}, trace::Coord{Y}, trace::Coord{nWidth}, trace::Coord{nHeight}, hWndParent, hMenu,
                 hInstance, lpParam);
    const WindowClass *cls = FindClass(lpClassName);
    if (cls == nullptr)
        return nullptr;
    if (hWndParent != nullptr && FindWindowRecord(hWndParent) == nullptr)
        return nullptr;
    if (dwStyle & WS_CHILD)
        return nullptr;  // child windows are not part of this layer

    auto rec = std::make_unique<WindowRecord>();
    WindowRecord *w = rec.get();
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    w->style = dwStyle & ~DWORD(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = dwExStyle;
    w->title = lpWindowName ? lpWindowName : "";
    w->defaultPosition = X == CW_USEDEFAULT;
    if (X == CW_USEDEFAULT) {
        X = 26 * (g_user32.cascade % 8);
        Y = X;
        g_user32.cascade++;
    }
    if (nWidth == CW_USEDEFAULT) {
        nWidth = 640;
        nHeight = 480;
    }
    TrackSize most = MaxTrackSize();
    nWidth = std::clamp(nWidth, 0, most.width);
    nHeight = std::clamp(nHeight, 0, most.height);
    w->rect = PlaceWindowRect(X, Y, nWidth, nHeight);
    HWND hwnd = AddWindowRecord(std::move(rec));
    if (hwnd == nullptr)
        return nullptr;

    // The window procedure may destroy the window from inside any message
    // sent here: after each one the record is looked up again, and a window
    // that is gone makes the creation fail.
    CREATESTRUCTA cs = CreateStructOf(w, hInstance, hMenu, hWndParent, lpParam);
    LRESULT created = Send(w, WM_NCCREATE, 0, LPARAM(&cs));
    if ((w = FindWindowRecord(hwnd)) == nullptr)
        return nullptr;
    if (!created) {
        AbandonCreation(w);
        return nullptr;
    }
    RECT client = w->rect;
    Send(w, WM_NCCALCSIZE, FALSE, LPARAM(&client));
    if ((w = FindWindowRecord(hwnd)) == nullptr)
        return nullptr;
    // Whatever the procedure made of the rectangle, the client area is no
    // larger than the window.
    int clientWidth = int(std::clamp<int64_t>(int64_t(client.right) - client.left, 0, w->rect.right - w->rect.left));
    int clientHeight = int(std::clamp<int64_t>(int64_t(client.bottom) - client.top, 0, w->rect.bottom - w->rect.top));
    if (!w->surface.Resize(clientWidth, clientHeight)) {
        Say("there is not enough memory for a window of %d x %d pixels.", clientWidth, clientHeight);
        AbandonCreation(w);
        return nullptr;
    }
    w->display = drv::Current().Create(hwnd, DescOf(w));
    // A window shown from inside WM_NCCREATE or WM_NCCALCSIZE had neither a
    // client area nor a display window then: this one starts in the state
    // the window is in, and the whole client area is to be painted.
    if (w->state != drv::ShowState::Hidden) {
        drv::Current().SetShowState(w->display, w->state);
        Invalidate(w, nullptr, true);
    }

    cs = CreateStructOf(w, hInstance, hMenu, hWndParent, lpParam);
    created = Send(w, WM_CREATE, 0, LPARAM(&cs));
    if (FindWindowRecord(hwnd) == nullptr)
        return nullptr;
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (dwStyle & WS_VISIBLE)
        ShowWindow(hwnd, (dwStyle & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (dwStyle & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return FindWindowRecord(hwnd) ? hwnd : nullptr;
}
W32_OUT_OF_MEMORY(CreateWindowExA, nullptr)

BOOL WINAPI DestroyWindow(HWND hWnd)
try {
    W32_TRACE(DestroyWindow, hWnd);
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr || w->destroying)
        return FALSE;
    w->destroying = true;
    if (w->state != drv::ShowState::Hidden) {
        if (w->display)
            drv::Current().SetShowState(w->display, drv::ShowState::Hidden);
        w->state = drv::ShowState::Hidden;
        w->style &= ~DWORD(WS_VISIBLE);
    }
    // While `destroying` is set no other call frees the record, so it
    // outlives both messages whatever the procedure does in them.
    Send(w, WM_DESTROY, 0, 0);
    Send(w, WM_NCDESTROY, 0, 0);
    ReleaseWindow(w);
    return TRUE;
}
W32_OUT_OF_MEMORY(DestroyWindow, FALSE)

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
try {
    W32_TRACE(ShowWindow, hWnd, trace::ShowCmd{nCmdShow});
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr || w->destroying)
        return FALSE;
    BOOL wasVisible = w->state != drv::ShowState::Hidden;
    int cmd = ApplyLauncherShowState(w, nCmdShow);
    drv::ShowState next;
    if (!StateForCommand(cmd, w, &next) || next == w->state)
        return wasVisible;
    // A window destroyed from inside the messages of its new state is left
    // alone; what the call returns stays the visibility before it.
    if (EnterState(w, next) && w->display)
        drv::Current().SetShowState(w->display, next);
    return wasVisible;
}
W32_OUT_OF_MEMORY(ShowWindow, FALSE)

// The state bits of the style; every window here is top-level, so visible
// means WS_VISIBLE. FALSE for a bad handle.
BOOL WINAPI IsWindowVisible(HWND hWnd)
try {
    W32_TRACE(IsWindowVisible, hWnd);
    WindowRecord *w = FindWindowRecord(hWnd);
    return w != nullptr && (w->style & WS_VISIBLE) != 0;
}
W32_OUT_OF_MEMORY(IsWindowVisible, FALSE)

BOOL WINAPI IsIconic(HWND hWnd)
try {
    W32_TRACE(IsIconic, hWnd);
    WindowRecord *w = FindWindowRecord(hWnd);
    return w != nullptr && (w->style & WS_MINIMIZE) != 0;
}
W32_OUT_OF_MEMORY(IsIconic, FALSE)

BOOL WINAPI IsZoomed(HWND hWnd)
try {
    W32_TRACE(IsZoomed, hWnd);
    WindowRecord *w = FindWindowRecord(hWnd);
    return w != nullptr && (w->style & WS_MAXIMIZE) != 0;
}
W32_OUT_OF_MEMORY(IsZoomed, FALSE)

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
try {
    W32_TRACE(GetClientRect, hWnd, trace::Out<RECT, trace::When::NonZero>{lpRect});
    WindowRecord *w = FindWindowRecord(hWnd);
    if (w == nullptr || lpRect == nullptr)
        return FALSE;
    *lpRect = RECT{0, 0, w->surface.width, w->surface.height};
    return TRUE;
}
W32_OUT_OF_MEMORY(GetClientRect, FALSE)
