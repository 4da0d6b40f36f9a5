// xharness.cpp - Xvfb, openbox and the program as child processes; Xlib
// helpers for reading and driving the program's window.
#include "x11/xharness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "check/xvfb.h"
#include "support/process.h"
#include "x11/window_managers.h"

namespace x11test {
namespace {

// The test's connection must outlive the program's mistakes: a request
// about a window that has just gone is an answer, not a reason to exit.
int g_lastError = 0;

// Xlib's default handler ends the process; this one returns, so the connection stays usable. It
// keeps just the latest code, which is why Refused clears it before each request.
int RecordError(Display *, XErrorEvent *e)
{
    g_lastError = e->error_code;
    return 0;
}

// Run `request`, wait for the server's answer, and tell whether it failed.
template <class F>
bool Refused(Display *dpy, F request)
{
    // The first sync brings in errors of earlier requests, so they are not blamed on this one. The
    // second is needed because a request without a reply, such as a property change, reports its
    // error some time later.
    XSync(dpy, False);
    g_lastError = 0;
    request();
    XSync(dpy, False);
    return g_lastError != 0;
}

// A descriptor that polls readable when `pid` ends (glibc 2.36's pidfd.h
// lacks C linkage for C++, so the system call directly).
int PidFd(pid_t pid)
{
    // Returns -1 when the call fails; callers check for that.
    return int(syscall(SYS_pidfd_open, pid, 0));
}

// fork + exec with a changed environment and stdout/stderr sent to `logPath`;
// `keepFd` stays open across exec (every other descriptor of ours is
// close-on-exec). With `group` the child leads a process group of its own,
// so that Stop ends what it starts too.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &logPath,
            int keepFd = -1, bool group = false)
{
    pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0 && group)
            setpgid(pid, pid);  // as the child does: whichever runs first
        return pid;
    }
    if (group)
        setpgid(0, 0);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    if (keepFd >= 0)
        fcntl(keepFd, F_SETFD, 0);
    // As a shell starts it, whatever the test runner ignores.
    signal(SIGPIPE, SIG_DFL);
    testsupport::ApplyEnvironment(env);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Wait for `pid` to end; its wait status, or nullopt after `timeoutMs`.
std::optional<int> WaitPid(pid_t pid, int pidfd, int timeoutMs)
{
    pollfd p = {pidfd, POLLIN, 0};
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        // Tried before the deadline is looked at, so a timeout of 0 still reaps a child that has
        // already ended. The pid must be a child not yet waited for, since its status can be
        // collected once.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        long left = deadline - NowMs();
        if (left <= 0)
            return std::nullopt;
        // An early return, for instance from a signal, is harmless: the loop asks waitpid again
        // and works out the time left anew.
        poll(&p, 1, int(left));
    }
}

// End `pid` (and with `group`, the process group it leads): SIGTERM, then
// SIGKILL after 5 s.
void Stop(pid_t *pid, bool group = false)
{
    if (*pid <= 0)
        return;
    pid_t target = group ? -*pid : *pid;
    int fd = PidFd(*pid);
    kill(target, SIGTERM);
    if (fd < 0 || !WaitPid(*pid, fd, 5000)) {
        kill(target, SIGKILL);
        waitpid(*pid, nullptr, 0);
    }
    if (group)
        kill(target, SIGKILL);  // what it started and left behind
    if (fd >= 0)
        close(fd);
    *pid = -1;
}

Atom AtomOf(Display *dpy, const char *name)
{
    return XInternAtom(dpy, name, False);
}

// Read a property whole; false when it is missing or of another type.
bool ReadProperty(Display *dpy, ::Window w, const char *name, Atom type, int *format, std::vector<unsigned char> *bytes,
                  unsigned long *items)
{
    Atom actual = None;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    *items = 0;
    bool failed = Refused(dpy, [&] {
        // The length counts 32-bit units: up to 16384 bytes of format 8, or 4096 items of format
        // 32.
        XGetWindowProperty(dpy, w, AtomOf(dpy, name), 0, 4096, False, type, &actual, format, items, &after, &data);
    });
    // A missing property gives type None, and one of another type gives its real type with no
    // data. An empty property of the right type still succeeds with 0 items, because Xlib
    // allocates a byte for it.
    bool ok = !failed && actual == type && data != nullptr;
    if (ok) {
        // Xlib hands out format 32 items as C longs, whatever the size of a long. With 8-byte
        // longs, 3 such items take 24 bytes, while 3 items of format 8 take 3.
        size_t unit = *format == 32 ? sizeof(long) : size_t(*format / 8);
        bytes->assign(data, data + unit * *items);
    }
    if (data)
        XFree(data);
    return ok;
}

bool HasProperty(Display *dpy, ::Window w, const char *name)
{
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    bool failed = Refused(dpy, [&] {
        // Length 0 with any type fetches no contents; the returned type alone tells whether the
        // property exists.
        XGetWindowProperty(dpy, w, AtomOf(dpy, name), 0, 0, False, AnyPropertyType, &actual, &format, &n, &after,
                           &data);
    });
    if (data)
        XFree(data);
    return !failed && actual != None;
}

void SendToRoot(Display *dpy, ::Window w, const char *type, long l0, long l1 = 0, long l2 = 0)
{
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = AtomOf(dpy, type);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    // A window manager selects these substructure events on the root window, so this mask is what
    // delivers the message to it. The window the request is about travels inside the event.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
}

// What wakes WaitUntil for a watched window: property changes, and being mapped, unmapped, moved,
// resized or destroyed. XSelectInput replaces this client's earlier mask on a window, so both are
// always asked for together.
constexpr long kWatchedEvents = PropertyChangeMask | StructureNotifyMask;

}  // namespace

// Milliseconds from an arbitrary start, so just differences mean something. The monotonic clock
// keeps deadlines right when the system time is set. Example: 5 s and 250000000 ns give 5250.
long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// ---- XServer -------------------------------------------------------------------

XServer::~XServer()
{
    // The managers first: a grab one holds (stock twm's, while a window
    // waits to be placed) would hold our closing connection too.
    Stop(&compositor_, true);
    Stop(&wm_, true);
    if (dpy_)
        XCloseDisplay(dpy_);
    dpy_ = nullptr;
    xvfb_.Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool XServer::Start(WindowManager wm, std::string *why, int depth, bool composite)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zantbug-x11-XXXXXX";
    if (!mkdtemp(templ.data())) {
        *why = "no scratch folder";
        return false;
    }
    dir_ = templ;

    // Xvfb as zantbug-check starts its own, at the harness's size and depth.
    zantbug::check::XvfbScreen screen;
    screen.width = screenWidth;
    screen.height = screenHeight;
    screen.depth = depth;
    if (!composite)
        screen.extraArgs = {"-extension", "Composite"};
    if (!zantbug::check::StartXvfb(&xvfb_, screen, zantbug::check::NowMs() + 10000, &display_, why))
        return false;
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) {
        *why = "cannot connect to Xvfb on " + display_;
        return false;
    }
    XSetErrorHandler(RecordError);
    // Structure changes of top-level windows, and root properties (the
    // window manager's check window).
    XSelectInput(dpy_, root(), SubstructureNotifyMask | PropertyChangeMask);
    XSync(dpy_, False);
    manager_ = wm;
    return wm == WindowManager::Bare || StartWindowManager(wm, why);
}

bool XServer::StartCompositor(Compositor c, std::string *why)
{
    if (c == Compositor::Off)
        return true;
    // picom's own configuration stays out, and it draws with XRender: Xvfb
    // has no GL to speak of. xfwm4's own compositor comes with an xfwm4
    // that replaces the harness's, which runs without one.
    std::string home = dir_ + "/home";
    std::vector<std::string> argv = {"xcompmgr"};
    std::vector<std::string> env = {"DISPLAY=" + display_, "HOME=" + home, "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS=" + home};
    if (c == Compositor::Picom)
        argv = {"picom", "--backend", "xrender", "--config", "/dev/null"};
    if (c == Compositor::Xfwm4) {
        if (manager_ != WindowManager::Xfwm4) {
            *why = "xfwm4's compositor needs xfwm4 as the window manager";
            return false;
        }
        argv = {"dbus-run-session", "--", "xfwm4", "--replace", "--compositor=on"};
        env.insert(env.end(), {"XDG_RUNTIME_DIR=" + dir_, "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "NO_AT_BRIDGE=1"});
    }
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    Atom selection = XInternAtom(dpy_, "_NET_WM_CM_S0", False);
    ::Window before = XGetSelectionOwner(dpy_, selection);
    std::string name = c == Compositor::Xfwm4 ? "xfwm4-compositing" : argv[0];
    compositor_ = Spawn(argv, env, dir_ + "/" + name + ".log", -1, true);
    if (compositor_ <= 0) {
        *why = "cannot start " + argv[0];
        return false;
    }
    // Each takes the compositing manager's selection once it redirects.
    long deadline = NowMs() + 10000;
    while (XGetSelectionOwner(dpy_, selection) == None || XGetSelectionOwner(dpy_, selection) == before) {
        if (NowMs() > deadline || waitpid(compositor_, nullptr, WNOHANG) == compositor_) {
            *why = name + " did not take _NET_WM_CM_S0 in 10 s (is its Debian package installed? see " + dir_ + "/" +
                   name + ".log)";
            return false;
        }
        // The selection's owner is told to nobody else: look again soon.
        WaitUntil(dpy_, [] { return false; }, 20);
    }
    return true;
}

bool XServer::StartWindowManager(WindowManager wm, std::string *why)
{
    ManagerLaunch launch;
    if (!PrepareManager(wm, dir_, display_, &launch, why))
        return false;
    std::string name = WindowManagerName(wm);
    wm_ = Spawn(launch.argv, launch.env, dir_ + "/" + name + ".log", -1, true);
    if (wm_ <= 0) {
        *why = "cannot start " + launch.argv[0];
        return false;
    }
    // An EWMH manager names its check window; openbox then drops map
    // requests until it has gathered the existing windows, and sets
    // _NET_CLIENT_LIST after that.
    bool up = !launch.ewmh || WaitUntil(dpy_,
                                        [&] {
                                            return !LongsProperty(dpy_, root(), "_NET_SUPPORTING_WM_CHECK", "WINDOW")
                                                        .empty() &&
                                                   (wm != WindowManager::Openbox ||
                                                    HasProperty(dpy_, root(), "_NET_CLIENT_LIST"));
                                        },
                                        10000);
    if (!up) {
        *why = name + " did not set _NET_SUPPORTING_WM_CHECK in 10 s (is its Debian package installed? see " + dir_ +
               "/" + name + ".log)";
        return false;
    }
    return WaitForWindowManager(wm, why);
}

// A window of our own that the manager takes (WM_STATE Normal) shows that
// it is at work. The window says where it goes (USPosition), so that no
// manager waits for a person to place it.
bool XServer::WaitForWindowManager(WindowManager wm, std::string *why)
{
    ::Window probe = XCreateSimpleWindow(dpy_, root(), 0, 0, 1, 1, 0, 0, 0);
    XSizeHints hints = {};
    hints.flags = USPosition | USSize;
    hints.width = hints.height = 1;
    XSetWMNormalHints(dpy_, probe, &hints);
    XSelectInput(dpy_, probe, kWatchedEvents);
    bool managed = false, ended = false;
    long deadline = NowMs() + 10000;
    while (!managed && !ended && NowMs() < deadline) {
        // openbox drops the first map requests after start-up (seen: the
        // first one, always); ask again after a short wait for the answer.
        XUnmapWindow(dpy_, probe);
        XMapWindow(dpy_, probe);
        managed = WaitUntil(dpy_, [&] { return WmState(dpy_, probe) == NormalState; }, 100);
        ended = waitpid(wm_, nullptr, WNOHANG) == wm_;
    }
    XDestroyWindow(dpy_, probe);
    XSync(dpy_, False);
    std::string name = WindowManagerName(wm);
    if (ended) {
        wm_ = -1;
        *why = name + " ended as it started (see " + dir_ + "/" + name + ".log)";
        return false;
    }
    if (!managed) {
        *why = name + " did not manage a test window in 10 s";
        return false;
    }
    return true;
}

void XServer::Kill()
{
    if (dpy_)
        XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (xvfb_.pid() > 0)
        kill(xvfb_.pid(), SIGKILL);
    xvfb_.Stop();
}

void XServer::KillWindowManager()
{
    if (wm_ > 0) {
        kill(-wm_, SIGKILL);
        waitpid(wm_, nullptr, 0);
        wm_ = -1;
    }
}

// ---- Program --------------------------------------------------------------------

Program::~Program()
{
    // Once WaitExit has reaped the program, its pid may belong to another process, so it must not
    // be signalled.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0)
        close(pidfd_);
}

bool Program::Start(const XServer &server, const std::vector<std::string> &env, const std::string &tag,
                    const std::vector<std::string> &argv)
{
    // The tag keeps logs apart when several programs run on one server; starting another with the
    // same tag truncates the earlier file.
    errPath_ = server.dir() + "/program" + tag + ".err";
    std::vector<std::string> all = {"DISPLAY=" + server.display(), "W32_DRIVER", "W32_SHOW",
                                    "W32_X11_PRESENT_COUNTER=1"};
    all.insert(all.end(), env.begin(), env.end());
    // Taken before the fork, so times measured from it include starting the process.
    startedMs_ = NowMs();
    pid_ = Spawn(argv.empty() ? std::vector<std::string>{ZANTBUG_EXE} : argv, all, errPath_);
    pidfd_ = PidFd(pid_);
    return pid_ > 0 && pidfd_ >= 0;
}

bool Program::Running()
{
    // The result of WaitExit is not used, since it is nullopt for a signal death too; ended_ tells
    // the two apart.
    if (!ended_)
        WaitExit(0);
    return !ended_;
}

// The exit code, or nullopt both on timeout and when a signal ended the program; Running and
// TermSignal tell which. The status is kept because waitpid yields it once, so later calls answer
// at once.
std::optional<int> Program::WaitExit(int timeoutMs)
{
    if (!ended_) {
        std::optional<int> status = WaitPid(pid_, pidfd_, timeoutMs);
        if (!status)
            return std::nullopt;
        ended_ = true;
        status_ = *status;
    }
    if (!WIFEXITED(status_))
        return std::nullopt;
    return WEXITSTATUS(status_);
}

// Does not wait: it stays 0 until WaitExit or Running has noticed the end.
int Program::TermSignal() const
{
    return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

std::string Program::Stderr() const
{
    // Read afresh on each call, so it also works while the program runs. The file holds stdout as
    // well as stderr, and a file that cannot be opened gives an empty string.
    std::ifstream f(errPath_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- waiting -----------------------------------------------------------------------

bool WaitUntil(Display *dpy, const std::function<bool()> &done, int timeoutMs)
{
    // The condition is checked at the start, after each batch of events and once more at the
    // deadline. A change that causes no selected event is therefore noticed at the next event or
    // at the end. Events are consumed here, so a caller cannot read them afterwards.
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        if (done())
            return true;
        // Wait for the next event, then take all that have come.
        while (!XPending(dpy)) {
            long left = deadline - NowMs();
            if (left <= 0)
                return done();
            // Sleeping on the socket is right just when XPending found nothing: replies read
            // during done() may have left events in Xlib's own queue, which poll cannot see.
            // XPending also flushes our requests first.
            pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, int(left));
        }
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            // A new top-level window: watch it, so that the properties it
            // gets before it is mapped wake us too.
            if (ev.type == CreateNotify)
                XSelectInput(dpy, ev.xcreatewindow.window, kWatchedEvents);
        }
    }
}

// ---- the program's window -------------------------------------------------------------

std::optional<::Window> WaitForWindowOfPid(Display *dpy, pid_t pid, int timeoutMs)
{
    std::optional<::Window> found;
    // Depth first through the whole tree, because a window manager puts the program's window
    // inside a frame, below the root's direct children.
    std::function<bool(::Window)> search = [&](::Window w) {
        std::vector<long> p = LongsProperty(dpy, w, "_NET_WM_PID", "CARDINAL");
        if (p.size() == 1 && p[0] == pid) {
            found = w;
            return true;
        }
        ::Window rootRet, parent, *children = nullptr;
        unsigned int n = 0;
        // A window can vanish between being listed and being asked about; the query then fails and
        // the search goes on with its siblings.
        if (!XQueryTree(dpy, w, &rootRet, &parent, &children, &n))
            return false;
        std::vector<::Window> kids(children, children + n);
        if (children)
            XFree(children);
        for (::Window c : kids)
            if (search(c))
                return true;
        return false;
    };
    if (!WaitUntil(dpy, [&] { return search(DefaultRootWindow(dpy)); }, timeoutMs))
        return std::nullopt;
    // Lets later waits wake on this window's changes, even if its creation was not seen.
    XSelectInput(dpy, *found, kWatchedEvents);
    return found;
}

std::optional<std::string> StringProperty(Display *dpy, ::Window w, const char *name, const char *type)
{
    int format = 0;
    unsigned long n = 0;
    std::vector<unsigned char> bytes;
    // An empty string means the property is there but empty; nullopt means missing, of another
    // type or not made of bytes.
    if (!ReadProperty(dpy, w, name, AtomOf(dpy, type), &format, &bytes, &n) || format != 8)
        return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

std::vector<long> LongsProperty(Display *dpy, ::Window w, const char *name, const char *type)
{
    int format = 0;
    unsigned long n = 0;
    std::vector<unsigned char> bytes;
    // An empty result covers a missing property, a wrong type or format, and a property with no
    // items.
    if (!ReadProperty(dpy, w, name, AtomOf(dpy, type), &format, &bytes, &n) || format != 32)
        return {};
    std::vector<long> out(n);
    std::memcpy(out.data(), bytes.data(), n * sizeof(long));
    return out;
}

std::vector<std::string> AtomNames(Display *dpy, ::Window w, const char *name)
{
    std::vector<std::string> names;
    for (long a : LongsProperty(dpy, w, name, "ATOM")) {
        char *s = XGetAtomName(dpy, Atom(a));
        // An atom the server does not know becomes an empty name, so names keep the positions of
        // their atoms.
        names.push_back(s ? s : "");
        if (s)
            XFree(s);
    }
    return names;
}

long PresentCount(Display *dpy, ::Window w)
{
    std::vector<long> n = LongsProperty(dpy, w, "_W32_PRESENT_COUNT", "CARDINAL");
    return n.empty() ? 0L : n[0];
}

int WmState(Display *dpy, ::Window w)
{
    std::vector<long> v = LongsProperty(dpy, w, "WM_STATE", "WM_STATE");
    // -1 means no WM_STATE, distinct from WithdrawnState, which is 0. The state is the property's
    // first item.
    return v.empty() ? -1 : int(v[0]);
}

int MapState(Display *dpy, ::Window w)
{
    XWindowAttributes a;
    int state = IsUnmapped;
    // A window that is gone counts as unmapped; the attributes are read just when the request
    // succeeded.
    if (!Refused(dpy, [&] { XGetWindowAttributes(dpy, w, &a); }))
        state = a.map_state;
    return state;
}

bool ClientSize(Display *dpy, ::Window w, int *width, int *height)
{
    XWindowAttributes a;
    if (Refused(dpy, [&] { XGetWindowAttributes(dpy, w, &a); }))
        return false;
    *width = a.width;
    *height = a.height;
    return true;
}

bool FrameRect(Display *dpy, ::Window w, int *x, int *y, int *width, int *height)
{
    ::Window root = DefaultRootWindow(dpy), top = w;
    // Climbs to the ancestor directly below the root: the window manager's frame, or w itself when
    // nothing has reparented it. Its position is then in root coordinates. X sizes leave out the
    // border, so a width of 300 with a border of 1 is reported as 302.
    for (;;) {
        ::Window rootRet, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, top, &rootRet, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        top = parent;
    }
    XWindowAttributes a;
    if (Refused(dpy, [&] { XGetWindowAttributes(dpy, top, &a); }))
        return false;
    *x = a.x;
    *y = a.y;
    *width = a.width + 2 * a.border_width;
    *height = a.height + 2 * a.border_width;
    return true;
}

std::optional<testsupport::Image> Capture(Display *dpy, ::Window w)
{
    XWindowAttributes a;
    // XGetImage is refused for a window that is not viewable, that is, when it or an ancestor is
    // unmapped.
    if (Refused(dpy, [&] { XGetWindowAttributes(dpy, w, &a); }) || a.map_state != IsViewable)
        return std::nullopt;
    XImage *img = nullptr;
    // BadMatch if the window stopped being viewable meanwhile.
    if (Refused(dpy, [&] { img = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap); }) ||
        !img)
        return std::nullopt;
    testsupport::Image out(a.width, a.height);
    // Each channel from its mask, scaled by the mask's width.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        // Without this the search for the lowest set bit below would not end.
        if (mask == 0)
            return 0u;
        int shift = 0;
        while (!(mask >> shift & 1))
            shift++;
        unsigned long max = mask >> shift;
        // Rounded to nearest. For the 16-bit red mask 0xF800 the shift is 11 and max is 31, so a
        // value of 16 gives (4080 + 15) / 31 = 132. Channels of 8 bits come out unchanged.
        return unsigned(((pixel & mask) >> shift) * 255 + max / 2) / unsigned(max);
    };
    Visual *v = a.visual;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            unsigned long p = XGetPixel(img, x, y);
            // Packed as 0xRRGGBB with the top byte 0, whatever the channel order of the server.
            out.At(x, y) = channel(p, v->red_mask) << 16 | channel(p, v->green_mask) << 8 | channel(p, v->blue_mask);
        }
    XDestroyImage(img);
    return out;
}

::testing::AssertionResult WaitForPicture(Display *dpy, ::Window w, const testsupport::Image &expected,
                                          const std::string &name, int timeoutMs)
{
    // The latest capture taken at the expected size, kept for the failure report. It stays empty
    // if the window did not reach that size or the last such capture failed.
    std::optional<testsupport::Image> last;
    auto matches = [&] {
        int width = 0, height = 0;
        // Checked first because it is cheap next to fetching the pixels, and a wrong size cannot
        // match.
        if (!ClientSize(dpy, w, &width, &height) || width != expected.width || height != expected.height)
            return false;
        last = Capture(dpy, w);
        return last && last->px == expected.px;
    };
    if (WaitUntil(dpy, matches, timeoutMs))
        return ::testing::AssertionSuccess();
    if (!last) {
        int width = 0, height = 0;
        ClientSize(dpy, w, &width, &height);
        return ::testing::AssertionFailure() << name << ": no capture of a " << expected.width << "x"
                                             << expected.height << " viewable window in " << timeoutMs
                                             << " ms (window is " << width << "x" << height << ", map state "
                                             << MapState(dpy, w) << ")";
    }
    return testsupport::ImagesEqual(name, expected, *last);
}

// ---- what a user or window manager does ---------------------------------------------------

void SendDeleteWindow(Display *dpy, ::Window w)
{
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = AtomOf(dpy, "WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(AtomOf(dpy, "WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window, whatever it has
    // selected. It is a request: the program decides whether to close.
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

void SendKey(Display *dpy, ::Window w, unsigned long keysym, unsigned int state, bool press)
{
    XEvent ev = {};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy;
    ev.xkey.window = w;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.subwindow = None;
    ev.xkey.time = CurrentTime;
    ev.xkey.x = ev.xkey.y = 1;
    ev.xkey.same_screen = True;
    ev.xkey.state = state;
    // The keycode names a key, not a character: 'a' and 'A' share one on a usual layout, so the
    // caller must put ShiftMask in state. A keysym not on the keyboard gives 0. A full keystroke
    // takes two calls, press and release.
    ev.xkey.keycode = XKeysymToKeycode(dpy, KeySym(keysym));
    XSendEvent(dpy, w, True, press ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(dpy);
}

void Iconify(Display *dpy, ::Window w)
{
    // Sends a request to the window manager, so it has no effect without one; WmState shows when
    // it is done.
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
    XFlush(dpy);
}

void Activate(Display *dpy, ::Window w)
{
    SendToRoot(dpy, w, "_NET_ACTIVE_WINDOW", 2 /* source: a pager */, CurrentTime);
}

void Resize(Display *dpy, ::Window w, int width, int height)
{
    // Under a window manager this becomes a request it may adjust, so wait for ClientSize rather
    // than assume the new size.
    XResizeWindow(dpy, w, unsigned(width), unsigned(height));
    XFlush(dpy);
}

}  // namespace x11test
