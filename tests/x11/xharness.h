// xharness.h - a private X server per test, the program started on it, and
// the few Xlib requests a test makes of the program's window: find it, read
// its properties and pixels, close, iconify, restore and resize it. Every
// wait is for an event or a state, with a deadline; none sleeps.
#pragma once

// GoogleTest before Xlib: Xlib's Bool and Status macros would rename some of
// its identifiers.
#include "check/processes.h"
#include "support/image.h"

#include <X11/Xlib.h>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

long NowMs();

// The window managers a test can run, each from its Debian package. Twm,
// Icewm, I3 and Xfwm4 get a configuration of the test's own where the stock
// one would wait for a person (twm places a new window by hand, holding a
// server grab; i3 asks questions on its first start); TwmStock is twm as
// Debian ships it, for the tests of that grab.
enum class WindowManager { Bare, Openbox, Twm, TwmStock, Icewm, I3, Xfwm4 };
const char *WindowManagerName(WindowManager wm);  // "bare", "openbox", "twm", ...

// The compositing managers a test can run beside the window manager, from
// Debian's packages: each redirects every top-level window, so none is ever
// exposed by another that covers it. Xfwm4 is xfwm4's own, for a server
// started with WindowManager::Xfwm4.
enum class Compositor { Off, Picom, Xcompmgr, Xfwm4 };

// Xvfb on a display number it picks itself (-displayfd), optionally with a
// window manager managing it, and the test's own connection to it.
// Everything is stopped by the destructor.
class XServer {
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    ~XServer();

    // False with `why` filled when the server or the window manager did not
    // come up in time. `depth` is the screen's (Xvfb -screen 0 WxHxD);
    // without `composite` Xvfb offers no 32-bit visual beside it.
    bool Start(WindowManager wm, std::string *why, int depth = 24, bool composite = true);
    bool Start(bool withWindowManager, std::string *why, int depth = 24, bool composite = true)
    {
        return Start(withWindowManager ? WindowManager::Openbox : WindowManager::Bare, why, depth, composite);
    }
    // Start a compositing manager; false with `why` filled when it did not
    // take the _NET_WM_CM_S0 selection in time.
    bool StartCompositor(Compositor c, std::string *why);
    // End the X server now, as a crash would (the test's connection first).
    void Kill();
    // End the window manager now, as a crash would.
    void KillWindowManager();

    const std::string &display() const { return display_; }  // ":N"
    Display *dpy() const { return dpy_; }
    ::Window root() const { return DefaultRootWindow(dpy_); }
    const std::string &dir() const { return dir_; }

    // The screen's size, set before Start for a screen other than 1024 x 768.
    int screenWidth = 1024, screenHeight = 768;

private:
    bool StartWindowManager(WindowManager wm, std::string *why);
    bool WaitForWindowManager(WindowManager wm, std::string *why);

    std::string dir_;  // scratch folder: logs, the window manager's HOME
    std::string display_;
    zantbug::check::Child xvfb_;
    pid_t wm_ = -1;  // in a process group of its own, with whatever it starts
    pid_t compositor_ = -1;
    WindowManager manager_ = WindowManager::Bare;
    Display *dpy_ = nullptr;
};

// The program under test, started with DISPLAY set and W32_DRIVER unset;
// stderr goes to a file that Stderr() reads.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program();  // kills it if it still runs

    // `env` entries are NAME=VALUE, or NAME alone to unset it. `argv` is the
    // command to run, ZantBug by default.
    bool Start(const XServer &server, const std::vector<std::string> &env, const std::string &tag = "",
               const std::vector<std::string> &argv = {});
    pid_t pid() const { return pid_; }
    long startedMs() const { return startedMs_; }
    bool Running();
    // The exit status, or nullopt if it did not end in time or was killed.
    std::optional<int> WaitExit(int timeoutMs);
    // The signal that ended it, once WaitExit has seen it end; 0 otherwise.
    int TermSignal() const;
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool ended_ = false;
    int status_ = 0;
    long startedMs_ = 0;
    std::string errPath_;
};

// ---- waiting -----------------------------------------------------------------

// Check `done`; while it is false, wait for any event on the test's
// connection and check again, until `timeoutMs` has passed. Callers select
// the events that can change the answer before calling.
bool WaitUntil(Display *dpy, const std::function<bool()> &done, int timeoutMs);

// ---- the program's window --------------------------------------------------------

// The top-level client window whose _NET_WM_PID is `pid`, looked for in the
// whole tree (under a reparenting manager it is a grandchild of the root).
// Selects property and structure events on it.
std::optional<::Window> WaitForWindowOfPid(Display *dpy, pid_t pid, int timeoutMs);

// Property readers; nullopt when the property is missing or of another type.
std::optional<std::string> StringProperty(Display *dpy, ::Window w, const char *name, const char *type);
std::vector<long> LongsProperty(Display *dpy, ::Window w, const char *name, const char *type);
std::vector<std::string> AtomNames(Display *dpy, ::Window w, const char *name);
// _W32_PRESENT_COUNT, which the driver bumps after each present when
// W32_X11_PRESENT_COUNTER is on (Program::Start turns it on); 0 without it.
long PresentCount(Display *dpy, ::Window w);

// WM_STATE's state field (1 Normal, 3 Iconic), or -1 without WM_STATE.
int WmState(Display *dpy, ::Window w);
int MapState(Display *dpy, ::Window w);  // IsUnmapped, IsUnviewable, IsViewable
bool ClientSize(Display *dpy, ::Window w, int *width, int *height);
// The window's outer rectangle on the root: its frame's if a manager
// reparented it.
bool FrameRect(Display *dpy, ::Window w, int *x, int *y, int *width, int *height);

// The client area's pixels as 0x00RRGGBB, each channel scaled from its
// mask's width to 8 bits (so 0 and the channel's maximum give 0 and 255, at
// any depth); nullopt while not viewable.
std::optional<testsupport::Image> Capture(Display *dpy, ::Window w);

// Wait until the window is width x height and shows exactly `expected`
// (ExpectedClient of that size). On failure compares the last capture with
// ImagesEqual, which leaves NAME.out.png and NAME.diff.png behind.
::testing::AssertionResult WaitForPicture(Display *dpy, ::Window w, const testsupport::Image &expected,
                                          const std::string &name, int timeoutMs);

// ---- what a user or window manager does -------------------------------------------

void SendDeleteWindow(Display *dpy, ::Window w);
// A key press or release as the X server would deliver it to `w`.
void SendKey(Display *dpy, ::Window w, unsigned long keysym, unsigned int state, bool press);
void Iconify(Display *dpy, ::Window w);
// What a task bar does to bring a window back: _NET_ACTIVE_WINDOW.
void Activate(Display *dpy, ::Window w);
void Resize(Display *dpy, ::Window w, int width, int height);

}  // namespace x11test
