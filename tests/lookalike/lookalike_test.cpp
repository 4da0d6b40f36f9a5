// lookalike_test.cpp - zantbug-lookalike itself on a private Xvfb. Each
// behaviour that changes the picture shows exactly the picture it claims,
// built here from the card's glyph tables; the correct one tells the window
// manager what ZantBug does, repaints every exposure, follows resizes,
// starts minimised the ICCCM way and ends with 0 when closed, bare and
// under openbox. The tool's table (check_table_test.cpp) relies on this.
#include "x11/xharness.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/card_picture.h"
#include "support/image.h"

namespace x11test {
namespace {

using testsupport::CardPicture;
using testsupport::ExpectedClient;
using testsupport::Image;
using testsupport::kClientHeight;
using testsupport::kClientWidth;
using testsupport::kFace;
using testsupport::kInk;
using testsupport::kRightCardX;
using testsupport::kWindow;

// The limit of one wait, 10 seconds, and not of a whole test: a test that waits several times can
// take several times as long before it fails.
constexpr int kTimeoutMs = 10000;
constexpr uint32_t kBlack = 0x000000;

enum class Wm { Bare, Openbox };

// gtest finds this overload through the argument's namespace, so it has to stay beside Wm. It only
// affects how a parameter is printed; the instances of LookalikeCorrect are still named by index.
void PrintTo(Wm wm, std::ostream *os)
{
    *os << (wm == Wm::Openbox ? "openbox" : "bare");
}

// A card drawn into `img` at (left, 0) in the given colours, its rows
// bottom-up if asked.
void DrawCard(Image &img, int left, uint32_t ink, uint32_t face, bool bottomUp = false)
{
    const testsupport::MonoPicture &card = CardPicture();
    for (int y = 0; y < card.height && y < img.height; y++)
        for (int x = 0; x < card.width && left + x < img.width; x++) {
            // In a card of 10 rows, y 0 would read row 9 and y 9 row 0. The count starts from the
            // card's height and not the image's, so an image shorter than the card would show the
            // card's last rows.
            int row = bottomUp ? card.height - 1 - y : y;
            img.At(left + x, y) = card.Black(x, row) ? ink : face;
        }
}

// Hands draw an image already filled with the window colour. A draw that assigns a whole new image
// to its argument also replaces the size given here.
Image Client(const std::function<void(Image &)> &draw, int w = kClientWidth, int h = kClientHeight)
{
    Image img(w, h, kWindow);
    draw(img);
    return img;
}

// Holds one server, one program and its window at a time. A test may call Launch repeatedly, and
// each call replaces all of them, so display and window values kept from before are of no use
// afterwards.
class Lookalike : public ::testing::Test {
protected:
    // A new server and the look-alike on it, its window found; whatever
    // ran before is stopped first.
    void Launch(Wm wm, const std::string &behaviour, const std::vector<std::string> &env = {})
    {
        Launch(wm == Wm::Openbox ? WindowManager::Openbox : WindowManager::Bare, behaviour, env);
    }
    // A failing ASSERT here leaves only this function, with window_ not set for the new program.
    // Callers therefore check HasFatalFailure before they go on.
    void Launch(WindowManager wm, const std::string &behaviour, const std::vector<std::string> &env = {})
    {
        // The program goes before the server it is connected to, the same order in which the
        // members are destroyed.
        program_.reset();
        server_.reset();
        server_.emplace();
        std::string why;
        ASSERT_TRUE(server_->Start(wm, &why)) << why;
        dpy_ = server_->dpy();
        program_.emplace();
        ASSERT_TRUE(program_->Start(*server_, env, "", {LOOKALIKE_EXE, behaviour}));
        // The window is recognised by its _NET_WM_PID, so a behaviour that does not set that
        // property cannot be started through Launch.
        std::optional<::Window> w = WaitForWindowOfPid(dpy_, program_->pid(), kTimeoutMs);
        ASSERT_TRUE(w) << "no window with _NET_WM_PID " << program_->pid() << "; stderr: " << program_->Stderr();
        window_ = *w;
    }

    // Map a window of the test's over the program's, then unmap it, and
    // wait for the program to have painted again.
    void CoverAndUncover()
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(FrameRect(dpy_, window_, &x, &y, &w, &h));
        // Read before the cover exists. Read any later, the count could already include the
        // repaint, and the wait below would run out.
        long before = PresentCount(dpy_, window_);
        XSetWindowAttributes a = {};
        // A window manager leaves an override-redirect window alone: it gets no frame and is not
        // moved, so it stays exactly over the rectangle measured above.
        a.override_redirect = True;
        a.background_pixel = BlackPixel(dpy_, DefaultScreen(dpy_));
        ::Window cover = XCreateWindow(dpy_, server_->root(), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        // Has to come before the mapping: events are reported only once selected, and XWindowEvent
        // below would otherwise wait for one that never comes.
        XSelectInput(dpy_, cover, StructureNotifyMask);
        XMapRaised(dpy_, cover);
        XEvent ev;
        // XMapRaised restacks as well as maps, so a ConfigureNotify may come first. This call also
        // flushes the requests, and it has no time limit.
        XWindowEvent(dpy_, cover, StructureNotifyMask, &ev);  // MapNotify or the first of its kind
        // Destroying a mapped window unmaps it first, which exposes what lay beneath. The XSync
        // after it makes sure the server has handled this before the wait begins.
        XDestroyWindow(dpy_, cover);
        XSync(dpy_, False);
        // Shows only that something was painted since the count was taken. Whether it was the
        // right picture is for the caller to check.
        EXPECT_TRUE(WaitUntil(dpy_, [&] { return PresentCount(dpy_, window_) > before; }, kTimeoutMs))
            << "no paint after the window was uncovered";
    }

    std::optional<XServer> server_;  // declared first: the program ends before its server
    Display *dpy_ = nullptr;
    std::optional<Program> program_;
    ::Window window_ = 0;
};

// ---- the pictures ------------------------------------------------------------------

struct PictureCase {
    // Serves as the program's argument, as part of the picture's label and as the source of the
    // test's name, so it must be unique in the list.
    const char *behaviour;
    Image expected;
};

// Without this gtest would print the bytes of the struct, image object included, when it describes
// a parameter.
void PrintTo(const PictureCase &c, std::ostream *os)
{
    *os << c.behaviour;
}

class LookalikePicture : public Lookalike, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(LookalikePicture, IsExactlyWhatItClaims)
{
    Launch(Wm::Bare, GetParam().behaviour);
    ASSERT_FALSE(HasFatalFailure());
    // Waits for the picture instead of capturing once, because the window can be found before it
    // has been painted.
    EXPECT_TRUE(WaitForPicture(dpy_, window_, GetParam().expected, std::string("lookalike-") + GetParam().behaviour,
                               kTimeoutMs));
}

// Several behaviours share the expected picture of the correct one: what sets child-client and
// leaks-pixmap apart does not show in the pixels.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, LookalikePicture,
    ::testing::Values(PictureCase{"correct", ExpectedClient(kClientWidth, kClientHeight)},
                      PictureCase{"child-client", ExpectedClient(kClientWidth, kClientHeight)},
                      PictureCase{"right-colour", Client([](Image &i) {
                                      DrawCard(i, 0, kInk, kFace);
                                      DrawCard(i, kRightCardX, kBlack, kWindow);
                                  })},
                      PictureCase{"both-colour", Client([](Image &i) {
                                      DrawCard(i, 0, kBlack, kWindow);
                                      DrawCard(i, kRightCardX, kBlack, kWindow);
                                  })},
                      PictureCase{"swapped", Client([](Image &i) {
                                      DrawCard(i, 0, kFace, kInk);
                                      DrawCard(i, kRightCardX, kFace, kInk);
                                  })},
                      PictureCase{"ink-one-step-off", Client([](Image &i) {
                                      // Green at 254 of 255 on both cards, with the faces in their
                                      // usual colour.
                                      DrawCard(i, 0, 0x00FE00, kFace);
                                      DrawCard(i, kRightCardX, 0x00FE00, kFace);
                                  })},
                      PictureCase{"upside-down", Client([](Image &i) {
                                      // Only the left card is turned over; the right one stays
                                      // upright.
                                      DrawCard(i, 0, kInk, kFace, true);
                                      DrawCard(i, kRightCardX, kInk, kFace);
                                  })},
                      PictureCase{"card-off-by-one", Client([](Image &i) {
                                      DrawCard(i, 0, kInk, kFace);
                                      // One pixel further right. If that pushes a column past the
                                      // image's edge, DrawCard drops it.
                                      DrawCard(i, kRightCardX + 1, kInk, kFace);
                                  })},
                      PictureCase{"stray-pixel", Client([](Image &i) {
                                      i = ExpectedClient(kClientWidth, kClientHeight);
                                      // Set after the complete picture is in place, since the
                                      // assignment above would wipe it out.
                                      i.At(200, 105) = kBlack;
                                  })},
                      PictureCase{"card-pixel-flipped", Client([](Image &i) {
                                      i = ExpectedClient(234, 111);
                                      const testsupport::MonoPicture &card = CardPicture();
                                      // The point (35, 50) is counted within the card, so only x
                                      // is shifted by kRightCardX. The pixel gets whichever of the
                                      // two colours the card does not have there, so it differs
                                      // whatever the glyph is.
                                      i.At(kRightCardX + 35, 50) = card.Black(35, 50) ? kFace : kInk;
                                  })},
                      PictureCase{"dark-window", Client([](Image &i) {
                                      // The new background has to come before the cards, because
                                      // it replaces the whole image.
                                      i = Image(234, 111, 0x202020);
                                      DrawCard(i, 0, kInk, kFace);
                                      DrawCard(i, kRightCardX, kInk, kFace);
                                  })},
                      PictureCase{"larger-window", ExpectedClient(300, 160)},
                      PictureCase{"small-window", ExpectedClient(160, 90)},
                      PictureCase{"leaks-pixmap", ExpectedClient(kClientWidth, kClientHeight)}),
    [](const ::testing::TestParamInfo<PictureCase> &info) {
        std::string name = info.param.behaviour;
        // gtest allows only letters, digits and underscores in a test name: ink-one-step-off
        // becomes ink_one_step_off.
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// ---- the correct behaviour, bare and under openbox -----------------------------------

class LookalikeCorrect : public Lookalike, public ::testing::WithParamInterface<Wm> {};

TEST_P(LookalikeCorrect, ShowsRepaintsResizesAndClosesAsZantBug)
{
    // Each behaviour gets a fresh server and must pass the same checks. A failed ASSERT ends the
    // test, so child-client is then not tried.
    for (const char *behaviour : {"correct", "child-client"}) {
        SCOPED_TRACE(behaviour);
        Launch(GetParam(), behaviour);
        ASSERT_FALSE(HasFatalFailure());

        EXPECT_EQ(StringProperty(dpy_, window_, "WM_NAME", "STRING"), "ZANT Bug");
        EXPECT_EQ(StringProperty(dpy_, window_, "_NET_WM_NAME", "UTF8_STRING"), "ZANT Bug");
        std::vector<std::string> protocols = AtomNames(dpy_, window_, "WM_PROTOCOLS");
        // The close further down is sent as this protocol's message, which a client has to
        // announce here.
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
        XWMHints *hints = XGetWMHints(dpy_, window_);
        ASSERT_TRUE(hints);
        // initial_state means something only when this flag is set; without it the field would be
        // ignored.
        EXPECT_TRUE(hints->flags & StateHint);
        EXPECT_EQ(hints->initial_state, NormalState);
        XFree(hints);

        std::string name = std::string("lookalike-") + behaviour;
        EXPECT_TRUE(WaitForPicture(dpy_, window_, ExpectedClient(kClientWidth, kClientHeight), name, kTimeoutMs));
        // Repeated so that a program which repaints only after its first exposure is caught. The
        // picture is compared each round, as CoverAndUncover only counts paints.
        for (int i = 0; i < 3; i++) {
            CoverAndUncover();
            EXPECT_TRUE(WaitForPicture(dpy_, window_, ExpectedClient(kClientWidth, kClientHeight), name + "-exposed", kTimeoutMs));
        }
        // Shrinks first and then grows, so the second size uncovers area that the first did not
        // have.
        for (auto [w, h] : {std::pair{120, 60}, std::pair{400, 300}}) {
            Resize(dpy_, window_, w, h);
            EXPECT_TRUE(WaitForPicture(dpy_, window_, ExpectedClient(w, h), name + "-resized", kTimeoutMs));
        }

        SendDeleteWindow(dpy_, window_);
        std::optional<int> status = program_->WaitExit(kTimeoutMs);
        ASSERT_TRUE(status) << "it did not end when closed";
        EXPECT_EQ(*status, 0);
        // Xlib's default error handler reports to stderr, so this also catches X errors that leave
        // the picture intact.
        EXPECT_EQ(program_->Stderr(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Wm, LookalikeCorrect, ::testing::Values(Wm::Bare, Wm::Openbox));

// ---- how the window says what it is ----------------------------------------------------

// The captions of programs older than _NET_WM_NAME, and a window that does
// not say whose it is, are what they claim: WM_NAME's type and text as
// Xlib's own conversion reads them, _NET_WM_NAME and _NET_WM_PID absent.
TEST_F(Lookalike, OldStyleCaptionsAndNoPidAreWhatTheyClaim)
{
    struct Case {
        const char *behaviour;
        const char *type;       // WM_NAME's
        const char *caption;    // as UTF-8
        bool netName, netPid;  // whether _NET_WM_NAME and _NET_WM_PID are set
    };
    // The second caption has U+0411, a Cyrillic letter that looks like a Latin B, so only a
    // comparison of the text itself tells it from the first.
    for (Case c : {Case{"compound-caption", "COMPOUND_TEXT", "ZANT Bug", false, true},
                   Case{"compound-wrong-caption", "COMPOUND_TEXT", "ZANT \u0411ug", false, true},
                   Case{"utf8-caption", "UTF8_STRING", "ZANT Bug", false, true},
                   Case{"no-pid", "STRING", "ZANT Bug", true, false}}) {
        SCOPED_TRACE(c.behaviour);
        // The steps of Launch are written out here because Launch finds the window by _NET_WM_PID,
        // which no-pid lacks. window_ is not set, so the test works on its own w.
        program_.reset();
        server_.reset();
        server_.emplace();
        std::string why;
        ASSERT_TRUE(server_->Start(WindowManager::Bare, &why)) << why;
        dpy_ = server_->dpy();
        program_.emplace();
        ASSERT_TRUE(program_->Start(*server_, {}, "", {LOOKALIKE_EXE, c.behaviour}));
        // The one window with a WM_NAME, mapped.
        ::Window w = None;
        ASSERT_TRUE(WaitUntil(dpy_, [&] {
            ::Window rootRet, parent, *kids = nullptr;
            unsigned n = 0;
            XQueryTree(dpy_, server_->root(), &rootRet, &parent, &kids, &n);
            // Looking at the root's direct children is enough on a bare server, where no window
            // manager moves the window into a frame.
            for (unsigned i = 0; i < n; i++) {
                XTextProperty t = {};
                if (XGetWMName(dpy_, kids[i], &t) && t.value) {
                    w = kids[i];
                    XFree(t.value);
                }
            }
            if (kids)
                XFree(kids);
            return w != None && MapState(dpy_, w) == IsViewable;
        }, kTimeoutMs)) << program_->Stderr();
        XTextProperty t = {};
        ASSERT_TRUE(XGetWMName(dpy_, w, &t));
        char *type = XGetAtomName(dpy_, t.encoding);
        EXPECT_STREQ(type, c.type);
        XFree(type);
        // Xlib converts text with the converters of the current locale, so a UTF-8 one is set for
        // the conversion and "C" is put back afterwards.
        setlocale(LC_CTYPE, "C.UTF-8");
        char **list = nullptr;
        int n = 0;
        // Negative results are errors. A positive one counts characters that could not be
        // converted; it passes here and is left to the caption comparison.
        ASSERT_GE(Xutf8TextPropertyToTextList(dpy_, &t, &list, &n), Success);
        ASSERT_EQ(n, 1);
        EXPECT_STREQ(list[0], c.caption);
        XFreeStringList(list);
        XFree(t.value);
        setlocale(LC_CTYPE, "C");
        // Only the presence of the two properties is compared, not their values.
        EXPECT_EQ(StringProperty(dpy_, w, "_NET_WM_NAME", "UTF8_STRING").has_value(), c.netName);
        EXPECT_EQ(!LongsProperty(dpy_, w, "_NET_WM_PID", "CARDINAL").empty(), c.netPid);
    }
}

// ---- under other window managers ------------------------------------------------------

// Each window manager of the harness comes up, takes the look-alike's
// window into a frame of its own (WM_STATE Normal, reparented) and leaves it
// showing the cards at whatever size it gives it (i3 tiles it over the
// screen); the window closes the ICCCM way.
class LookalikeManaged : public Lookalike, public ::testing::WithParamInterface<WindowManager> {};

TEST_P(LookalikeManaged, IsFramedShowsTheCardsAndCloses)
{
    Launch(GetParam(), "correct");
    ASSERT_FALSE(HasFatalFailure());
    // WM_STATE is written by the window manager, so this waits until it has taken charge of the
    // window; the parent is looked up only after that.
    EXPECT_TRUE(WaitUntil(dpy_, [&] { return WmState(dpy_, window_) == NormalState; }, kTimeoutMs));
    ::Window rootRet, parent = None, *kids = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(dpy_, window_, &rootRet, &parent, &kids, &n));
    if (kids)
        XFree(kids);
    EXPECT_NE(parent, server_->root()) << "not reparented into a frame";
    // Declared outside the lambda so that the failure message can show the last capture and the
    // size it was compared with.
    std::optional<Image> last;
    int w = 0, h = 0;
    bool shown = WaitUntil(dpy_,
                           [&] {
                               last = ClientSize(dpy_, window_, &w, &h) ? Capture(dpy_, window_) : std::nullopt;
                               // The window may be resized between the size query and the capture.
                               // Such a pair fails the size comparison and the next poll tries
                               // again.
                               return last && last->width == w && last->height == h &&
                                      last->px == ExpectedClient(w, h).px;
                           },
                           kTimeoutMs);
    EXPECT_TRUE(shown) << (last ? testsupport::ImagesEqual("lookalike-managed", ExpectedClient(w, h), *last)
                                : ::testing::AssertionFailure() << "no capture");
    SendDeleteWindow(dpy_, window_);
    std::optional<int> status = program_->WaitExit(kTimeoutMs);
    ASSERT_TRUE(status) << "it did not end when closed";
    EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Wm, LookalikeManaged,
                         ::testing::Values(WindowManager::Twm, WindowManager::Icewm, WindowManager::I3,
                                           WindowManager::Xfwm4),
                         [](const ::testing::TestParamInfo<WindowManager> &info) {
                             return std::string(WindowManagerName(info.param));
                         });

// ---- a minimised start ------------------------------------------------------------------

// Under openbox the window is iconic at first and shows the cards once
// restored; on a bare server it asks for IconicState and, as nothing
// iconifies it, is mapped and painted. ignores-minimised asks for a normal
// start instead.
TEST_F(Lookalike, MinimisedStartIsAskedForTheIcccmWay)
{
    struct Case {
        Wm wm;
        const char *behaviour;
        int initialState;
    };
    for (Case c : {Case{Wm::Openbox, "correct", IconicState}, Case{Wm::Bare, "correct", IconicState},
                   Case{Wm::Bare, "iconic-unmapped", IconicState}, Case{Wm::Openbox, "ignores-minimised", NormalState}}) {
        SCOPED_TRACE(std::string(c.behaviour) + (c.wm == Wm::Openbox ? " under openbox" : " bare"));
        // The request for a minimised start reaches the program through its environment.
        Launch(c.wm, c.behaviour, {"W32_SHOW=SW_SHOWMINIMIZED"});
        ASSERT_FALSE(HasFatalFailure());
        XWMHints *hints = XGetWMHints(dpy_, window_);
        ASSERT_TRUE(hints);
        EXPECT_EQ(hints->initial_state, c.initialState);
        XFree(hints);
        // ignores-minimised has nothing more to show: its normal initial state is the whole claim.
        if (c.initialState != IconicState)
            continue;
        if (c.wm == Wm::Openbox) {
            // The hint alone is only a request; this checks that openbox acted on it, before the
            // window is restored.
            EXPECT_TRUE(WaitUntil(dpy_, [&] { return WmState(dpy_, window_) == IconicState; }, kTimeoutMs));
            EXPECT_NE(MapState(dpy_, window_), IsViewable);
            Activate(dpy_, window_);
        } else if (std::string(c.behaviour) == "iconic-unmapped") {
            // Nothing on a bare server would map this window, so the test does it. The plain
            // correct case takes neither branch, because there the program has mapped its window
            // itself.
            EXPECT_EQ(MapState(dpy_, window_), IsUnmapped);
            XMapWindow(dpy_, window_);
        }
        EXPECT_TRUE(WaitForPicture(dpy_, window_, ExpectedClient(kClientWidth, kClientHeight), "lookalike-minimised", kTimeoutMs));
    }
}

}  // namespace
}  // namespace x11test
