// lookalike.cpp - zantbug-lookalike: a small Xlib program that shows the
// ZantBug window on X as the program does (caption, properties, client area,
// both cards green on red, repaint on Expose, resize, iconic start, close),
// or with one platform fault chosen by its argument. The tests run
// zantbug-check on each behaviour and expect it to name the fault; the
// behaviours at the top of the table must pass.
//
//     zantbug-lookalike [BEHAVIOUR]      (default: correct)
//     zantbug-lookalike launched-BEHAVIOUR   (the same, in a child process)
//     zantbug-lookalike detached-BEHAVIOUR   (in a child, the parent gone at once)
//
// W32_SHOW=SW_SHOWMINIMIZED asks for a minimised start, as it does of
// ZantBug, and W32_X11_PRESENT_COUNTER=1 gives the window ZantBug's
// _W32_PRESENT_COUNT for its own tests. The card comes from tools/card,
// built from its glyph tables.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card/card_picture.h"

namespace {

enum class Behaviour {
    // Must pass.
    Correct,
    DarkWindow,        // the window colour is a dark grey, as in a dark theme
    LargerWindow,      // a 300 x 160 client area
    ChildClient,       // the client area is a child X window of the top-level one
    ChildClientFramed,  // the same, inside a frame and caption bar the program draws itself
    ReplacedAtStart,   // a first "ZANT Bug" window is shown, then destroyed
    DecoyNeverMapped,  // a first "ZANT Bug" window is created and never mapped
    IconicUnmapped,    // asked to start minimised with no window manager, it stays unmapped
    PaintsSlowly,      // each card half a second after the other, half a second after each Expose
    CompoundCaption,   // WM_NAME in COMPOUND_TEXT, no _NET_WM_NAME
    Utf8Caption,       // WM_NAME of type UTF8_STRING, no _NET_WM_NAME
    NoPid,             // no _NET_WM_PID: only the X server knows its process
    OwnFrame,          // draws a frame and caption bar of its own around the client area, in the same X window
    VirtualDesktop,    // one X window "Desktop" shows a whole desktop, the ZantBug window framed inside it
    WindowOnTop,       // a window "Notes" of its own, kept above the others, covers part of the cards
    WindowOver,        // the same window, not kept above: raising ZantBug's shows it whole
    PopupOver,         // an override-redirect popup "Popup" covers part of the cards
    PartlyOffScreen,   // placed so that its right part is off the screen
    LargerThanScreen,  // an 8000 x 8000 client area
    // Faults.
    RightColour,       // the right card in its own colours, black on white
    BothColour,        // both cards black on white
    Swapped,           // both cards red ink on a green face
    InkOneStepOff,     // both cards' ink #00fe00, one step from green
    UpsideDown,        // the left card's rows bottom-up
    CardOffByOne,      // the right card at (101, 0)
    StrayPixel,        // one pixel of the window colour's area is not white
    CardPixelFlipped,  // one pixel inside the right card has the other colour
    PaintsOnce,        // the first Expose is painted, later ones are left to the server
    CentresOnResize,   // once resized, the cards are drawn centred in the client area
    LeaksMemory,       // 1 MB of heap, written to, taken and kept at every paint
    StrayPixelOnRepaint,  // the first paint is right, every later one has the stray pixel
    NeverPaints,       // Expose is ignored from the start
    LateFault,         // right at the first paint, 100 ms later the right card black on white
    Flickers,          // from the first paint on, the right card black on white every other 200 ms
    ExposeSizeAsEdges,  // takes an Expose's width and height for its right and bottom edges
    SmallWindow,       // a 160 x 90 client area, which cuts the cards
    SmallWindowFramed,  // a 165 x 90 client area in a frame of ours that is 173 x 112
    WrongCaption,      // captioned "ZANT bug"
    OddCaption,        // captioned "ZANT Bug", a terminal's escape, ill-formed UTF-8, U+FFFE and 1 MiB more
    LeaksPixmap,       // paints through a new pixmap each time and never frees it
    NoDeleteWindow,    // WM_PROTOCOLS without WM_DELETE_WINDOW
    ExitsOneOnClose,   // ends with status 1 when closed
    StaysAfterClose,   // destroys its window when closed, but runs on
    CrashesAtFirstPaint,  // once its window was found; nothing is drawn
    CrashesAtSecondPaint,
    DestroysWindow,     // once found, the window goes, unpainted and unreplaced; runs on
    EndsAtSecondPaint,  // ends with status 0 at its second paint, before it is asked
    IgnoresMinimised,   // asks for a normal start whatever W32_SHOW says
    NeverShows,         // opens no window; runs until it is stopped
    FailsAtStart,       // a sentence on stderr and status 4, before any window
    CompoundWrongCaption,  // captioned "ZANT Бug" in COMPOUND_TEXT, no _NET_WM_NAME
    GrabsServer,        // grabs the X server at its first paint and holds it, as a stuck client does
    DesktopChild,       // a "Desktop" window holding a child X window captioned "ZANT Bug", with the cards
};

struct Entry {
    const char *name;
    Behaviour behaviour;
};

const Entry kBehaviours[] = {
    {"correct", Behaviour::Correct},
    {"dark-window", Behaviour::DarkWindow},
    {"larger-window", Behaviour::LargerWindow},
    {"child-client", Behaviour::ChildClient},
    {"child-client-framed", Behaviour::ChildClientFramed},
    {"replaced-at-start", Behaviour::ReplacedAtStart},
    {"decoy-never-mapped", Behaviour::DecoyNeverMapped},
    {"iconic-unmapped", Behaviour::IconicUnmapped},
    {"paints-slowly", Behaviour::PaintsSlowly},
    {"compound-caption", Behaviour::CompoundCaption},
    {"utf8-caption", Behaviour::Utf8Caption},
    {"no-pid", Behaviour::NoPid},
    {"own-frame", Behaviour::OwnFrame},
    {"virtual-desktop", Behaviour::VirtualDesktop},
    {"window-on-top", Behaviour::WindowOnTop},
    {"window-over", Behaviour::WindowOver},
    {"popup-over", Behaviour::PopupOver},
    {"partly-off-screen", Behaviour::PartlyOffScreen},
    {"larger-than-screen", Behaviour::LargerThanScreen},
    {"right-colour", Behaviour::RightColour},
    {"both-colour", Behaviour::BothColour},
    {"swapped", Behaviour::Swapped},
    {"ink-one-step-off", Behaviour::InkOneStepOff},
    {"upside-down", Behaviour::UpsideDown},
    {"card-off-by-one", Behaviour::CardOffByOne},
    {"stray-pixel", Behaviour::StrayPixel},
    {"card-pixel-flipped", Behaviour::CardPixelFlipped},
    {"paints-once", Behaviour::PaintsOnce},
    {"centres-on-resize", Behaviour::CentresOnResize},
    {"leaks-memory", Behaviour::LeaksMemory},
    {"stray-pixel-on-repaint", Behaviour::StrayPixelOnRepaint},
    {"never-paints", Behaviour::NeverPaints},
    {"late-fault", Behaviour::LateFault},
    {"flickers", Behaviour::Flickers},
    {"expose-size-as-edges", Behaviour::ExposeSizeAsEdges},
    {"small-window", Behaviour::SmallWindow},
    {"small-window-framed", Behaviour::SmallWindowFramed},
    {"wrong-caption", Behaviour::WrongCaption},
    {"odd-caption", Behaviour::OddCaption},
    {"leaks-pixmap", Behaviour::LeaksPixmap},
    {"no-delete-window", Behaviour::NoDeleteWindow},
    {"exits-1-on-close", Behaviour::ExitsOneOnClose},
    {"stays-after-close", Behaviour::StaysAfterClose},
    {"crashes-at-first-paint", Behaviour::CrashesAtFirstPaint},
    {"crashes-at-second-paint", Behaviour::CrashesAtSecondPaint},
    {"destroys-window", Behaviour::DestroysWindow},
    {"ends-at-second-paint", Behaviour::EndsAtSecondPaint},
    {"ignores-minimised", Behaviour::IgnoresMinimised},
    {"never-shows", Behaviour::NeverShows},
    {"fails-at-start", Behaviour::FailsAtStart},
    {"compound-wrong-caption", Behaviour::CompoundWrongCaption},
    {"grabs-server", Behaviour::GrabsServer},
    {"desktop-child", Behaviour::DesktopChild},
};

// Where the stray pixel goes: in the window colour, right of both cards.
constexpr int kStrayX = 200;
constexpr int kStrayY = 105;
// The pixel CardPixelFlipped gets wrong, in the right card's coordinates.
constexpr int kFlippedX = 35;
constexpr int kFlippedY = 50;

// The frame ChildClientFramed draws around its client window: a border on
// every side and a caption bar above.
constexpr int kFrameBorder = 4;
constexpr int kCaptionBar = 18;

constexpr unsigned long kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00;
constexpr unsigned long kFrameGrey = 0xC0C0C0, kCaptionBlue = 0x000080, kDarkGrey = 0x202020;
constexpr unsigned long kDesktopTeal = 0x008080, kNotesYellow = 0xFFFF80;
// VirtualDesktop's desktop, and where the ZantBug window's frame is on it.
constexpr int kDesktopWidth = 640, kDesktopHeight = 480, kDesktopWindowX = 60, kDesktopWindowY = 40;

struct CardLook {
    unsigned long ink, face;  // 0xRRGGBB
    bool bottomUp;
    int x;
    bool onePixelFlipped = false;  // at kFlippedX, kFlippedY
};

struct App {
    Behaviour behaviour = Behaviour::Correct;
    bool iconic = false;  // a minimised start was asked for
    Display *dpy = nullptr;
    int screen = 0;
    Visual *visual = nullptr;
    int depth = 0;
    Window top = None;     // the top-level window
    Window client = None;  // where the cards are drawn: top, or its child
    GC gc = None;
    XImage *cards[2] = {nullptr, nullptr};
    CardLook looks[2] = {};
    int width = zantbug::kClientWidth, height = zantbug::kClientHeight;
    int paints = 0;
    unsigned long windowColour = kWhite;  // COLOR_WINDOW
    std::vector<char *> kept;  // LeaksMemory's, never freed
    bool framed = false;  // the client window sits in a frame of ours (the *Framed behaviours)
    // Where the client area is in `client` (OwnFrame, VirtualDesktop draw
    // around it in the same window), and the frame's size around it.
    int originX = 0, originY = 0, frameWidth = 0, frameHeight = 0;
    long timerMs = -1;     // LateFault's and Flickers' next change, -1 none
    bool spoilt = false;   // the right card is black on white now
    std::vector<XRectangle> exposed;  // ExposeSizeAsEdges' rectangles, as it takes them
    bool presentCounter = false;  // W32_X11_PRESENT_COUNTER=1
    long presents = 0;
    Atom wmProtocols = None, wmDelete = None;
};

long NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void Fail(const char *sentence)
{
    std::fprintf(stderr, "zantbug-lookalike: %s\n", sentence);
    std::exit(1);
}

// A TrueColor pixel for 0xRRGGBB: each channel scaled to its mask's width.
unsigned long Pixel(const App &app, unsigned long rgb)
{
    auto channel = [](unsigned long value8, unsigned long mask) {
        if (mask == 0)
            return 0ul;
        int shift = 0;
        while (!(mask >> shift & 1))
            shift++;
        unsigned long max = mask >> shift;
        return ((value8 * max + 127) / 255) << shift;
    };
    return channel(rgb >> 16 & 0xFF, app.visual->red_mask) | channel(rgb >> 8 & 0xFF, app.visual->green_mask) |
           channel(rgb & 0xFF, app.visual->blue_mask);
}

// The card as the look says, in the window's pixel format, made once.
XImage *MakeCard(const App &app, const CardLook &look)
{
    const zantbug::MonoPicture &card = zantbug::CardPicture();
    XImage *img = XCreateImage(app.dpy, app.visual, unsigned(app.depth), ZPixmap, 0, nullptr, unsigned(card.width),
                               unsigned(card.height), 32, 0);
    if (!img)
        Fail("cannot make an image of the card.");
    img->data = static_cast<char *>(std::calloc(size_t(img->bytes_per_line), size_t(card.height)));
    unsigned long ink = Pixel(app, look.ink), face = Pixel(app, look.face);
    for (int y = 0; y < card.height; y++)
        for (int x = 0; x < card.width; x++) {
            int row = look.bottomUp ? card.height - 1 - y : y;
            bool black = card.Black(x, row) != (look.onePixelFlipped && x == kFlippedX && y == kFlippedY);
            XPutPixel(img, x, y, black ? ink : face);
        }
    return img;
}

void SetLooks(App &app)
{
    CardLook left = {kGreen, kRed, false, 0}, right = {kGreen, kRed, false, zantbug::kRightCardX};
    switch (app.behaviour) {
    case Behaviour::RightColour:
        right.ink = kBlack, right.face = kWhite;
        break;
    case Behaviour::BothColour:
        left.ink = right.ink = kBlack, left.face = right.face = kWhite;
        break;
    case Behaviour::Swapped:
        left.ink = right.ink = kRed, left.face = right.face = kGreen;
        break;
    case Behaviour::InkOneStepOff:
        left.ink = right.ink = 0x00FE00;
        break;
    case Behaviour::UpsideDown:
        left.bottomUp = true;
        break;
    case Behaviour::CardPixelFlipped:
        right.onePixelFlipped = true;
        break;
    case Behaviour::CardOffByOne:
        right.x += 1;
        break;
    default:
        break;
    }
    app.looks[0] = left;
    app.looks[1] = right;
}

// Xlib keeps the atoms it has interned, so after InternAtoms this asks the
// server nothing.
Atom AtomOf(const App &app, const char *name)
{
    return XInternAtom(app.dpy, name, False);
}

// Every atom the program uses, interned once at start as ZantBug's driver
// does: a window's properties then reach the server in one burst with its
// creation, with no round trip between them that would let a watcher
// select events on the new window before they are set.
void InternAtoms(App &app)
{
    std::string selection = "WM_S" + std::to_string(app.screen);
    for (const char *name : {"UTF8_STRING", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_PID", "WM_PROTOCOLS",
                             "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_W32_PRESENT_COUNT", "_NET_WM_STATE",
                             "_NET_WM_STATE_ABOVE", selection.c_str()})
        AtomOf(app, name);
}

// A top-level window with every property ZantBug's has, not yet mapped.
Window MakeTopLevel(App &app, const char *caption, int width, int height, bool deleteProtocol, int initialState)
{
    XSetWindowAttributes a = {};
    a.background_pixel = Pixel(app, app.windowColour);
    a.border_pixel = 0;
    // Growing keeps the old pixels in place and exposes only the new strips.
    // CentresOnResize forgets them, so that every resize shows its fault,
    // not the old picture cut or widened.
    a.bit_gravity = app.behaviour == Behaviour::CentresOnResize ? ForgetGravity : NorthWestGravity;
    a.event_mask = ExposureMask | StructureNotifyMask;
    Window w = XCreateWindow(app.dpy, RootWindow(app.dpy, app.screen), 0, 0, unsigned(width), unsigned(height), 0,
                             app.depth, InputOutput, app.visual, CWBackPixel | CWBorderPixel | CWBitGravity | CWEventMask,
                             &a);

    XStoreName(app.dpy, w, caption);
    XSetIconName(app.dpy, w, caption);
    for (const char *name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(app.dpy, w, AtomOf(app, name), AtomOf(app, "UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(caption), int(std::strlen(caption)));
    XClassHint cls = {const_cast<char *>("zantbug-lookalike"), const_cast<char *>("ZantBug")};
    XSetClassHint(app.dpy, w, &cls);
    XSizeHints size = {};
    size.flags = PSize;
    size.width = width;
    size.height = height;
    XSetWMNormalHints(app.dpy, w, &size);
    XWMHints wm = {};
    wm.flags = InputHint | StateHint;
    wm.input = True;
    wm.initial_state = initialState;
    XSetWMHints(app.dpy, w, &wm);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char *hosts[] = {host};
    XTextProperty machine;
    if (XStringListToTextProperty(hosts, 1, &machine)) {
        XSetWMClientMachine(app.dpy, w, &machine);
        XFree(machine.value);
    }
    long pid = getpid();
    XChangeProperty(app.dpy, w, AtomOf(app, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    if (deleteProtocol) {
        XSetWMProtocols(app.dpy, w, &app.wmDelete, 1);
    } else {
        // Takes part in WM_PROTOCOLS, but not in the close protocol.
        Atom take = AtomOf(app, "WM_TAKE_FOCUS");
        XSetWMProtocols(app.dpy, w, &take, 1);
    }
    return w;
}

bool WindowManagerRunning(const App &app)
{
    std::string name = "WM_S" + std::to_string(app.screen);
    return XGetSelectionOwner(app.dpy, AtomOf(app, name.c_str())) != None;
}

// Until a tool that found `w` watches it, or 3 s have passed. Without a
// window manager any other client's selection on it is the tool's; with one,
// whose selection is made by the time the window is mapped, only events no
// one had selected before count.
void WaitUntilWatched(App &app, Window w)
{
    XWindowAttributes a;
    XSync(app.dpy, False);
    long before = 0;
    if (WindowManagerRunning(app) && XGetWindowAttributes(app.dpy, w, &a))
        before = a.all_event_masks;
    for (int waited = 0; waited < 3000; waited += 10) {
        XSync(app.dpy, False);
        if (XGetWindowAttributes(app.dpy, w, &a) && (a.all_event_masks & ~a.your_event_mask & ~before) != 0)
            return;
        usleep(10000);
    }
}

// The first window of ReplacedAtStart: mapped, left unpainted until it is
// watched, then gone.
void ShowAndReplace(App &app)
{
    Window first = MakeTopLevel(app, "ZANT Bug", zantbug::kClientWidth, zantbug::kClientHeight, true,
                                app.iconic ? IconicState : NormalState);
    XMapWindow(app.dpy, first);
    XFlush(app.dpy);
    WaitUntilWatched(app, first);
    XDestroyWindow(app.dpy, first);
    XSync(app.dpy, False);
}

// The caption as programs wrote it before _NET_WM_NAME: WM_NAME alone, in
// COMPOUND_TEXT or UTF8_STRING; and the window without _NET_WM_PID.
void SetOldStyleCaption(App &app, const char *caption)
{
    Behaviour b = app.behaviour;
    if (b == Behaviour::NoPid)
        XDeleteProperty(app.dpy, app.top, AtomOf(app, "_NET_WM_PID"));
    if (b != Behaviour::CompoundCaption && b != Behaviour::CompoundWrongCaption && b != Behaviour::Utf8Caption)
        return;
    XDeleteProperty(app.dpy, app.top, AtomOf(app, "_NET_WM_NAME"));
    char *list[] = {const_cast<char *>(caption)};
    XTextProperty text;
    XICCEncodingStyle style = b == Behaviour::Utf8Caption ? XUTF8StringStyle : XCompoundTextStyle;
    if (Xutf8TextListToTextProperty(app.dpy, list, 1, style, &text) != Success)
        Fail("cannot encode the caption.");
    XSetWMName(app.dpy, app.top, &text);
    XFree(text.value);
}

// OwnFrame's frame, and VirtualDesktop's frame on its desktop: grey
// borders and a blue caption bar around the client area, drawn in the same
// window; the client area filled with the window colour.
void PaintSurround(App &app)
{
    if (app.frameWidth == 0)
        return;
    int x = app.originX - kFrameBorder, y = app.originY - kCaptionBar;
    XSetForeground(app.dpy, app.gc, Pixel(app, kFrameGrey));
    XFillRectangle(app.dpy, app.client, app.gc, x, y, unsigned(app.width + 2 * kFrameBorder),
                   unsigned(app.height + kCaptionBar + kFrameBorder));
    XSetForeground(app.dpy, app.gc, Pixel(app, kCaptionBlue));
    XFillRectangle(app.dpy, app.client, app.gc, app.originX, y + kFrameBorder, unsigned(app.width),
                   unsigned(kCaptionBar - kFrameBorder));
    XSetForeground(app.dpy, app.gc, Pixel(app, app.windowColour));
    XFillRectangle(app.dpy, app.client, app.gc, app.originX, app.originY, unsigned(app.width), unsigned(app.height));
}

// WindowOnTop's "Notes", kept above (_NET_WM_STATE_ABOVE), WindowOver's, or PopupOver's
// override-redirect "Popup": over the right card once the cards are drawn.
void ShowCover(App &app)
{
    ::Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(app.dpy, app.client, RootWindow(app.dpy, app.screen), app.originX + zantbug::kRightCardX + 20,
                          app.originY + 20, &x, &y, &child);
    XSetWindowAttributes a = {};
    a.background_pixel = Pixel(app, kNotesYellow);
    a.override_redirect = app.behaviour == Behaviour::PopupOver;
    ::Window w = XCreateWindow(app.dpy, RootWindow(app.dpy, app.screen), x, y, 100, 50, 0, app.depth, InputOutput,
                               app.visual, CWBackPixel | CWOverrideRedirect, &a);
    const char *name = app.behaviour == Behaviour::PopupOver ? "Popup" : "Notes";
    XStoreName(app.dpy, w, name);
    XSizeHints size = {};
    size.flags = USPosition | USSize;
    size.x = x, size.y = y, size.width = 100, size.height = 50;
    XSetWMNormalHints(app.dpy, w, &size);
    Atom above = AtomOf(app, "_NET_WM_STATE_ABOVE");
    if (app.behaviour == Behaviour::WindowOnTop)
        XChangeProperty(app.dpy, w, AtomOf(app, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&above), 1);
    XMapRaised(app.dpy, w);
}

void Paint(App &app)
{
    app.paints++;
    // The two that end the window at once wait until it was found, so that
    // it surely appeared.
    if (app.paints == 1 && (app.behaviour == Behaviour::CrashesAtFirstPaint || app.behaviour == Behaviour::DestroysWindow))
        WaitUntilWatched(app, app.top);
    if ((app.paints == 1 && app.behaviour == Behaviour::CrashesAtFirstPaint) ||
        (app.paints == 2 && app.behaviour == Behaviour::CrashesAtSecondPaint)) {
        // As a crash does, without leaving a core file behind.
        rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    if (app.paints == 2 && app.behaviour == Behaviour::EndsAtSecondPaint)
        std::exit(0);
    if (app.paints == 1 && app.behaviour == Behaviour::GrabsServer) {
        // Every other client's requests wait until the grab ends: never.
        XGrabServer(app.dpy);
        XSync(app.dpy, False);
        for (;;)
            pause();
    }
    if (app.behaviour == Behaviour::DestroysWindow) {
        XDestroyWindow(app.dpy, app.top);
        XSync(app.dpy, False);
        for (;;)
            pause();
    }
    if (app.behaviour == Behaviour::NeverPaints || (app.behaviour == Behaviour::PaintsOnce && app.paints > 1))
        return;

    if (app.behaviour == Behaviour::LeaksMemory) {
        const size_t size = 1 << 20;
        char *kept = static_cast<char *>(std::malloc(size));
        if (kept) {
            std::memset(kept, app.paints, size);  // resident, not just reserved
            app.kept.push_back(kept);
        }
    }
    PaintSurround(app);
    int dx = app.originX, dy = app.originY;
    if (app.behaviour == Behaviour::CentresOnResize) {
        dx = (app.width - zantbug::kClientWidth) / 2;
        dy = (app.height - zantbug::kClientHeight) / 2;
    }
    Drawable target = app.client;
    if (app.behaviour == Behaviour::LeaksPixmap) {
        // Double-buffered, with a new buffer each time that is never freed.
        target = XCreatePixmap(app.dpy, app.client, unsigned(app.width), unsigned(app.height), unsigned(app.depth));
        XSetForeground(app.dpy, app.gc, Pixel(app, app.windowColour));
        XFillRectangle(app.dpy, target, app.gc, 0, 0, unsigned(app.width), unsigned(app.height));
    }
    // The stray pixel first: no picture on the way to the finished one is
    // right.
    if (app.behaviour == Behaviour::StrayPixel ||
        (app.behaviour == Behaviour::StrayPixelOnRepaint && app.paints > 1)) {
        XSetForeground(app.dpy, app.gc, Pixel(app, kBlack));
        XDrawPoint(app.dpy, target, app.gc, kStrayX, kStrayY);
    }
    for (int i = 0; i < 2; i++) {
        if (app.behaviour == Behaviour::PaintsSlowly) {
            XSync(app.dpy, False);
            usleep(500000);
        }
        XPutImage(app.dpy, target, app.gc, app.cards[i], 0, 0, app.looks[i].x + dx, dy, unsigned(app.cards[i]->width),
                  unsigned(app.cards[i]->height));
    }
    if (app.paints == 1 && (app.behaviour == Behaviour::WindowOnTop || app.behaviour == Behaviour::WindowOver ||
                            app.behaviour == Behaviour::PopupOver))
        ShowCover(app);
    if (app.paints == 1 && (app.behaviour == Behaviour::LateFault || app.behaviour == Behaviour::Flickers))
        app.timerMs = NowMs() + (app.behaviour == Behaviour::LateFault ? 100 : 200);
    if (target != app.client)
        XCopyArea(app.dpy, target, app.client, app.gc, 0, 0, unsigned(app.width), unsigned(app.height), 0, 0);
    if (app.presentCounter) {
        // As ZantBug's X11 driver does for its own tests: a property that
        // changes once the pixels are on the server.
        app.presents++;
        XChangeProperty(app.dpy, app.top, AtomOf(app, "_W32_PRESENT_COUNT"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&app.presents), 1);
    }
    XSync(app.dpy, False);
}

// ChildClientFramed's own frame: grey, with a caption bar.
void PaintFrame(App &app)
{
    if (!app.framed)
        return;
    XSetForeground(app.dpy, app.gc, Pixel(app, kCaptionBlue));
    XFillRectangle(app.dpy, app.top, app.gc, kFrameBorder, kFrameBorder, unsigned(app.width),
                   unsigned(kCaptionBar - kFrameBorder));
    XSync(app.dpy, False);
}

// LateFault's and Flickers' change of picture, with nothing asked of it.
void OnTimer(App &app)
{
    app.spoilt = !app.spoilt;
    app.timerMs = app.behaviour == Behaviour::Flickers ? app.timerMs + 200 : -1;
    app.looks[1].ink = app.spoilt ? kBlack : kGreen;
    app.looks[1].face = app.spoilt ? kWhite : kRed;
    XDestroyImage(app.cards[1]);
    app.cards[1] = MakeCard(app, app.looks[1]);
    Paint(app);
}

// The next event, or false when a timer is due first.
bool NextEvent(App &app, XEvent *ev)
{
    while (app.timerMs >= 0 && !XPending(app.dpy)) {
        long left = app.timerMs - NowMs();
        if (left <= 0)
            return false;
        pollfd p = {ConnectionNumber(app.dpy), POLLIN, 0};
        poll(&p, 1, int(left));
    }
    XNextEvent(app.dpy, ev);
    return true;
}

// ExposeSizeAsEdges' repaint: each rectangle from (x, y) to (width,
// height), as if those were its right and bottom edges; all of the window
// when it is exposed whole, and too little or nothing when a part is.
void PaintExposed(App &app, const XExposeEvent &e)
{
    if (e.width - e.x > 0 && e.height - e.y > 0)
        app.exposed.push_back({short(e.x), short(e.y), (unsigned short)(e.width - e.x), (unsigned short)(e.height - e.y)});
    if (e.count > 0)
        return;
    XSetClipRectangles(app.dpy, app.gc, 0, 0, app.exposed.data(), int(app.exposed.size()), Unsorted);
    Paint(app);
    XSetClipMask(app.dpy, app.gc, None);
    app.exposed.clear();
}

int Run(App &app)
{
    for (;;) {
        XEvent ev;
        if (!NextEvent(app, &ev)) {
            OnTimer(app);
            continue;
        }
        switch (ev.type) {
        case Expose:
            // Exposed parts are cleared to the window colour by the server;
            // the cards are drawn whole once the last rectangle has come.
            if (ev.xexpose.window == app.client && app.behaviour == Behaviour::ExposeSizeAsEdges)
                PaintExposed(app, ev.xexpose);
            else if (ev.xexpose.window == app.client && ev.xexpose.count == 0)
                Paint(app);
            else if (ev.xexpose.window == app.top && ev.xexpose.count == 0 && app.client != app.top)
                PaintFrame(app);
            break;
        case ConfigureNotify:
            if (ev.xconfigure.window == app.top && app.behaviour != Behaviour::VirtualDesktop) {
                int frameW = app.framed ? 2 * kFrameBorder : app.frameWidth;
                int frameH = app.framed ? kFrameBorder + kCaptionBar : app.frameHeight;
                int width = std::max(1, ev.xconfigure.width - frameW), height = std::max(1, ev.xconfigure.height - frameH);
                app.width = width;
                app.height = height;
                if (app.client != app.top)
                    XResizeWindow(app.dpy, app.client, unsigned(app.width), unsigned(app.height));
            }
            break;
        case ClientMessage:
            if ((ev.xclient.window == app.top || ev.xclient.window == app.client) &&
                ev.xclient.message_type == app.wmProtocols &&
                Atom(ev.xclient.data.l[0]) == app.wmDelete) {
                XDestroyWindow(app.dpy, app.top);
                XCloseDisplay(app.dpy);
                if (app.behaviour == Behaviour::StaysAfterClose)
                    for (;;)
                        pause();
                return app.behaviour == Behaviour::ExitsOneOnClose ? 1 : 0;
            }
            break;
        }
    }
}

// Where OwnFrame and VirtualDesktop draw the client area in their one
// window, and that window's size and caption; LargerThanScreen's size.
void SetUpSurround(App &app, const char **caption, int *width, int *height)
{
    if (app.behaviour == Behaviour::LargerThanScreen)
        *width = app.width = 8000, *height = app.height = 8000;
    if (app.behaviour == Behaviour::OwnFrame) {
        app.originX = kFrameBorder, app.originY = kCaptionBar;
    } else if (app.behaviour == Behaviour::VirtualDesktop) {
        app.originX = kDesktopWindowX + kFrameBorder, app.originY = kDesktopWindowY + kCaptionBar;
        *caption = "Desktop";
    } else {
        return;
    }
    app.frameWidth = 2 * kFrameBorder;
    app.frameHeight = kCaptionBar + kFrameBorder;
    *width = app.width + app.frameWidth;
    *height = app.height + app.frameHeight;
    if (app.behaviour == Behaviour::VirtualDesktop)
        *width = kDesktopWidth, *height = kDesktopHeight;
}

// PartlyOffScreen's place, with the right part of the window off the
// screen; VirtualDesktop's desktop colour.
void PlaceTopLevel(App &app)
{
    if (app.behaviour == Behaviour::VirtualDesktop)
        XSetWindowBackground(app.dpy, app.top, Pixel(app, kDesktopTeal));
    if (app.behaviour != Behaviour::PartlyOffScreen)
        return;
    XSizeHints size = {};
    size.flags = USPosition | PSize;
    size.x = DisplayWidth(app.dpy, app.screen) - 120;
    size.y = 100;
    size.width = app.width;
    size.height = app.height;
    XSetWMNormalHints(app.dpy, app.top, &size);
    XMoveWindow(app.dpy, app.top, size.x, size.y);
}

bool MinimisedStartAsked()
{
    const char *show = std::getenv("W32_SHOW");
    if (!show)
        return false;
    for (const char *name : {"SW_SHOWMINIMIZED", "SW_MINIMIZE", "SW_SHOWMINNOACTIVE"})
        if (std::strcmp(show, name) == 0)
            return true;
    return false;
}

// Fork; the child goes on to show the window, the parent waits for it and
// ends as it ended (a signal as 128 + its number, as a shell says it), or,
// `detached`, ends at once with status 0, as `sh -c 'PROGRAM & exit 0'`.
void Launch(bool detached)
{
    pid_t child = fork();
    if (child < 0)
        Fail("cannot start a child process.");
    if (child == 0)
        return;
    if (detached)
        std::exit(0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

// Some behaviours leak on purpose, and every one ends without handing its X
// resources back, as a crashed platform would: under LeakSanitizer that is
// not this program's fault to report.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

int main(int argc, char **argv)
{
    App app;
    std::setlocale(LC_CTYPE, "C.UTF-8");  // for the captions in COMPOUND_TEXT
    if (argc > 2) {
        std::fprintf(stderr, "usage: zantbug-lookalike [BEHAVIOUR]\n");
        return 3;
    }
    if (argc == 2) {
        // launched-BEHAVIOUR: a launcher process whose child shows the
        // window, as a loader that starts the program in a process of its own.
        const char *name = argv[1];
        bool launched = std::strncmp(name, "launched-", 9) == 0;
        bool detached = std::strncmp(name, "detached-", 9) == 0;
        if (launched || detached)
            name += 9;
        const Entry *found = nullptr;
        for (const Entry &e : kBehaviours)
            if (std::strcmp(name, e.name) == 0)
                found = &e;
        if (!found) {
            std::fprintf(stderr, "zantbug-lookalike: no behaviour is called '%s'; these are:", argv[1]);
            for (const Entry &e : kBehaviours)
                std::fprintf(stderr, " %s", e.name);
            std::fprintf(stderr, ".\n");
            return 3;
        }
        app.behaviour = found->behaviour;
        if (launched || detached)
            Launch(detached);
    }
    const char *counter = std::getenv("W32_X11_PRESENT_COUNTER");
    app.presentCounter = counter && std::strcmp(counter, "1") == 0;
    app.iconic = MinimisedStartAsked() && app.behaviour != Behaviour::IgnoresMinimised;

    if (app.behaviour == Behaviour::FailsAtStart) {
        std::fprintf(stderr, "zantbug-lookalike: cannot start: this platform failed before showing a window.\n");
        return 4;
    }
    if (app.behaviour == Behaviour::NeverShows) {
        for (;;)
            pause();
    }

    app.dpy = XOpenDisplay(nullptr);
    if (!app.dpy)
        Fail("cannot open the X display.");
    app.screen = DefaultScreen(app.dpy);
    XVisualInfo want = {};
    want.visualid = XVisualIDFromVisual(DefaultVisual(app.dpy, app.screen));
    int n = 0;
    XVisualInfo *info = XGetVisualInfo(app.dpy, VisualIDMask, &want, &n);
    if (!info || n < 1 || info[0].c_class != TrueColor)
        Fail("the default visual is not TrueColor.");
    app.visual = info[0].visual;
    app.depth = info[0].depth;
    XFree(info);
    InternAtoms(app);
    app.wmProtocols = AtomOf(app, "WM_PROTOCOLS");
    app.wmDelete = AtomOf(app, "WM_DELETE_WINDOW");

    SetLooks(app);
    for (int i = 0; i < 2; i++)
        app.cards[i] = MakeCard(app, app.looks[i]);

    if (app.behaviour == Behaviour::ReplacedAtStart)
        ShowAndReplace(app);
    if (app.behaviour == Behaviour::DecoyNeverMapped)
        MakeTopLevel(app, "ZANT Bug", zantbug::kClientWidth, zantbug::kClientHeight, true, NormalState);

    if (app.behaviour == Behaviour::DarkWindow)
        app.windowColour = kDarkGrey;
    if (app.behaviour == Behaviour::LargerWindow)
        app.width = 300, app.height = 160;
    if (app.behaviour == Behaviour::SmallWindow)
        app.width = 160, app.height = 90;
    if (app.behaviour == Behaviour::SmallWindowFramed)
        app.width = 165, app.height = 90;
    std::string odd = "ZANT Bug\x1B]0;x\x07\xFF\xFE\xEF\xBF\xBE<&>" + std::string(1 << 20, 'x');
    const char *caption = app.behaviour == Behaviour::WrongCaption           ? "ZANT bug"
                          : app.behaviour == Behaviour::OddCaption           ? odd.c_str()
                          : app.behaviour == Behaviour::CompoundWrongCaption ? "ZANT \u0411ug"
                                                                               : "ZANT Bug";
    app.framed = app.behaviour == Behaviour::ChildClientFramed || app.behaviour == Behaviour::SmallWindowFramed;
    int left = app.framed ? kFrameBorder : 0, top = app.framed ? kCaptionBar : 0;
    int right = app.framed ? kFrameBorder : 0, bottom = app.framed ? kFrameBorder : 0;
    int topWidth = left + app.width + right, topHeight = top + app.height + bottom;
    SetUpSurround(app, &caption, &topWidth, &topHeight);
    app.top = MakeTopLevel(app, caption, topWidth, topHeight, app.behaviour != Behaviour::NoDeleteWindow,
                           app.iconic ? IconicState : NormalState);
    app.client = app.top;
    PlaceTopLevel(app);
    bool desktop = app.behaviour == Behaviour::DesktopChild;
    if (desktop) {
        // A desktop of the platform's own, the ZantBug window an X window in it.
        XStoreName(app.dpy, app.top, "Desktop");
        XDeleteProperty(app.dpy, app.top, AtomOf(app, "_NET_WM_NAME"));
        app.frameWidth = 80, app.frameHeight = 60;
        XResizeWindow(app.dpy, app.top, unsigned(app.width + app.frameWidth), unsigned(app.height + app.frameHeight));
        left = 40, top = 30;
    }
    if (app.behaviour == Behaviour::ChildClient || app.framed || desktop) {
        if (app.framed)
            XSetWindowBackground(app.dpy, app.top, Pixel(app, kFrameGrey));
        XSetWindowAttributes a = {};
        a.background_pixel = Pixel(app, app.windowColour);
        a.bit_gravity = NorthWestGravity;
        a.event_mask = ExposureMask;
        app.client = XCreateWindow(app.dpy, app.top, left, top, unsigned(app.width), unsigned(app.height), 0,
                                   app.depth, InputOutput, app.visual, CWBackPixel | CWBitGravity | CWEventMask, &a);
        XMapWindow(app.dpy, app.client);
    }
    if (desktop) {
        XStoreName(app.dpy, app.client, caption);
        XSetWMProtocols(app.dpy, app.client, &app.wmDelete, 1);
    }
    app.gc = XCreateGC(app.dpy, app.client, 0, nullptr);
    SetOldStyleCaption(app, caption);

    if (app.behaviour == Behaviour::IconicUnmapped && app.iconic && !WindowManagerRunning(app)) {
        // Nothing would iconify it, so it waits to be mapped by someone else.
    } else {
        XMapWindow(app.dpy, app.top);
    }
    XFlush(app.dpy);
    return Run(app);
}
