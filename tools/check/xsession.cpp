// xsession.cpp - Xlib, DAMAGE and XRes for zantbug-check.
#include "check/xsession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XRes.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zantbug::check {
namespace {

// The program's windows come and go under the tool: a request about one
// that has just gone is an answer, not a reason to stop.
int g_lastError = 0;
unsigned long g_lastErrorSerial = 0;  // the request it answered

int RecordError(Display *, XErrorEvent *e)
{
    g_lastError = e->error_code;
    g_lastErrorSerial = e->serial;
    return 0;
}

// A connection that breaks (the server ended, or the watchdog shut it
// down) is an answer too: every later request fails at once, and the run
// says what happened and writes its reports.
bool g_connectionLost = false;
Display *g_session = nullptr;  // the tool's connection

int ConnectionLost(Display *dpy)
{
    // A connection that was given up on as the server did not answer it
    // (OpenDisplayWithin) has no handler of its own yet: its thread waits
    // here until the tool ends, rather than let Xlib exit the tool.
    while (dpy != g_session)
        pause();
    g_connectionLost = true;
    return 0;
}

void KeepRunning(Display *, void *) {}

}  // namespace

void XSession::ClearErrors() { g_lastError = 0; }

int XSession::LastError() { return g_lastError; }

bool XSession::Lost() const { return g_connectionLost || openStalled_; }

XSession::~XSession()
{
    watchdog_.Stop();  // before the socket it watches is closed
    if (dpy_)
        XCloseDisplay(dpy_);
}

bool XSession::Open(const std::string &display, std::string *why, long answerLimitMs)
{
    answerLimitMs_ = answerLimitMs;
    XSetErrorHandler(RecordError);
    XSetIOErrorHandler(ConnectionLost);
    dpy_ = OpenDisplayWithin(display, answerLimitMs, &openStalled_);
    if (!dpy_) {
        *why = openStalled_ ? "the X server " + display + " did not answer a new connection"
                            : "cannot connect to the X display " + display;
        return false;
    }
    g_session = dpy_;
    XSetIOErrorExitHandler(dpy_, KeepRunning, nullptr);
    if (answerLimitMs > 0)
        watchdog_.Start(ConnectionNumber(dpy_), answerLimitMs);
    Watchdog::Busy busy(watchdog_);
    root_ = DefaultRootWindow(dpy_);
    // Every atom the tool asks by name, in one round trip while the command
    // starts: Xlib keeps them, so that no later XInternAtom (Xlib's own in
    // XGetWMProtocols too) waits on the server between the window's map and
    // its close.
    char manager[32];
    std::snprintf(manager, sizeof manager, "WM_S%d", DefaultScreen(dpy_));
    std::vector<char *> names = {manager};
    for (const char *name : {"_NET_SUPPORTING_WM_CHECK", "WINDOW", "WM_NAME", "STRING", "_NET_WM_NAME", "UTF8_STRING",
                             "_NET_WM_PID", "CARDINAL", "WM_STATE", "COMPOUND_TEXT", "WM_HINTS", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
                             "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED", "ATOM"})
        names.push_back(const_cast<char *>(name));
    std::vector<Atom> atoms(names.size());
    XInternAtoms(dpy_, names.data(), int(names.size()), False, atoms.data());
    int error;
    if (!XDamageQueryExtension(dpy_, &damageBase_, &error))
        damageBase_ = -1;
    int major, minor;
    hasXRes_ = XResQueryExtension(dpy_, &major, &error) && XResQueryVersion(dpy_, &major, &minor);
    hasClientIds_ = hasXRes_ && (major > 1 || (major == 1 && minor >= 2));
    int compositeBase;
    major = 0, minor = 2;
    hasComposite_ = XCompositeQueryExtension(dpy_, &compositeBase, &error) &&
                    XCompositeQueryVersion(dpy_, &major, &minor) && (major > 0 || minor >= 2);
    XSelectInput(dpy_, root_, SubstructureNotifyMask | PropertyChangeMask);
    // What was on the display before: where a window says nothing of its
    // process, only one that came after may be the command's.
    std::vector<::Window> there = Children(root_);
    before_.insert(there.begin(), there.end());
    XSync(dpy_, False);
    return true;
}

bool XSession::WindowManager()
{
    Watchdog::Busy busy(watchdog_);
    char name[32];
    std::snprintf(name, sizeof name, "WM_S%d", DefaultScreen(dpy_));
    if (XGetSelectionOwner(dpy_, A(name)) != None)
        return true;
    // twm names itself nowhere: a manager is the client that redirects the
    // root's children.
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy_, root_, &a) && (a.all_event_masks & SubstructureRedirectMask))
        return true;
    std::vector<long> check = Longs(root_, "_NET_SUPPORTING_WM_CHECK", "WINDOW");
    if (check.size() != 1)
        return false;
    std::vector<long> self = Longs(::Window(check[0]), "_NET_SUPPORTING_WM_CHECK", "WINDOW");
    return self.size() == 1 && self[0] == check[0];
}

void XSession::Handle(XEvent &ev)
{
    if (damageBase_ >= 0 && ev.type == damageBase_ + XDamageNotify) {
        XDamageSubtract(dpy_, damageHandle_, None, None);
        damage_++;
        return;
    }
    switch (ev.type) {
    case CreateNotify:
        // The search it wakes reads the new window, then watches it.
        windowChanges_ = true;
        break;
    case DestroyNotify:
        destroyed_.push_back(ev.xdestroywindow.window);
        watching_.erase(ev.xdestroywindow.window);
        windowChanges_ = true;
        break;
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify:
        windowChanges_ = true;
        break;
    case PropertyNotify:
        for (const char *name : {"WM_NAME", "_NET_WM_NAME", "WM_STATE", "WM_HINTS", "_NET_WM_PID"})
            if (ev.xproperty.atom == A(name))
                windowChanges_ = true;
        break;
    case Expose:
        exposed_.push_back(ev.xexpose.window);
        break;
    case ConfigureNotify:
        // A manager that does not honour a configure request says so with
        // a synthetic ConfigureNotify of the window as it stays (ICCCM
        // 4.1.5); a real one tells of a size the window had.
        if (ev.xconfigure.window == resizing_ && ev.xconfigure.send_event)
            answered_ = true;
        else if (ev.xconfigure.window == resizing_)
            sized_.insert({ev.xconfigure.width, ev.xconfigure.height});
        break;
    default:
        break;
    }
}

Wake XSession::Wait(long deadline, const std::function<bool()> &done, Child *child, long pollMs)
{
    for (;;) {
        ThrowIfInterrupted();  // SIGINT, SIGTERM: the run ends with what it has
        long wait = 0;
        {
            Watchdog::Busy busy(watchdog_);  // all but the wait on the socket
            if (done())
                return Wake::Done;
            if (Lost())
                return Wake::Lost;
            if (child && child->Ended())
                return Wake::ChildEnded;
            if (XPending(dpy_)) {
                while (XPending(dpy_)) {
                    XEvent ev;
                    XNextEvent(dpy_, &ev);
                    Handle(ev);
                }
                continue;
            }
            long left = deadline - NowMs();
            if (left <= 0)
                return done() ? Wake::Done : Wake::Timeout;
            // Without DAMAGE nothing tells of new pixels: look again soon.
            wait = hasDamage() ? left : std::min(left, pollMs);
        }
        pollfd p[3] = {{ConnectionNumber(dpy_), POLLIN, 0},
                       {child ? child->pidfd() : -1, POLLIN, 0},
                       {InterruptFd(), POLLIN, 0}};
        poll(p, 3, int(std::min(wait, 60000L)));
    }
}

void XSession::Watch(::Window w)
{
    Watchdog::Busy busy(watchdog_);
    if (!hasDamage() || w == watched_)
        return;
    if (damageHandle_)
        XDamageDestroy(dpy_, damageHandle_);
    // Only an error that answers the create itself counts: one round trip.
    unsigned long create = NextRequest(dpy_);
    g_lastErrorSerial = 0;
    damageHandle_ = XDamageCreate(dpy_, w, XDamageReportNonEmpty);
    XSync(dpy_, False);
    if (g_lastErrorSerial == create)
        damageHandle_ = 0;
    watched_ = w;
}

bool XSession::TakeWindowChanges()
{
    bool changed = windowChanges_;
    windowChanges_ = false;
    return changed;
}

bool XSession::Destroyed(::Window w) const
{
    return std::find(destroyed_.begin(), destroyed_.end(), w) != destroyed_.end();
}

bool XSession::Exposed(::Window w) const { return std::find(exposed_.begin(), exposed_.end(), w) != exposed_.end(); }

std::optional<std::string> XSession::Text(::Window w, const char *name, const char *type)
{
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    // A request with a reply returns its error instead: no round trip more.
    bool ok = XGetWindowProperty(dpy_, w, A(name), 0, 1024, False, A(type), &actual, &format, &n, &after, &data) ==
              Success;
    std::optional<std::string> out;
    if (ok && actual == A(type) && format == 8 && data)
        out = std::string(reinterpret_cast<char *>(data), n);
    if (data)
        XFree(data);
    return out;
}

std::vector<long> XSession::Longs(::Window w, const char *name, const char *type)
{
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    bool ok = XGetWindowProperty(dpy_, w, A(name), 0, 64, False, A(type), &actual, &format, &n, &after, &data) ==
              Success;
    std::vector<long> out;
    if (ok && actual == A(type) && format == 32 && data) {
        const long *l = reinterpret_cast<const long *>(data);
        out.assign(l, l + n);
    }
    if (data)
        XFree(data);
    return out;
}

bool XSession::Refresh(Candidate *into)
{
    Watchdog::Busy busy(watchdog_);
    // Into a copy, so that a window that goes while it is read leaves
    // `into` as it was.
    Candidate read = *into, *c = &read;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, c->client, &a))
        return false;
    c->viewable = a.map_state == IsViewable;
    c->overrideRedirect = a.override_redirect;
    std::optional<std::string> name = Text(c->client, "_NET_WM_NAME", "UTF8_STRING");
    if (!name)
        name = TextProperty(c->client, "WM_NAME");
    c->hasCaption = name.has_value();
    c->caption = name.value_or("");
    std::vector<long> pid = Longs(c->client, "_NET_WM_PID", "CARDINAL");
    c->pid = pid.size() == 1 ? pid[0] : -1;
    c->clientPid = ClientPid(c->client);
    std::vector<long> state = Longs(c->client, "WM_STATE", "WM_STATE");
    c->wmState = state.empty() ? -1 : int(state[0]);
    c->initialState = -1;
    if (XWMHints *h = XGetWMHints(dpy_, c->client)) {
        if (h->flags & StateHint)
            c->initialState = h->initial_state;
        XFree(h);
    }
    c->area = ClientArea(c->client);
    XWindowAttributes s;
    if (c->area != c->client && !XGetWindowAttributes(dpy_, c->area, &s))
        c->area = c->client;  // the child went (or the window)
    // The window last, so that one that went while it was read is not
    // taken for one without a caption or a size.
    if (!XGetWindowAttributes(dpy_, c->client, &a))
        return false;
    if (c->area == c->client)
        s = a;
    c->width = s.width;
    c->height = s.height;
    *into = read;
    return true;
}

// A platform may draw the client area in a child window, inside a frame
// and caption bar it draws itself: the largest mapped InputOutput child
// that covers its parent all but such a frame, and so on down. Mapped is
// enough (an iconic top-level's children are unviewable), and no size is
// asked of it: a client area too small for the cards is still the one.
::Window XSession::ClientArea(::Window top)
{
    Watchdog::Busy busy(watchdog_);
    // A frame's widest border, and its top with a caption bar and a menu.
    constexpr int kFrameSide = 32, kFrameTop = 96;
    ::Window area = top;
    for (int depth = 0; depth < 4; depth++) {
        XWindowAttributes p;
        ::Window rootRet, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XGetWindowAttributes(dpy_, area, &p) || !XQueryTree(dpy_, area, &rootRet, &parent, &kids, &n))
            break;
        ::Window best = None;
        long bestArea = 0;
        for (unsigned i = 0; i < n; i++) {
            XWindowAttributes k;
            if (!XGetWindowAttributes(dpy_, kids[i], &k) || k.c_class != InputOutput || k.map_state == IsUnmapped)
                continue;
            int outerW = k.width + 2 * k.border_width, outerH = k.height + 2 * k.border_width;
            int left = k.x, top = k.y, right = p.width - (k.x + outerW), bottom = p.height - (k.y + outerH);
            bool framed = left >= 0 && top >= 0 && right >= 0 && bottom >= 0 && left <= kFrameSide &&
                          right <= kFrameSide && bottom <= kFrameSide && top <= kFrameTop;
            long size = long(k.width) * k.height;
            if (framed && size > bestArea) {
                best = kids[i];
                bestArea = size;
            }
        }
        if (kids)
            XFree(kids);
        if (best == None)
            break;
        area = best;
    }
    return area;
}

bool XSession::Size(::Window w, int *width, int *height)
{
    Watchdog::Busy busy(watchdog_);
    XWindowAttributes a;
    g_lastError = 0;
    bool ok = XGetWindowAttributes(dpy_, w, &a) && !g_lastError;
    if (ok) {
        *width = a.width;
        *height = a.height;
    }
    return ok;
}

bool XSession::RootPosition(::Window w, int *x, int *y)
{
    Watchdog::Busy busy(watchdog_);
    ::Window child;
    return XTranslateCoordinates(dpy_, w, root_, 0, 0, x, y, &child);
}

bool XSession::Protocols(::Window w, const char *protocol)
{
    Watchdog::Busy busy(watchdog_);
    Atom *atoms = nullptr;
    int n = 0;
    bool found = false;
    if (XGetWMProtocols(dpy_, w, &atoms, &n)) {
        Atom want = A(protocol);
        for (int i = 0; i < n; i++)
            found = found || atoms[i] == want;
        XFree(atoms);
    }
    return found;
}

void XSession::SendDelete(::Window w)
{
    Watchdog::Busy busy(watchdog_);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = A("WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(A("WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XSync(dpy_, False);
}

// A task bar restores a window through _NET_ACTIVE_WINDOW where the
// manager takes it; ICCCM's way, for one that does not (twm), is to map
// the iconic window again.
std::string XSession::Activate(::Window w)
{
    Watchdog::Busy busy(watchdog_);
    std::vector<long> supported = Longs(root_, "_NET_SUPPORTED", "ATOM");
    if (std::find(supported.begin(), supported.end(), long(A("_NET_ACTIVE_WINDOW"))) == supported.end()) {
        Map(w);
        return "by mapping it again, as ICCCM has it";
    }
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = A("_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager or task bar: what a user did
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy_, False);
    return "through _NET_ACTIVE_WINDOW";
}

void XSession::Map(::Window w)
{
    Watchdog::Busy busy(watchdog_);
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
}

bool XSession::HintsAllow(::Window w, int width, int height)
{
    Watchdog::Busy busy(watchdog_);
    XSizeHints hints = {};
    long supplied = 0;
    if (!XGetWMNormalHints(dpy_, w, &hints, &supplied))
        return true;
    bool tooBig = (hints.flags & PMaxSize) && (width > hints.max_width || height > hints.max_height);
    bool tooSmall = (hints.flags & PMinSize) && (width < hints.min_width || height < hints.min_height);
    return !tooBig && !tooSmall;
}

void XSession::Resize(::Window w, int width, int height)
{
    Watchdog::Busy busy(watchdog_);
    resizing_ = w;
    answered_ = false;
    sized_.clear();
    XResizeWindow(dpy_, w, unsigned(width), unsigned(height));
    XSync(dpy_, False);
}

::Window XSession::Cover(int x, int y, int width, int height)
{
    Watchdog::Busy busy(watchdog_);
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy_, DefaultScreen(dpy_));
    a.event_mask = ExposureMask | StructureNotifyMask;
    ::Window w = XCreateWindow(dpy_, root_, x, y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(dpy_, w);
    XSync(dpy_, False);
    return w;
}

void XSession::Destroy(::Window w)
{
    Watchdog::Busy busy(watchdog_);
    exposed_.erase(std::remove(exposed_.begin(), exposed_.end(), w), exposed_.end());
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
}

bool XSession::Resources(::Window w, std::map<std::string, long> *byKind, unsigned long *pixmapBytes)
{
    Watchdog::Busy busy(watchdog_);
    if (!hasXRes_)
        return false;
    int n = 0;
    XResClient *clients = nullptr;
    if (!XResQueryClients(dpy_, &n, &clients))
        return false;
    XID base = 0;
    bool found = false;
    for (int i = 0; i < n; i++)
        if ((w & ~clients[i].resource_mask) == clients[i].resource_base) {
            base = clients[i].resource_base;
            found = true;
        }
    XFree(clients);
    if (!found)
        return false;
    int kinds = 0;
    XResType *types = nullptr;
    if (!XResQueryClientResources(dpy_, base, &kinds, &types))
        return false;
    byKind->clear();
    for (int i = 0; i < kinds; i++) {
        char *name = XGetAtomName(dpy_, types[i].resource_type);
        (*byKind)[name ? name : "?"] += types[i].count;
        if (name)
            XFree(name);
    }
    XFree(types);
    *pixmapBytes = 0;
    XResQueryClientPixmapBytes(dpy_, base, pixmapBytes);
    return true;
}

}  // namespace zantbug::check
