// windows.cpp - finding the program's window: the client windows on the
// display the ICCCM way, whatever frames a window manager puts around
// them, what each says of itself, and which of them are the command's.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <clocale>
#include <functional>

#include "check/run.h"
#include "check/xsession.h"

namespace zantbug::check {
namespace {

// How deep a window manager may nest a client in frames (icewm: "Frame",
// "Container", then the client), and a virtual desktop its windows.
constexpr int kMaxDepth = 8;

}  // namespace

std::vector<::Window> XSession::Children(::Window w)
{
    ::Window rootRet, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &rootRet, &parent, &kids, &n))
        return {};
    std::vector<::Window> out(kids, kids + n);
    if (kids)
        XFree(kids);
    return out;
}

XSession::Marks XSession::MarksOf(::Window w)
{
    Marks m;
    int n = 0;
    Atom *props = XListProperties(dpy_, w, &n);
    for (int i = 0; i < n; i++) {
        Atom a = props[i];
        m.wmState = m.wmState || a == A("WM_STATE");
        m.named = m.named || a == A("WM_NAME") || a == A("_NET_WM_NAME") || a == A("_NET_WM_PID");
    }
    if (props)
        XFree(props);
    return m;
}

// The client window in the tree of `top`: the one that carries WM_STATE
// (a manager sets it on the clients it manages, never on its own frames),
// else, under a manager that has not got to it yet, the deepest window
// that has a name or a _NET_WM_PID (its frames may be named too), and with
// no manager `top` itself where it has one; None when there is neither.
// The windows looked at are added to `seen`.
::Window XSession::FindClient(::Window top, bool managed, std::vector<::Window> *seen)
{
    ::Window state = None, named = None;
    int namedDepth = -1;
    bool topNamed = false;
    std::function<void(::Window, int)> walk = [&](::Window w, int depth) {
        seen->push_back(w);
        Marks m = MarksOf(w);
        topNamed = topNamed || (depth == 0 && m.named);
        if (m.wmState) {
            state = w;
            return;
        }
        if (m.named && depth > namedDepth) {
            named = w;
            namedDepth = depth;
        }
        if (depth < kMaxDepth)
            for (::Window k : Children(w)) {
                walk(k, depth + 1);
                if (state != None)
                    return;
            }
    };
    walk(top, 0);
    if (state == None && !managed && topNamed)
        return top;
    return state != None ? state : named;
}

// Every window of the tree is watched, so that a WM_STATE, a name or a
// child it gets later wakes the search. A window is read before it is
// watched, then read again for what changed in between: a program may end
// its window as soon as another client watches it, and the first reading
// stands.
std::vector<Candidate> XSession::TopLevels()
{
    Watchdog::Busy busy(watchdog_);
    std::vector<Candidate> out;
    // A manager redirects the root's children (ICCCM 4.1.2): one runs.
    XWindowAttributes r;
    bool managed = XGetWindowAttributes(dpy_, root_, &r) && (r.all_event_masks & SubstructureRedirectMask);
    for (::Window top : Children(root_)) {
        std::vector<::Window> seen;
        Candidate c;
        c.client = FindClient(top, managed, &seen);
        c.top = top;
        bool read = c.client != None && Refresh(&c);
        bool fresh = false;
        for (::Window w : seen)
            if (watching_.insert(w).second) {
                XSelectInput(dpy_, w, kClientEvents);
                fresh = true;
            }
        if (fresh && read)
            Refresh(&c);  // if it fails, c stays as first read
        else if (fresh && (c.client = FindClient(top, managed, &seen)) != None)
            read = Refresh(&c);  // named while it was first looked at
        // Menus, tooltips, the tool's own cover: never a program's window
        // (though icewm's frames are override-redirect too).
        if (read && !c.overrideRedirect)
            out.push_back(c);
    }
    return out;
}

::Window XSession::CaptionedInside(::Window w, const std::string &caption)
{
    Watchdog::Busy busy(watchdog_);
    std::function<::Window(::Window, int)> walk = [&](::Window at, int depth) -> ::Window {
        for (::Window k : Children(at)) {
            std::optional<std::string> name = Text(k, "_NET_WM_NAME", "UTF8_STRING");
            if (!name)
                name = TextProperty(k, "WM_NAME");
            if (name && *name == caption)
                return k;
            ::Window found = depth < kMaxDepth ? walk(k, depth + 1) : None;
            if (found != None)
                return found;
        }
        return None;
    };
    return walk(w, 0);
}

std::optional<std::string> XSession::TextProperty(::Window w, const char *name)
{
    // The first 64 KiB are more than any sentence quotes.
    XTextProperty text = {};
    unsigned long after = 0;
    if (XGetWindowProperty(dpy_, w, A(name), 0, 16384, False, AnyPropertyType, &text.encoding, &text.format,
                           &text.nitems, &after, &text.value) != Success ||
        !text.value)
        return std::nullopt;
    std::optional<std::string> out;
    if (text.format == 8) {
        // COMPOUND_TEXT is read through the locale's converters: a UTF-8
        // one reads every charset it may switch to.
        std::string was = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "C.UTF-8");
        char **list = nullptr;
        int n = 0;
        if (Xutf8TextPropertyToTextList(dpy_, &text, &list, &n) >= Success && list) {
            std::string joined;
            for (int i = 0; i < n; i++)
                joined += (i ? "\n" : "") + std::string(list[i]);
            out = joined;
            XFreeStringList(list);
        }
        std::setlocale(LC_CTYPE, was.c_str());
        if (!out)  // an encoding Xlib cannot read: its bytes as they are
            out = std::string(reinterpret_cast<char *>(text.value), text.nitems);
    }
    XFree(text.value);
    return out;
}

// The process of the X client that made `w` (XRes 1.2, local clients), or
// -1 when the server cannot tell.
long XSession::ClientPid(::Window w)
{
    if (!hasClientIds_)
        return -1;
    XResClientIdSpec asked = {w, XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue *values = nullptr;
    long pid = -1;
    if (XResQueryClientIds(dpy_, 1, &asked, &n, &values) == Success) {
        for (long i = 0; i < n; i++)
            if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
                pid = XResGetClientPid(&values[i]);
        XResClientIdsDestroy(n, values);
    }
    return pid;
}

// Whether `c` is a window of the command: its _NET_WM_PID or its X
// client's process is among the command's processes seen so far; where
// the window tells neither, it came after the tool connected. Any other window (a
// ZantBug the user has open, say) is never judged, closed or resized.
bool Run::Ours(const Candidate &c)
{
    // _NET_WM_PID is the pid the process knows itself by, in the command's
    // PID namespace where it has one.
    auto named = [&](long pid) {
        return pid > 0 && std::any_of(seen_.begin(), seen_.end(), [&](auto &p) { return p.second == pid; });
    };
    if (named(c.pid) || (c.clientPid > 0 && seen_.count(pid_t(c.clientPid))))
        return true;
    // Where the window tells no process, or none of the command's was seen
    // (it ended at once), only a window that came after the tool connected.
    bool told = c.pid > 0 || c.clientPid > 0;
    return (!told || seen_.empty()) && !x_.WasThere(c.top);
}

// The command's processes, as seen so far: read before its windows, so
// that a program that ends as soon as its window is looked at was seen
// alive (what a launcher left running when it ended is the command's too).
void Run::SeeCommandProcesses()
{
    for (pid_t p : CommandProcesses())
        if (!seen_.count(p))
            seen_[p] = PidInItsNamespace(p);
}

// The window the program shows: of the command's windows, the one
// captioned "ZANT Bug", else one with such a window inside it (a platform
// that shows its whole desktop in one window), else the command's window
// itself, to be judged as it is. A window counts once it is on show
// (viewable, or iconic under a manager), or, for a minimised start on a
// bare server, once it asks for an iconic start; windows created and never
// mapped, or destroyed, are passed over.
bool Run::Pick()
{
    if (!x_.TakeWindowChanges())
        return false;
    SeeCommandProcesses();
    std::vector<Candidate> all = x_.TopLevels();
    auto shown = [&](const Candidate &c) {
        return !x_.Destroyed(c.client) && (c.viewable || c.wmState == IconicState ||
                                           (opt_.minimised && !out_.windowManager && c.initialState == IconicState));
    };
    if (std::none_of(all.begin(), all.end(), shown))
        return false;
    std::vector<Candidate> ours;
    for (const Candidate &c : all)
        if (shown(c) && Ours(c))
            ours.push_back(c);
    const Candidate *best = nullptr;
    for (const Candidate &c : ours)
        if (c.hasCaption && c.caption == kCaption)
            best = &c;  // the topmost, when there are several
    Candidate inner;
    for (size_t i = ours.size(); !best && i-- > 0;) {
        ::Window w = x_.CaptionedInside(ours[i].client, kCaption);
        inner.client = w;
        inner.top = ours[i].top;
        if (w != None && x_.Refresh(&inner) && inner.viewable)
            best = &inner;
    }
    if (!best && !ours.empty())
        best = &ours.back();
    if (!best)
        return false;
    win_ = *best;
    return true;
}

}  // namespace zantbug::check
