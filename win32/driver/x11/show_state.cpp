// show_state.cpp - the window manager's part: the show state the core asks
// for (hidden, normal, minimised, maximised), what the display is seen to do
// with the window, and which of that the core is told.
//
// Minimised and maximised are window-manager states. ICCCM says that with no
// window manager running "the concept of Iconic does not apply", so without
// one a request to minimise or maximise leaves the window shown at its normal
// size and tells the core so. A program started minimised on a bare X server
// therefore appears, painted, rather than staying unmapped with nothing on
// the display that could ever restore it.
//
// Each window's ShowPhase says where it is between the core's request and
// the display: a window on its way to the state asked for (Awaiting) does not
// report the steps on the way; a settled one reports what the window manager
// does on its own. What the display shows is read from three reports of its
// own: the map state, WM_STATE and _NET_WM_STATE.
//
// No question about the window manager is asked when a window is first
// shown normally, since the requests are the same with or without one.

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "driver/x11/x11_internal.h"

namespace w32::drv {

namespace {

// _NET_WM_STATE client message actions (EWMH).
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;

void ReportState(X11Window *w, ShowState state)
{
    w->core = state;
    g_x11.reported = true;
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

// An ICCCM manager owns WM_S<screen>; an EWMH one names its check window on
// the root, and that window names itself. A manager doing neither is taken
// for no manager.
bool WmRunning()
{
    const X11State &s = g_x11;
    if (XGetSelectionOwner(s.dpy, s.wmSelection) != None)
        return true;
    auto checkWindow = [&s](::Window win, ::Window *out) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        bool ok = XGetWindowProperty(s.dpy, win, s.atom[NetSupportingWmCheck], 0, 1, False,
                                     XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
                  type == XA_WINDOW && format == 32 && n == 1;
        if (ok)
            *out = ::Window(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return ok;
    };
    ::Window check = None, self = None;
    return checkWindow(s.root, &check) && checkWindow(check, &self) && self == check;
}

// EWMH: a withdrawn window carries _NET_WM_STATE itself; a mapped one asks
// the window manager with a client message to the root.
void SetMaximized(X11Window *w, bool on)
{
    const X11State &s = g_x11;
    Atom both[2] = {s.atom[NetWmStateMaxVert], s.atom[NetWmStateMaxHorz]};
    if (w->phase == ShowPhase::Withdrawn) {
        if (on)
            XChangeProperty(s.dpy, w->xid, s.atom[NetWmState], XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(both), 2);
        else
            XDeleteProperty(s.dpy, w->xid, s.atom[NetWmState]);
        return;
    }
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w->xid;
    ev.xclient.message_type = s.atom[NetWmState];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? kNetWmStateAdd : kNetWmStateRemove;
    ev.xclient.data.l[1] = long(both[0]);
    ev.xclient.data.l[2] = long(both[1]);
    ev.xclient.data.l[3] = 1;  // source: a normal application
    XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// The hints first: the window manager reads them when the window is mapped.
// The caller sets the window's phase after.
void MapFromWithdrawn(X11Window *w, int initialState)
{
    SetHints(w, initialState);
    XMapWindow(g_x11.dpy, w->xid);
}

// Ask the window manager for `state` for a window it may show already.
// Mapping an iconic window restores it (ICCCM).
void AskWindowManager(X11Window *w, ShowState state, bool withdrawn)
{
    Display *dpy = g_x11.dpy;
    switch (state) {
    case ShowState::Minimized:
        if (withdrawn)
            MapFromWithdrawn(w, IconicState);
        else if (w->mapped)
            XIconifyWindow(dpy, w->xid, g_x11.screen);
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

}  // namespace

void X11SetShowState(DisplayWindow *dw, ShowState state)
{
    X11Window *w = static_cast<X11Window *>(dw);
    Display *dpy = g_x11.dpy;
    if (w->xid == None) {
        w->core = state;
        return;
    }
    bool withdrawn = w->phase == ShowPhase::Withdrawn;
    if (state == ShowState::Hidden) {
        if (!withdrawn) {
            w->withdrawSerial = NextRequest(dpy);
            XWithdrawWindow(dpy, w->xid, g_x11.screen);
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

// A window shown normally for want of a window manager, where the core
// asked to minimise or maximise it: the core learns that it is normal.
void ReportOverruled()
{
    for (X11Window *w : g_x11.windows) {
        if (w->phase != ShowPhase::Overruled)
            continue;
        w->phase = ShowPhase::Settled;
        if (w->core != ShowState::Normal)
            ReportState(w, ShowState::Normal);
    }
}

// The server asks for pixels, so the window is viewable. If we are still
// waiting for the manager to iconify it, it did not, or it restored the
// window before we read WM_STATE Iconic (we read properties when their
// events come, which under load can be after they changed again): the
// core must show it, or it stays black.
void ObserveExposed(X11Window *w)
{
    if (w->phase == ShowPhase::Awaiting && w->core == ShowState::Minimized) {
        w->phase = ShowPhase::Settled;
        Observe(w);
    }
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

void OnPropertyNotify(XEvent &ev)
{
    const X11State &s = g_x11;
    X11Window *w = Find(ev.xproperty.window);
    if (!w)
        return;
    Atom which = ev.xproperty.atom;
    if (which != s.atom[WmState] && which != s.atom[NetWmState])
        return;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char *data = nullptr;
    bool present = ev.xproperty.state == PropertyNewValue &&
                   XGetWindowProperty(s.dpy, w->xid, which, 0, 64, False, AnyPropertyType, &type,
                                      &format, &n, &after, &data) == Success &&
                   format == 32;
    const unsigned long *values = present ? reinterpret_cast<unsigned long *>(data) : nullptr;
    if (which == s.atom[WmState]) {
        w->iconic = present && n >= 1 && values[0] == IconicState;
    } else {
        bool vert = false, horz = false;
        for (unsigned long i = 0; present && i < n; i++) {
            vert |= values[i] == s.atom[NetWmStateMaxVert];
            horz |= values[i] == s.atom[NetWmStateMaxHorz];
        }
        w->maximized = vert && horz;
    }
    if (data)
        XFree(data);
    Observe(w);
}

}  // namespace w32::drv
