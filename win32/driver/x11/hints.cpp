// hints.cpp - the properties a window manager reads (ICCCM and EWMH), all
// set in one function before a window is mapped from the withdrawn state.

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <errno.h>
#include <unistd.h>

#include <cstdlib>

#include "driver/x11/x11_internal.h"

namespace w32::drv {

namespace {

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

}  // namespace

// Every property the window manager reads, written before the window is
// mapped from the withdrawn state; `initialState` is NormalState or
// IconicState.
void SetHints(X11Window *w, int initialState)
{
    X11State &s = g_x11;
    Display *dpy = s.dpy;

    XStoreName(dpy, w->xid, w->title.c_str());
    XSetIconName(dpy, w->xid, w->title.c_str());
    std::string utf8 = Utf8FromLatin1(w->title);
    for (AtomId name : {NetWmName, NetWmIconName})
        XChangeProperty(dpy, w->xid, s.atom[name], s.atom[Utf8String], 8, PropModeReplace,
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
    XChangeProperty(dpy, w->xid, s.atom[NetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);

    // The one place where the close protocol is registered; its message
    // becomes a close request in OnClientMessage.
    XSetWMProtocols(dpy, w->xid, &s.atom[WmDeleteWindow], 1);
}

}  // namespace w32::drv
