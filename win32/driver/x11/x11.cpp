// x11.cpp - the X11 display driver.
//
// Each top-level window becomes one X window the size of its client area;
// the window manager draws the frame and caption. The driver copies
// rectangles of the core's surface to it with XPutImage (pixels.cpp) and
// turns what the X server and the window manager report into the core's
// Input* calls. Events go through a table of handlers indexed by event type,
// as in dwm; those of the window manager's show states are show_state.cpp's.
// x11_internal.h says what each file of the driver does.
//
// Start-up asks the server only what the first picture depends on: the
// atoms in one request, and the visual from the list that came with the
// connection. The arrow cursor is made when the pointer first enters a
// window, the first moment anyone can see it: XCreateFontCursor loads
// libXcursor and reads a cursor theme, work a start that nobody points at
// does not need. Held keys are made to repeat
// without releases (XKB) when the first key arrives, not at start-up: a key
// repeats only after the keyboard's repeat delay, so that is in time.

#include <windows.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/env.h"
#include "base/say.h"
#include "base/std_descriptors.h"
#include "driver/x11/x11_internal.h"

namespace w32::drv {

X11State g_x11;

// Our record of the X window `xid`, or null: not ours, or None.
X11Window *Find(::Window xid)
{
    if (xid == None)
        return nullptr;
    for (X11Window *w : g_x11.windows)
        if (w->xid == xid)
            return w;
    return nullptr;
}

namespace {

const char *const kAtomNames[AtomLast] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "UTF8_STRING", "_NET_WM_NAME",
    "_NET_WM_ICON_NAME", "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_SUPPORTING_WM_CHECK", "_W32_PRESENT_COUNT",
};

// ---- errors ---------------------------------------------------------------

int OnIoError(Display *)
{
    Say("the connection to the X display was lost.");
    _exit(1);
}

// The server has hung up (it died): what is still buffered on the
// connection are the last events it sent, and acting on them only delays
// the end, by seconds when they are large resizes (each a new surface and a
// paint of it). Xlib would notice only when it next reads or writes.
void DieIfServerGone()
{
    pollfd p = {ConnectionNumber(g_x11.dpy), POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
        OnIoError(g_x11.dpy);
}

int OnError(Display *dpy, XErrorEvent *e)
{
    // A BadWindow or BadDrawable names a window that went away between our
    // learning of it and our request: the check window of a window manager
    // that has quit; one of ours whose last requests were still in flight
    // when we destroyed it; or one of ours that another client destroyed,
    // whose DestroyNotify is on its way (OnDestroyNotify says so). Nothing
    // is lost.
    if (e->error_code == BadWindow || e->error_code == BadDrawable)
        return 0;
    char text[160];
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    Say("the X server refused request %d.%d: %s.", e->request_code, e->minor_code, text);
    return 0;
}

// ---- event handlers -------------------------------------------------------

void OnClientMessage(XEvent &ev)
{
    X11Window *w = Find(ev.xclient.window);
    if (w && ev.xclient.message_type == g_x11.atom[WmProtocols] && ev.xclient.format == 32 &&
        Atom(ev.xclient.data.l[0]) == g_x11.atom[WmDeleteWindow]) {
        g_x11.reported = true;
        InputCloseRequest(w->hwnd);
    }
}

void OnConfigureNotify(XEvent &ev)
{
    X11Window *w = Find(ev.xconfigure.window);
    if (!w || (ev.xconfigure.width == w->width && ev.xconfigure.height == w->height))
        return;
    DieIfServerGone();  // a new size costs the core a new surface
    w->width = ev.xconfigure.width;
    w->height = ev.xconfigure.height;
    g_x11.reported = true;
    InputResize(w->hwnd, w->width, w->height);
}

// Another client destroyed one of our windows (ours are out of the list
// before we destroy them, so Find sees only those): tell the core, which
// destroys it for the program.
void OnDestroyNotify(XEvent &ev)
{
    X11Window *w = Find(ev.xdestroywindow.window);
    if (!w)
        return;
    Say("another X client destroyed the window %s, so the program is told it is gone.", Quoted(w->title).c_str());
    w->xid = None;
    w->exposed = false;
    g_x11.reported = true;
    InputDestroyed(w->hwnd);  // frees w through X11Destroy
}

void OnExpose(XEvent &ev)
{
    // Each rectangle goes up as it comes: the core gathers them in the
    // update region and paints once its queue is empty, which is what
    // collecting them here until count == 0 would achieve.
    X11Window *w = Find(ev.xexpose.window);
    if (!w)
        return;
    w->exposed = true;
    ObserveExposed(w);
    RECT r = {ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
              ev.xexpose.y + ev.xexpose.height};
    g_x11.reported = true;
    InputDamage(w->hwnd, r);
}

// The pointer came in: give every window the arrow (the class cursor of
// the one class there is), made now if it was not yet.
void OnEnter(XEvent &ev)
{
    if (g_x11.arrow != 0 || !Find(ev.xcrossing.window))
        return;
    g_x11.arrow = XCreateFontCursor(g_x11.dpy, XC_left_ptr);
    for (X11Window *w : g_x11.windows)
        if (w->xid != None)
            XDefineCursor(g_x11.dpy, w->xid, g_x11.arrow);
}

void OnKey(XEvent &ev)
{
    // Keysyms of shift level 0 to virtual keys; letters give their capital.
    struct KeyVk { KeySym sym; UINT vk; };
    static const KeyVk kKeys[] = {
        {XK_BackSpace, 0x08}, {XK_Tab, 0x09},     {XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN},
        {XK_Shift_L, 0x10},   {XK_Shift_R, 0x10}, {XK_Control_L, 0x11},   {XK_Control_R, 0x11},
        {XK_Alt_L, VK_MENU},  {XK_Alt_R, VK_MENU}, {XK_Pause, 0x13},      {XK_Escape, VK_ESCAPE},
        {XK_space, VK_SPACE}, {XK_Prior, 0x21},   {XK_Next, 0x22},        {XK_End, 0x23},
        {XK_Home, 0x24},      {XK_Left, 0x25},    {XK_Up, 0x26},          {XK_Right, 0x27},
        {XK_Down, 0x28},      {XK_Insert, 0x2D},  {XK_Delete, 0x2E},
    };
    X11Window *w = Find(ev.xkey.window);
    if (!w)
        return;
    if (!g_x11.detectableRepeat) {
        // Held keys repeat as presses without releases in between, as on
        // Win32.
        g_x11.detectableRepeat = true;
        XkbSetDetectableAutoRepeat(g_x11.dpy, True, nullptr);
    }
    KeySym sym = XLookupKeysym(&ev.xkey, 0);
    UINT vk = 0;
    if (sym >= XK_F1 && sym <= XK_F24)
        vk = UINT(VK_F4 - 3 + (sym - XK_F1));
    else if (sym >= XK_a && sym <= XK_z)
        vk = UINT('A' + (sym - XK_a));
    else if (sym >= XK_0 && sym <= XK_9)
        vk = UINT('0' + (sym - XK_0));
    else
        for (const KeyVk &k : kKeys)
            if (k.sym == sym)
                vk = k.vk;
    if (vk == 0)
        return;
    // Mod1 is Alt in every keymap that matters; Win32 counts the Alt key
    // itself as held while it goes down or up.
    bool alt = (ev.xkey.state & Mod1Mask) || vk == VK_MENU;
    g_x11.reported = true;
    InputKey(w->hwnd, vk, ev.type == KeyPress, alt);
}

void OnMappingNotify(XEvent &ev)
{
    XRefreshKeyboardMapping(&ev.xmapping);
}

using Handler = void (*)(XEvent &);

constexpr std::array<Handler, LASTEvent> MakeHandlers()
{
    std::array<Handler, LASTEvent> h{};
    h[ClientMessage] = OnClientMessage;
    h[ConfigureNotify] = OnConfigureNotify;
    h[DestroyNotify] = OnDestroyNotify;
    h[Expose] = OnExpose;
    h[KeyPress] = OnKey;
    h[EnterNotify] = OnEnter;
    h[KeyRelease] = OnKey;
    h[MapNotify] = OnMapNotify;
    h[MappingNotify] = OnMappingNotify;
    h[PropertyNotify] = OnPropertyNotify;
    h[UnmapNotify] = OnUnmapNotify;
    return h;
}
constexpr std::array<Handler, LASTEvent> kHandler = MakeHandlers();

// ---- driver verbs ---------------------------------------------------------

bool X11Open()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name) {
        Say("no X display is available (DISPLAY is not set); set W32_DRIVER=headless to run without one.");
        return false;
    }
    // A write to a server that has died must fail with EPIPE, so that Xlib
    // calls OnIoError and the process says what happened. Left at its
    // default, SIGPIPE would end the process silently first, and a Win32
    // program knows nothing of signals to ignore it itself. A handler the
    // host process installed is its own business and stays.
    struct sigaction action = {};
    if (sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
        action.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &action, nullptr);
    }
    HoldStandardDescriptors();
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        Say("the X display %s cannot be opened; set W32_DRIVER=headless to run without one.", Quoted(name).c_str());
        return false;
    }
    g_x11.dpy = dpy;
    g_x11.screen = DefaultScreen(dpy);
    g_x11.root = RootWindow(dpy, g_x11.screen);
    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnError);

    if (!SetUpPixels()) {
        Say("the X display %s has no TrueColor visual, so this driver cannot show a window there; set "
            "W32_DRIVER=headless to run without one.", Quoted(name).c_str());
        XCloseDisplay(dpy);
        g_x11.dpy = nullptr;
        return false;
    }

    // One round trip for all the atoms, WM_S<screen> included.
    std::string wmSelection = "WM_S" + std::to_string(g_x11.screen);
    const char *names[AtomLast + 1];
    std::copy(kAtomNames, kAtomNames + AtomLast, names);
    names[AtomLast] = wmSelection.c_str();
    Atom atoms[AtomLast + 1];
    XInternAtoms(dpy, const_cast<char **>(names), AtomLast + 1, False, atoms);
    std::copy(atoms, atoms + AtomLast, g_x11.atom);
    g_x11.wmSelection = atoms[AtomLast];
    return true;
}

DisplayWindow *X11Create(HWND hwnd, const WindowDesc &desc)
{
    X11Window *w = new X11Window{};
    w->hwnd = hwnd;
    w->title = desc.title ? desc.title : "";
    w->className = desc.className ? desc.className : "";
    w->placed = desc.x != CW_USEDEFAULT;
    w->x = w->placed ? desc.x : 0;
    w->y = w->placed ? desc.y : 0;
    w->width = std::max(1, desc.clientWidth);  // X has no empty windows
    w->height = std::max(1, desc.clientHeight);
    w->core = ShowState::Hidden;
    w->phase = ShowPhase::Withdrawn;

    XSetWindowAttributes a = {};
    // No background: the core paints every pixel it is asked for, so the
    // server must not clear exposed parts to some colour first.
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.colormap = g_x11.colormap;
    // Growing keeps the old pixels in place and exposes only the new strips.
    a.bit_gravity = NorthWestGravity;
    a.cursor = g_x11.arrow;  // None until the pointer has entered a window
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | EnterWindowMask |
                   PropertyChangeMask;
    w->xid = XCreateWindow(g_x11.dpy, g_x11.root, w->x, w->y, unsigned(w->width), unsigned(w->height), 0,
                           g_x11.depth, InputOutput, g_x11.visual,
                           CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWCursor |
                               CWEventMask,
                           &a);
    g_x11.windows.push_back(w);
    return w;
}

void X11WaitEvents()
{
    g_x11.reported = false;
    ReportOverruled();
    int fd = ConnectionNumber(g_x11.dpy);
    while (!g_x11.reported) {
        // XPending flushes and reads what has arrived without blocking; a
        // dead connection ends in OnIoError.
        while (!XPending(g_x11.dpy)) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) {
                OnIoError(g_x11.dpy);
            }
        }
        while (XPending(g_x11.dpy)) {
            XEvent ev;
            XNextEvent(g_x11.dpy, &ev);
            if (ev.type >= 0 && ev.type < LASTEvent && kHandler[size_t(ev.type)])
                kHandler[size_t(ev.type)](ev);
        }
    }
    DieIfServerGone();  // before the core paints what was reported
}

void X11Destroy(DisplayWindow *dw)
{
    X11Window *w = static_cast<X11Window *>(dw);
    g_x11.windows.erase(std::find(g_x11.windows.begin(), g_x11.windows.end(), w));
    if (w->xid != None) {
        XDestroyWindow(g_x11.dpy, w->xid);
        XFlush(g_x11.dpy);
    }
    delete w;
}

// The root window's size: the whole of the screen, every monitor on it.
void X11ScreenSize(int *width, int *height)
{
    *width = DisplayWidth(g_x11.dpy, g_x11.screen);
    *height = DisplayHeight(g_x11.dpy, g_x11.screen);
}

}  // namespace

extern const Driver X11Driver = {
    X11Open,
    X11Create,
    X11SetShowState,
    X11Present,
    X11WaitEvents,
    X11Destroy,
    X11ScreenSize,
    nullptr,  // Finish: X leaves nothing of a session undone
};

}  // namespace w32::drv
