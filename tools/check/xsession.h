// xsession.h - zantbug-check's own connection to the X server: waiting on
// events (DAMAGE where the server has it) with a deadline, reading windows'
// properties and pixels, and doing to a window what a user or a window
// manager does.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/processes.h"
#include "check/watchdog.h"
#include "verdict/image_file.h"

namespace zantbug::check {

// What the tool knows of a top-level window that may be ZantBug's.
struct Candidate {
    ::Window client = None;  // the window the program created (WM_NAME, _NET_WM_PID)
    ::Window top = None;     // the child of the root it is in: it, or a manager's frame
    ::Window area = None;    // where its client area is drawn: it, or a child window
    std::string caption;     // _NET_WM_NAME, else WM_NAME
    bool hasCaption = false;
    long pid = -1;           // _NET_WM_PID, or -1
    long clientPid = -1;     // the process of its X client, by XRes; -1 unknown
    bool viewable = false;
    bool overrideRedirect = false;  // a menu, tooltip or popup: never the program's window
    int wmState = -1;        // WM_STATE: 1 Normal, 3 Iconic, -1 none
    int initialState = -1;   // WM_HINTS initial_state, -1 without StateHint
    int width = 0, height = 0;  // the client area's size
};

// Lost: the connection to the server broke (XSession::Lost).
enum class Wake { Done, Timeout, ChildEnded, Lost };

class XSession {
public:
    XSession() = default;
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;
    ~XSession();

    // With `answerLimitMs`, every request the server takes longer than that
    // to answer ends the connection (Stalled).
    bool Open(const std::string &display, std::string *why, long answerLimitMs = 0);
    // The connection broke: the server ended, or stopped answering.
    bool Lost() const;
    bool Stalled() const { return watchdog_.fired() || openStalled_; }
    long answerLimitMs() const { return answerLimitMs_; }
    ::Window root() const { return root_; }
    bool hasDamage() const { return damageBase_ >= 0; }
    // An ICCCM (WM_S0) or EWMH (_NET_SUPPORTING_WM_CHECK) window manager.
    bool WindowManager();

    // Check `done`; until it holds, wait for X events (or, without DAMAGE,
    // at most `pollMs`) and check again, up to `deadline` (NowMs). Ends
    // early when `child` ends.
    Wake Wait(long deadline, const std::function<bool()> &done, Child *child, long pollMs = 25);
    // Damage reports seen on the watched window since Watch.
    long damage() const { return damage_; }
    // Report damage to `w` from now on (the one window watched).
    void Watch(::Window w);
    // Whether a window may have come into view, gone, or changed what it
    // says of itself (map state, caption, WM_STATE, WM_HINTS, _NET_WM_PID)
    // since the last call: the window search runs again only then.
    bool TakeWindowChanges();
    // True once DestroyNotify of `w` came.
    bool Destroyed(::Window w) const;

    // Every top-level window (seen through a reparenting manager's frame)
    // and what it says of itself.
    std::vector<Candidate> TopLevels();
    // Whether `top` (a child of the root) was there when the tool connected.
    bool WasThere(::Window top) const { return before_.count(top) != 0; }
    // The first window inside `w` (not `w`) captioned `caption`, or None.
    ::Window CaptionedInside(::Window w, const std::string &caption);
    // Where the client area of the top-level `top` is drawn: it, or a child
    // window inside a frame the platform draws itself.
    ::Window ClientArea(::Window top);
    // Read `c` again, all of it from the live window: false once it is
    // gone, even if it went while it was being read (`c` is then left as
    // it was).
    bool Refresh(Candidate *c);

    // Have the server keep `top`'s pixels, and its children's, in a pixmap
    // of its own (Composite's automatic redirection): a capture then reads
    // what the window holds, whatever covers it and off the screen too.
    // False without Composite, or when the window went.
    bool KeepContents(::Window top);
    // Whether `w` is the window whose contents are kept, or inside it.
    bool Kept(::Window w) { return IsKept(w); }
    // A viewable window over the root rectangle, above `w`'s top-level in
    // the stacking order, in words ("\"Notes\" (0x...)"); empty when none is.
    std::string Over(::Window w, int x, int y, int width, int height);
    // Raise `w`'s top-level window above its siblings (with a `manager`,
    // through it too).
    void Raise(::Window w, bool manager);

    bool Size(::Window w, int *width, int *height);
    bool RootPosition(::Window w, int *x, int *y);
    // The client area at one pixel per window pixel, as 8-bit RGB whatever
    // the visual's depth; nullopt when it cannot be read (not viewable, off
    // the screen, covered by another window) or the visual is not
    // TrueColor, with `why` set; `hidden` is set too where the window
    // cannot be seen whole (another window over it, off the screen). A
    // window whose contents are kept (KeepContents) is read whole.
    std::optional<verdict::RgbImage> Capture(::Window w, std::string *why, std::string *hidden = nullptr);
    // Fill the rectangle of `w` with `rgb`, as a window over it would leave
    // it, so that a repaint that does not happen shows.
    void Spoil(::Window w, int x, int y, int width, int height, uint32_t rgb);
    // Ask the server to clear the rectangle and expose it (XClearArea).
    void AskExposure(::Window w, int x, int y, int width, int height);
    // Tell of Expose events on `w` from now on (Exposed), forgetting those
    // seen so far.
    void WatchExposures(::Window w);
    // Read what the server has sent so far, without waiting.
    void Drain();

    bool Protocols(::Window w, const char *protocol);
    void SendDelete(::Window w);
    // Restore an iconic window as a task bar does; says how.
    std::string Activate(::Window w);
    void Map(::Window w);
    void Resize(::Window w, int width, int height);
    // Since the last Resize: whether the window had that size, and whether a
    // manager answered the request without doing it (a synthetic
    // ConfigureNotify).
    bool WasSized(int width, int height) const { return sized_.count({width, height}) != 0; }
    bool ResizeAnswered() const { return answered_; }
    // Whether the window's WM_NORMAL_HINTS (minimum, maximum) let it take
    // that size.
    bool HintsAllow(::Window w, int width, int height);
    // An override-redirect window over the root rectangle, mapped; its
    // Expose shows it is drawn.
    ::Window Cover(int x, int y, int width, int height);
    bool Exposed(::Window w) const;
    void Destroy(::Window w);

    // The X resources of the client that created `w`, counted by kind
    // ("PIXMAP", "GC", ...), and its pixmaps' bytes; false without XRes.
    bool Resources(::Window w, std::map<std::string, long> *byKind, unsigned long *pixmapBytes);

private:
    // What the tool selects on every window it looks at.
    static constexpr long kClientEvents = PropertyChangeMask | StructureNotifyMask;
    void Handle(XEvent &ev);
    // What names a client window, in one request.
    struct Marks {
        bool wmState = false, named = false;
    };
    Marks MarksOf(::Window w);
    std::vector<::Window> Children(::Window w);
    ::Window FindClient(::Window top, bool managed, std::vector<::Window> *seen);
    // WM_NAME in whichever encoding ICCCM allows (STRING, COMPOUND_TEXT,
    // UTF8_STRING), as UTF-8.
    std::optional<std::string> TextProperty(::Window w, const char *name);
    long ClientPid(::Window w);
    std::optional<std::string> Text(::Window w, const char *name, const char *type);
    std::vector<long> Longs(::Window w, const char *name, const char *type);
    Atom A(const char *name) { return XInternAtom(dpy_, name, False); }

    Display *dpy_ = nullptr;
    ::Window root_ = None;
    int damageBase_ = -1;
    bool hasXRes_ = false;
    bool hasComposite_ = false;
    ::Window kept_ = None;  // the window whose contents are kept
    ::Window exposureWatched_ = None;
    ::Window Parent(::Window w);
    ::Window TopOf(::Window w);
    // The error of the last failed request since ClearErrors, or 0.
    static void ClearErrors();
    static int LastError();
    bool IsKept(::Window w);
    unsigned long damageHandle_ = 0;
    ::Window watched_ = None;
    long damage_ = 0;
    std::vector<::Window> destroyed_, exposed_;
    std::set<::Window> watching_;  // windows selected for kClientEvents
    std::set<::Window> before_;    // the root's children when the tool connected
    Watchdog watchdog_;
    bool openStalled_ = false;  // the server did not answer the connection
    long answerLimitMs_ = 0;
    ::Window resizing_ = None;  // the window of the last Resize
    bool answered_ = false;
    std::set<std::pair<int, int>> sized_;
    bool hasClientIds_ = false;    // XRes 1.2: a client's process id
    bool windowChanges_ = true;
};

}  // namespace zantbug::check
