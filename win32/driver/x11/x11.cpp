// x11.cpp - the X11 display driver.
//
// Each top-level window becomes one X window the size of its client area;
// the window manager draws the frame and caption. The driver copies
// rectangles of the core's surface to it with XPutImage and turns what the
// X server and the window manager report into the core's Input* calls. Events
// go through a table of handlers indexed by event type, as in dwm.
//
// Minimised and maximised are window-manager states. ICCCM says that with no
// window manager running "the concept of Iconic does not apply", so without
// one a request to minimise or maximise leaves the window shown at its normal
// size and tells the core so. A program started minimised on a bare X server
// therefore appears, painted, rather than staying unmapped with nothing on
// the display that could ever restore it.
//
// Any TrueColor visual will do. On a depth-24 one with the surface's masks
// (the usual case) the surface's words go to XPutImage as they are; on any
// other (15, 16 or 30 bits, a 32-bit one with alpha, 8-bit 3-3-2) each
// presented rectangle is converted first, every channel to the nearest
// value the visual can show, so the cards' pure colours come out exact. A
// display with no TrueColor visual at all is refused in one sentence.
//
// Start-up asks the server only what the first picture depends on: the
// atoms in one request, and no question about the window manager when the
// window is first shown normally, since the requests are the same with or
// without one. The arrow cursor is made when the pointer first enters a
// window, the first moment anyone can see it: XCreateFontCursor loads
// libXcursor and reads a cursor theme, work a start that nobody points at
// does not need. Held keys are made to repeat
// without releases (XKB) when the first key arrives, not at start-up: a key
// repeats only after the keyboard's repeat delay, so that is in time.
//
// For tests: with W32_X11_PRESENT_COUNTER=1, every Present ends by storing
// the number of presents so far in the window's _W32_PRESENT_COUNT property
// (CARDINAL), after the image requests, so a client that sees the property
// change can read the new pixels. Unset or 0, Present does no such work.

#include <windows.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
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
    int x, y;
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

namespace {

enum AtomId {
    WmProtocols, WmDeleteWindow, WmState, Utf8String, NetWmName, NetWmIconName, NetWmPid,
    NetWmState, NetWmStateMaxVert, NetWmStateMaxHorz, NetSupportingWmCheck, PresentCount,
    AtomLast
};
const char *const kAtomNames[AtomLast] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "UTF8_STRING", "_NET_WM_NAME",
    "_NET_WM_ICON_NAME", "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_SUPPORTING_WM_CHECK", "_W32_PRESENT_COUNT",
};

// _NET_WM_STATE client message actions (EWMH).
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;

struct {
    Display *dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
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
    Atom atom[AtomLast] = {};
    Atom wmSelection = 0;    // WM_S<screen>, owned by an ICCCM window manager
    int imageByteOrder = LSBFirst;
    bool countPresents = false;
    bool detectableRepeat = false;  // asked XKB for repeats without releases
    Cursor arrow = 0;               // made on the first EnterNotify
    bool reported = false;   // set by the Report* helpers during one WaitEvents
    std::vector<X11Window *> windows;
} x;

X11Window *Find(::Window xid)
{
    if (xid == None)
        return nullptr;
    for (X11Window *w : x.windows)
        if (w->xid == xid)
            return w;
    return nullptr;
}

// ---- errors ---------------------------------------------------------------

int OnIoError(Display *)
{
    fputs("win32: the connection to the X display was lost.\n", stderr);
    _exit(1);
}

// The server has hung up (it died): what is still buffered on the
// connection are the last events it sent, and acting on them only delays
// the end, by seconds when they are large resizes (each a new surface and a
// paint of it). Xlib would notice only when it next reads or writes.
void DieIfServerGone()
{
    pollfd p = {ConnectionNumber(x.dpy), POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
        OnIoError(x.dpy);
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
    fprintf(stderr, "win32: the X server refused request %d.%d: %s.\n", e->request_code,
            e->minor_code, text);
    return 0;
}

// ---- reports to the core ------------------------------------------------------

void ReportState(X11Window *w, ShowState state)
{
    w->core = state;
    x.reported = true;
    InputShowState(w->hwnd, state);
}

// What the display shows of `w` now, if that is a settled state; false while
// unmapped without WM_STATE Iconic (being hidden, or a WM still deciding,
// or reparenting it). A mapped window is on show whatever WM_STATE still
// says: a window manager that goes away leaves WM_STATE Iconic behind,
// and the server maps the windows it had iconified (its save-set).
bool SeenState(const X11Window *w, ShowState *out)
{
    if (w->mapped)
        *out = w->maximized ? ShowState::Maximized : ShowState::Normal;
    else if (w->iconic)
        *out = ShowState::Minimized;
    else
        return false;
    return true;
}

// Called whenever the map state, WM_STATE or _NET_WM_STATE changed: report a
// change the window manager made on its own, but not the steps on the way to
// a state the core asked for.
void Observe(X11Window *w)
{
    ShowState seen;
    if (w->phase == ShowPhase::Withdrawn || !SeenState(w, &seen))
        return;
    if (w->phase == ShowPhase::Awaiting) {
        if (seen == w->core)
            w->phase = ShowPhase::Settled;
        return;
    }
    if (seen != w->core)
        ReportState(w, seen);
}

// ---- hints ----------------------------------------------------------------

const char *InstanceName()
{
    // ICCCM: RESOURCE_NAME if set, else the program's name without its path.
    const char *name = getenv("RESOURCE_NAME");
    return name && *name ? name : program_invocation_short_name;
}

// The caption is in the program's code page; this layer's is Latin-1, which
// is also what WM_NAME holds. _NET_WM_NAME wants UTF-8.
std::string Utf8FromLatin1(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Every property the window manager reads, written before the window is
// mapped from the withdrawn state; `initialState` is NormalState or
// IconicState.
void SetHints(X11Window *w, int initialState)
{
    Display *dpy = x.dpy;

    XStoreName(dpy, w->xid, w->title.c_str());
    XSetIconName(dpy, w->xid, w->title.c_str());
    std::string utf8 = Utf8FromLatin1(w->title);
    for (AtomId name : {NetWmName, NetWmIconName})
        XChangeProperty(dpy, w->xid, x.atom[name], x.atom[Utf8String], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(utf8.data()), int(utf8.size()));

    XClassHint cls;
    cls.res_name = const_cast<char *>(InstanceName());
    cls.res_class = const_cast<char *>(w->className.c_str());
    XSetClassHint(dpy, w->xid, &cls);

    XSizeHints size = {};
    size.flags = PSize;
    size.width = w->width;
    size.height = w->height;
    if (w->placed) {
        // The program chose the position, so PPosition, not USPosition. It
        // is the frame's corner on Win32; with the default NorthWest window
        // gravity an ICCCM manager puts its frame's corner there too.
        size.flags |= PPosition;
        size.x = w->x;
        size.y = w->y;
    }
    XSetWMNormalHints(dpy, w->xid, &size);

    XWMHints wm = {};
    wm.flags = InputHint | StateHint;
    wm.input = True;
    wm.initial_state = initialState;
    XSetWMHints(dpy, w->xid, &wm);

    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char *hostList[] = {host};
    XTextProperty machine;
    if (XStringListToTextProperty(hostList, 1, &machine)) {
        XSetWMClientMachine(dpy, w->xid, &machine);
        XFree(machine.value);
    }
    long pid = getpid();
    XChangeProperty(dpy, w->xid, x.atom[NetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);

    // The one place where the close protocol is registered; its message
    // becomes a close request in OnClientMessage.
    XSetWMProtocols(dpy, w->xid, &x.atom[WmDeleteWindow], 1);
}

// ---- window manager -------------------------------------------------------

// An ICCCM manager owns WM_S<screen>; an EWMH one names its check window on
// the root, and that window names itself. A manager doing neither is taken
// for no manager.
bool WmRunning()
{
    if (XGetSelectionOwner(x.dpy, x.wmSelection) != None)
        return true;
    auto checkWindow = [](::Window win, ::Window *out) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        bool ok = XGetWindowProperty(x.dpy, win, x.atom[NetSupportingWmCheck], 0, 1, False,
                                     XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
                  type == XA_WINDOW && format == 32 && n == 1;
        if (ok)
            *out = ::Window(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return ok;
    };
    ::Window check = None, self = None;
    return checkWindow(x.root, &check) && checkWindow(check, &self) && self == check;
}

// EWMH: a withdrawn window carries _NET_WM_STATE itself; a mapped one asks
// the window manager with a client message to the root.
void SetMaximized(X11Window *w, bool on)
{
    Atom both[2] = {x.atom[NetWmStateMaxVert], x.atom[NetWmStateMaxHorz]};
    if (w->phase == ShowPhase::Withdrawn) {
        if (on)
            XChangeProperty(x.dpy, w->xid, x.atom[NetWmState], XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(both), 2);
        else
            XDeleteProperty(x.dpy, w->xid, x.atom[NetWmState]);
        return;
    }
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w->xid;
    ev.xclient.message_type = x.atom[NetWmState];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? kNetWmStateAdd : kNetWmStateRemove;
    ev.xclient.data.l[1] = long(both[0]);
    ev.xclient.data.l[2] = long(both[1]);
    ev.xclient.data.l[3] = 1;  // source: a normal application
    XSendEvent(x.dpy, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// The hints first: the window manager reads them when the window is mapped.
// The caller sets the window's phase after.
void MapFromWithdrawn(X11Window *w, int initialState)
{
    SetHints(w, initialState);
    XMapWindow(x.dpy, w->xid);
}

// Ask the window manager for `state` for a window it may show already.
// Mapping an iconic window restores it (ICCCM).
void AskWindowManager(X11Window *w, ShowState state, bool withdrawn)
{
    Display *dpy = x.dpy;
    switch (state) {
    case ShowState::Minimized:
        if (withdrawn)
            MapFromWithdrawn(w, IconicState);
        else if (w->mapped)
            XIconifyWindow(dpy, w->xid, x.screen);
        break;
    case ShowState::Maximized:
        SetMaximized(w, true);
        if (withdrawn)
            MapFromWithdrawn(w, NormalState);
        else
            XMapWindow(dpy, w->xid);
        break;
    case ShowState::Normal:
        if (w->maximized || withdrawn)
            SetMaximized(w, false);
        if (withdrawn)
            MapFromWithdrawn(w, NormalState);
        else
            XMapWindow(dpy, w->xid);
        break;
    case ShowState::Hidden:
        break;
    }
}

// ---- event handlers -------------------------------------------------------

void OnClientMessage(XEvent &ev)
{
    X11Window *w = Find(ev.xclient.window);
    if (w && ev.xclient.message_type == x.atom[WmProtocols] && ev.xclient.format == 32 &&
        Atom(ev.xclient.data.l[0]) == x.atom[WmDeleteWindow]) {
        x.reported = true;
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
    x.reported = true;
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
    fprintf(stderr, "win32: another X client destroyed the window %s, so the program is told it is gone.\n",
            Quoted(w->title).c_str());
    w->xid = None;
    w->exposed = false;
    x.reported = true;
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
    // The server asks for pixels, so the window is viewable. If we are still
    // waiting for the manager to iconify it, it did not, or it restored the
    // window before we read WM_STATE Iconic (we read properties when their
    // events come, which under load can be after they changed again): the
    // core must show it, or it stays black.
    if (w->phase == ShowPhase::Awaiting && w->core == ShowState::Minimized) {
        w->phase = ShowPhase::Settled;
        Observe(w);
    }
    RECT r = {ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
              ev.xexpose.y + ev.xexpose.height};
    x.reported = true;
    InputDamage(w->hwnd, r);
}

// The pointer came in: give every window the arrow (the class cursor of
// the one class there is), made now if it was not yet.
void OnEnter(XEvent &ev)
{
    if (x.arrow != 0 || !Find(ev.xcrossing.window))
        return;
    x.arrow = XCreateFontCursor(x.dpy, XC_left_ptr);
    for (X11Window *w : x.windows)
        if (w->xid != None)
            XDefineCursor(x.dpy, w->xid, x.arrow);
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
    if (!x.detectableRepeat) {
        // Held keys repeat as presses without releases in between, as on
        // Win32.
        x.detectableRepeat = true;
        XkbSetDetectableAutoRepeat(x.dpy, True, nullptr);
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
    x.reported = true;
    InputKey(w->hwnd, vk, ev.type == KeyPress, alt);
}

void OnMapNotify(XEvent &ev)
{
    X11Window *w = Find(ev.xmap.window);
    if (!w)
        return;
    w->mapped = true;
    // Another client mapped a window the core hid (a map of our own from
    // before the hiding has an older serial): it is on show, so the core
    // shows and paints it rather than leave it black.
    if (w->phase == ShowPhase::Withdrawn && ev.xmap.serial >= w->withdrawSerial)
        w->phase = ShowPhase::Settled;
    Observe(w);
}

void OnUnmapNotify(XEvent &ev)
{
    if (X11Window *w = Find(ev.xunmap.window)) {
        w->mapped = false;
        w->exposed = false;
        Observe(w);
    }
}

void OnMappingNotify(XEvent &ev)
{
    XRefreshKeyboardMapping(&ev.xmapping);
}

void OnPropertyNotify(XEvent &ev)
{
    X11Window *w = Find(ev.xproperty.window);
    if (!w)
        return;
    Atom which = ev.xproperty.atom;
    if (which != x.atom[WmState] && which != x.atom[NetWmState])
        return;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char *data = nullptr;
    bool present = ev.xproperty.state == PropertyNewValue &&
                   XGetWindowProperty(x.dpy, w->xid, which, 0, 64, False, AnyPropertyType, &type,
                                      &format, &n, &after, &data) == Success &&
                   format == 32;
    const unsigned long *values = present ? reinterpret_cast<unsigned long *>(data) : nullptr;
    if (which == x.atom[WmState]) {
        w->iconic = present && n >= 1 && values[0] == IconicState;
    } else {
        bool vert = false, horz = false;
        for (unsigned long i = 0; present && i < n; i++) {
            vert |= values[i] == x.atom[NetWmStateMaxVert];
            horz |= values[i] == x.atom[NetWmStateMaxHorz];
        }
        w->maximized = vert && horz;
    }
    if (data)
        XFree(data);
    Observe(w);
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

// The surface's pixels are 0x00RRGGBB words: exactly a depth-24 TrueColor
// visual with these masks, so XPutImage can take them unconverted.
bool MatchesSurface(const Visual *v, int depth)
{
    return depth == 24 && v->c_class == TrueColor && v->red_mask == 0xFF0000 &&
           v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

int BitsPerPixel(Display *dpy, int depth)
{
    int n = 0, bpp = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(dpy, &n);
    for (int i = 0; i < n; i++)
        if (formats[i].depth == depth)
            bpp = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    return bpp;
}

// Any TrueColor visual will do; in this order: depth 24 with the surface's
// masks (no conversion), depth 32 with them (a composited server's; only
// the unused top bits to fill), the default visual, the deepest other. The
// visual list came with the connection: choosing asks the server nothing.
bool ChooseVisual(Display *dpy, int screen, XVisualInfo *out)
{
    XVisualInfo want = {};
    want.screen = screen;
    want.c_class = TrueColor;
    int n = 0;
    XVisualInfo *all = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &want, &n);
    int best = -1, bestRank = 0;
    for (int i = 0; i < n; i++) {
        const XVisualInfo &v = all[i];
        int bpp = BitsPerPixel(dpy, v.depth);
        if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
            continue;
        bool ours = v.red_mask == 0xFF0000 && v.green_mask == 0xFF00 && v.blue_mask == 0xFF;
        int rank = ours && v.depth == 24 ? 400 : ours && v.depth == 32 ? 300
                 : v.visual == DefaultVisual(dpy, screen) ? 200 : 100 + v.depth;
        if (rank > bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    if (best >= 0)
        *out = all[best];
    if (all)
        XFree(all);
    return best >= 0;
}

// Per channel, the nearest value the visual can show for each 8-bit one,
// at its place in the pixel: 0 and 255 come out exact at any width.
void MakeChannel(unsigned long mask, uint32_t *table)
{
    int shift = 0, bits = 0;
    while (mask && !(mask >> shift & 1))
        shift++;
    while (mask >> (shift + bits) & 1)
        bits++;
    uint32_t max = (uint32_t(1) << bits) - 1;
    for (uint32_t v = 0; v < 256; v++)
        table[v] = ((v * max + 127) / 255) << shift;
}

void SetUpConversion(const XVisualInfo &v)
{
    x.depth = v.depth;
    x.bitsPerPixel = BitsPerPixel(x.dpy, v.depth);
    x.convert = !MatchesSurface(v.visual, v.depth);
    if (!x.convert)
        return;
    MakeChannel(v.red_mask, x.channel[0]);
    MakeChannel(v.green_mask, x.channel[1]);
    MakeChannel(v.blue_mask, x.channel[2]);
    // Bits of the depth that no colour uses (alpha of a depth-32 visual):
    // all ones, so that a compositor takes the window for opaque.
    uint32_t depthMask = v.depth >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << v.depth) - 1;
    x.fill = depthMask & ~uint32_t(v.red_mask | v.green_mask | v.blue_mask);
}

bool X11Open()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name) {
        fputs("win32: no X display is available (DISPLAY is not set); set W32_DRIVER=headless "
              "to run without one.\n", stderr);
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
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "win32: the X display %s cannot be opened; set W32_DRIVER=headless "
                        "to run without one.\n", Quoted(name).c_str());
        return false;
    }
    x.dpy = dpy;
    x.screen = DefaultScreen(dpy);
    x.root = RootWindow(dpy, x.screen);

    XVisualInfo chosen = {};
    if (MatchesSurface(DefaultVisual(dpy, x.screen), DefaultDepth(dpy, x.screen))) {
        chosen.visual = DefaultVisual(dpy, x.screen);
        chosen.depth = DefaultDepth(dpy, x.screen);
    } else if (!ChooseVisual(dpy, x.screen, &chosen)) {
        fprintf(stderr, "win32: the X display %s has no TrueColor visual, so this driver cannot show a window "
                        "there; set W32_DRIVER=headless to run without one.\n", Quoted(name).c_str());
        XCloseDisplay(dpy);
        x.dpy = nullptr;
        return false;
    }
    x.visual = chosen.visual;
    x.colormap = x.visual == DefaultVisual(dpy, x.screen) ? DefaultColormap(dpy, x.screen)
                                                          : XCreateColormap(dpy, x.root, x.visual, AllocNone);
    SetUpConversion(chosen);

    // The server's limit on one request (BIG-REQUESTS if it has them), less
    // the PutImage request's own header.
    long maxWords = XExtendedMaxRequestSize(dpy);
    if (maxWords <= 0)
        maxWords = XMaxRequestSize(dpy);
    x.maxPutBytes = size_t(maxWords) * 4 - 24;

    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnError);
    // One round trip for all of them, WM_S<screen> included.
    std::string wmSelection = "WM_S" + std::to_string(x.screen);
    const char *names[AtomLast + 1];
    std::copy(kAtomNames, kAtomNames + AtomLast, names);
    names[AtomLast] = wmSelection.c_str();
    Atom atoms[AtomLast + 1];
    XInternAtoms(dpy, const_cast<char **>(names), AtomLast + 1, False, atoms);
    std::copy(atoms, atoms + AtomLast, x.atom);
    x.wmSelection = atoms[AtomLast];

    Pixmap scratch = XCreatePixmap(dpy, x.root, 1, 1, unsigned(x.depth));  // a GC for our windows' depth
    XGCValues gcv = {};
    gcv.graphics_exposures = False;
    x.gc = XCreateGC(dpy, scratch, GCGraphicsExposures, &gcv);
    XFreePixmap(dpy, scratch);

    const uint32_t probe = 1;
    x.imageByteOrder = *reinterpret_cast<const unsigned char *>(&probe) ? LSBFirst : MSBFirst;
    x.countPresents = EnvSwitch("W32_X11_PRESENT_COUNTER");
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
    a.colormap = x.colormap;
    // Growing keeps the old pixels in place and exposes only the new strips.
    a.bit_gravity = NorthWestGravity;
    a.cursor = x.arrow;  // None until the pointer has entered a window
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | EnterWindowMask |
                   PropertyChangeMask;
    w->xid = XCreateWindow(x.dpy, x.root, w->x, w->y, unsigned(w->width), unsigned(w->height), 0,
                           x.depth, InputOutput, x.visual,
                           CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWCursor |
                               CWEventMask,
                           &a);
    x.windows.push_back(w);
    return w;
}

void X11SetShowState(DisplayWindow *dw, ShowState state)
{
    X11Window *w = static_cast<X11Window *>(dw);
    Display *dpy = x.dpy;
    if (w->xid == None) {
        w->core = state;
        return;
    }
    bool withdrawn = w->phase == ShowPhase::Withdrawn;
    if (state == ShowState::Hidden) {
        if (!withdrawn) {
            w->withdrawSerial = NextRequest(dpy);
            XWithdrawWindow(dpy, w->xid, x.screen);
        }
        w->phase = ShowPhase::Withdrawn;
        w->exposed = false;
        w->core = state;
        XFlush(dpy);
        return;
    }

    if (state == ShowState::Normal && withdrawn) {
        // What follows does not depend on a manager: without one the map
        // happens at once and ends the wait.
        w->core = state;
        SetMaximized(w, false);
        MapFromWithdrawn(w, NormalState);
        w->phase = ShowPhase::Awaiting;
        XFlush(dpy);
        return;
    }

    bool wm = WmRunning();
    ShowState seen;
    w->core = state;
    if (!wm) {
        // A minimised start still asks for it the ICCCM way (a manager that
        // comes later, or a tool watching, reads WM_HINTS); the server
        // maps the window all the same.
        if (withdrawn)
            MapFromWithdrawn(w, state == ShowState::Minimized ? IconicState : NormalState);
        // It is shown normally; WaitEvents says so.
        w->phase = state != ShowState::Normal ? ShowPhase::Overruled : ShowPhase::Settled;
        XFlush(dpy);
        return;
    }
    // Wait for the manager only where it has something to do; it may say
    // nothing when asked for the state the window is in.
    bool already = !withdrawn && SeenState(w, &seen) && seen == state;
    AskWindowManager(w, state, withdrawn);
    w->phase = already ? ShowPhase::Settled : ShowPhase::Awaiting;
    XFlush(dpy);
}

// Rows [top, bottom) of columns [left, right) in the visual's own format,
// as the server stores it, into x.converted; the image describes them.
void ConvertRows(const Surface &surface, int left, int top, int right, int bottom, XImage *img)
{
    int width = right - left, bytesPerPixel = x.bitsPerPixel / 8;
    int stride = (width * bytesPerPixel + 3) & ~3;
    x.converted.resize(size_t(stride) * size_t(bottom - top));
    bool msb = ImageByteOrder(x.dpy) == MSBFirst;
    for (int y = top; y < bottom; y++) {
        const uint32_t *src = surface.Row(y) + left;
        unsigned char *dst = reinterpret_cast<unsigned char *>(x.converted.data()) + size_t(y - top) * stride;
        for (int i = 0; i < width; i++, dst += bytesPerPixel) {
            uint32_t p = src[i];
            uint32_t v = x.channel[0][p >> 16 & 0xFF] | x.channel[1][p >> 8 & 0xFF] | x.channel[2][p & 0xFF] | x.fill;
            for (int b = 0; b < bytesPerPixel; b++)
                dst[msb ? bytesPerPixel - 1 - b : b] = (unsigned char)(v >> (8 * b));
        }
    }
    *img = {};
    img->width = width;
    img->height = bottom - top;
    img->format = ZPixmap;
    img->data = x.converted.data();
    img->byte_order = ImageByteOrder(x.dpy);
    img->bitmap_unit = BitmapUnit(x.dpy);
    img->bitmap_bit_order = BitmapBitOrder(x.dpy);
    img->bitmap_pad = 32;
    img->depth = x.depth;
    img->bytes_per_line = stride;
    img->bits_per_pixel = x.bitsPerPixel;
    img->red_mask = x.visual->red_mask;
    img->green_mask = x.visual->green_mask;
    img->blue_mask = x.visual->blue_mask;
    XInitImage(img);
}

// How many rows of `rowBytes` go in one PutImage request of at most
// `limit` bytes (one at least: Xlib cuts a row that is still too long).
int BandRows(size_t rowBytes, size_t limit)
{
    return int(std::max<size_t>(1, std::min<size_t>(limit / std::max<size_t>(1, rowBytes), INT_MAX)));
}

// A converted rectangle goes in bands of at most 256 KiB: the scratch
// buffer stays small whatever the window's size.
void PutConverted(X11Window *w, const Surface &surface, int left, int top, int right, int bottom)
{
    int band = BandRows(size_t(right - left) * size_t(x.bitsPerPixel / 8), std::min<size_t>(x.maxPutBytes, 256 << 10));
    for (int y = top; y < bottom; y += band) {
        int end = std::min(bottom, y + band);
        XImage img;
        ConvertRows(surface, left, y, right, end, &img);
        XPutImage(x.dpy, w->xid, x.gc, &img, 0, 0, left, y, unsigned(right - left), unsigned(end - y));
    }
}

// The surface's own words, in bands that each fit one request. Each band's
// image starts at its first row: Xlib finds a row as y * bytes_per_line in
// int arithmetic, which overflows past 2 GiB (a 23200 x 23200 window).
void PutDirect(X11Window *w, const Surface &surface, int left, int top, int right, int bottom)
{
    int band = BandRows(size_t(right - left) * 4, x.maxPutBytes);
    for (int y = top; y < bottom; y += band) {
        int end = std::min(bottom, y + band);
        XImage img = {};
        img.width = surface.width;
        img.height = end - y;
        img.format = ZPixmap;
        img.data = reinterpret_cast<char *>(const_cast<uint32_t *>(surface.Row(y)));
        img.byte_order = x.imageByteOrder;
        img.bitmap_unit = 32;
        img.bitmap_bit_order = x.imageByteOrder;
        img.bitmap_pad = 32;
        img.depth = 24;
        img.bytes_per_line = surface.width * 4;
        img.bits_per_pixel = 32;
        img.red_mask = 0xFF0000;
        img.green_mask = 0xFF00;
        img.blue_mask = 0xFF;
        XInitImage(&img);
        XPutImage(x.dpy, w->xid, x.gc, &img, left, 0, left, y, unsigned(right - left), unsigned(end - y));
    }
}

void X11Present(DisplayWindow *dw, const Surface &surface, const RECT *rects, int count)
{
    X11Window *w = static_cast<X11Window *>(dw);
    // Nothing drawn before the server has exposed the window would survive.
    if (!w->exposed || surface.width <= 0 || surface.height <= 0)
        return;
    for (int i = 0; i < count; i++) {
        int left = std::max(0, int(rects[i].left)), top = std::max(0, int(rects[i].top));
        int right = std::min(surface.width, int(rects[i].right));
        int bottom = std::min(surface.height, int(rects[i].bottom));
        if (left >= right || top >= bottom)
            continue;
        if (x.convert)
            PutConverted(w, surface, left, top, right, bottom);
        else
            PutDirect(w, surface, left, top, right, bottom);
    }
    if (x.countPresents) {
        long n = ++w->presents;
        XChangeProperty(x.dpy, w->xid, x.atom[PresentCount], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&n), 1);
    }
    XFlush(x.dpy);
}

void X11WaitEvents()
{
    x.reported = false;
    // A window shown normally for want of a window manager, where the core
    // asked to minimise or maximise it: the core learns that it is normal.
    for (X11Window *w : x.windows) {
        if (w->phase != ShowPhase::Overruled)
            continue;
        w->phase = ShowPhase::Settled;
        if (w->core != ShowState::Normal)
            ReportState(w, ShowState::Normal);
    }
    int fd = ConnectionNumber(x.dpy);
    while (!x.reported) {
        // XPending flushes and reads what has arrived without blocking; a
        // dead connection ends in OnIoError.
        while (!XPending(x.dpy)) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) {
                OnIoError(x.dpy);
            }
        }
        while (XPending(x.dpy)) {
            XEvent ev;
            XNextEvent(x.dpy, &ev);
            if (ev.type >= 0 && ev.type < LASTEvent && kHandler[size_t(ev.type)])
                kHandler[size_t(ev.type)](ev);
        }
    }
    DieIfServerGone();  // before the core paints what was reported
}

void X11Destroy(DisplayWindow *dw)
{
    X11Window *w = static_cast<X11Window *>(dw);
    x.windows.erase(std::find(x.windows.begin(), x.windows.end(), w));
    if (w->xid != None) {
        XDestroyWindow(x.dpy, w->xid);
        XFlush(x.dpy);
    }
    delete w;
}

// The root window's size: the whole of the screen, every monitor on it.
void X11ScreenSize(int *width, int *height)
{
    *width = DisplayWidth(x.dpy, x.screen);
    *height = DisplayHeight(x.dpy, x.screen);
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
};

}  // namespace w32::drv
