// check.cpp - the checks, in the order a user meets them: the window
// appears, starts minimised (when asked), shows the cards, is resized, is
// covered and uncovered, and is closed.
#include "check/check.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "card/card_picture.h"
#include "check/processes.h"
#include "check/xsession.h"
#include "verdict/report.h"

namespace zantbug::check {
namespace {

constexpr char kCaption[] = "ZANT Bug";
constexpr int kMinWidth = kRightCardX + kCardWidth;  // 171: both cards whole
constexpr int kMinHeight = kCardHeight;
// Resident memory may move by a few pages between two readings; a leak of
// one picture per exposure soon grows past this.
constexpr long kRssSlackKiB = 256;

std::string Quote(const std::string &s) { return "\"" + s + "\""; }

std::string Seconds(long ms)
{
    char s[32];
    if (ms % 1000 == 0)
        std::snprintf(s, sizeof s, "%ld s", ms / 1000);
    else
        std::snprintf(s, sizeof s, "%.1f s", double(ms) / 1000);
    return s;
}

std::string Capitalised(std::string s)
{
    if (!s.empty())
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// "Xvfb" started for the run, on a display number it picks (-displayfd).
bool StartXvfb(Child *xvfb, std::string *display, long deadline, std::string *why)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *why = "no pipe for Xvfb";
        return false;
    }
    std::string err;
    bool started = xvfb->Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset"},
                               {}, fds[1], true, &err);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        *why = "there is no X display (DISPLAY is not set) and Xvfb cannot be started (" + err +
               "; Debian's package xvfb has it)";
        return false;
    }
    // Xvfb writes the display number and a newline once it takes clients.
    std::string line;
    while (line.find('\n') == std::string::npos) {
        long left = deadline - NowMs();
        pollfd p[2] = {{fds[0], POLLIN, 0}, {xvfb->pidfd(), POLLIN, 0}};
        char buf[32];
        ssize_t n = 0;
        if (left <= 0 || poll(p, 2, int(left)) <= 0 || !(p[0].revents & (POLLIN | POLLHUP)) ||
            (n = read(fds[0], buf, sizeof buf)) <= 0)
            break;
        line.append(buf, size_t(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos) {
        std::vector<std::string> said = xvfb->LastLines(1);
        *why = xvfb->Ended() ? "Xvfb ended " + DescribeEnding(xvfb->ending()) + " before it took clients" +
                                   (said.empty() ? "" : " (" + said.back() + ")")
                             : "Xvfb did not take clients within the timeout";
        return false;
    }
    *display = ":" + line.substr(0, line.find('\n'));
    return true;
}

class Run {
public:
    Run(const Options &opt, Outcome *out) : opt_(opt), out_(*out) {}
    void Go();

private:
    long Deadline() const { return NowMs() + opt_.timeoutMs; }
    // The program has ended or its window has gone while checks remain:
    // that is said in the current check, and the rest are not run.
    bool stopped_ = false;
    std::string EndedEarly();

    Wake FindWindow();
    void NotFound(Wake w, long since);
    bool Pick();
    void CheckWindow(size_t at);
    void CheckMinimised();
    void CheckFirstPaint();
    void CheckResize(int w, int h);
    void CheckExpose(int n);
    void CheckClose();

    // Wait until the client area (at its size now) shows the expected
    // picture, or a finished wrong one, or until the deadline.
    struct Shown {
        bool captured = false;
        std::string why;  // why it could not be captured
        RgbImage img;
        Judged judged;
    };
    Shown WaitForPicture(long deadline);
    std::string PictureSentence(const Shown &s, const std::string &when);
    void Failed(const Shown &s);
    void Add(const char *name, bool ok, long since, const std::string &sentence);

    const Options &opt_;
    Outcome &out_;
    Child xvfb_, cmd_;
    XSession x_;
    Candidate win_;
    bool haveBackground_ = false;
    long windowMs_ = 0;  // how long the window took to appear
    int foundWidth_ = 0, foundHeight_ = 0;  // its client area then
    uint32_t background_ = 0xFFFFFF;
    RgbImage firstPaint_;  // the first paint's capture, while its cards wait to be judged
    void JudgeFirstPaint();
};

// The first paint's cards by zantbug-verdict's code, for the report: an
// exact capture is judged once, while the tool waits anyway.
void Run::JudgeFirstPaint()
{
    if (out_.cards && !out_.cards->cardsJudged)
        JudgeCards(firstPaint_, &*out_.cards);
}

void Run::Add(const char *name, bool ok, long since, const std::string &sentence)
{
    out_.checks.push_back({name, ok, NowMs() - since, sentence});
}

std::string Run::EndedEarly()
{
    stopped_ = true;
    // The X server destroys the window as the program's connection closes,
    // and may tell of it before the program's end can be reaped (or, with
    // a launcher between, before the launcher ends). Once the cards were
    // seen the window going is a fault, and how the command ended is
    // waited for; before, the run goes back to finding a window (Go).
    if (out_.cards && !cmd_.Ended())
        cmd_.WaitEnd(opt_.timeoutMs);
    if (cmd_.Ended()) {
        if (cmd_.ending().exited)
            out_.exitStatus = cmd_.ending().status;
        return "The program ended " + DescribeEnding(cmd_.ending()) + " before it was asked to close.";
    }
    return "The window was destroyed before it was asked to close.";
}

void Run::Failed(const Shown &s)
{
    if (s.captured && !out_.failedCapture) {
        out_.failedCapture = s.img;
        out_.failedJudged = s.judged;
    }
}

// The window the program shows: by its caption, else by _NET_WM_PID of the
// command or a descendant. A window counts once it is on show (viewable, or
// iconic under a manager), or, for a minimised start on a bare server,
// once it asks for an iconic start; windows created and never mapped, or
// destroyed, are passed over.
bool Run::Pick()
{
    if (!x_.TakeWindowChanges())
        return false;
    std::vector<Candidate> all = x_.TopLevels();
    auto shown = [&](const Candidate &c) {
        return c.viewable || c.wmState == IconicState ||
               (opt_.minimised && !out_.windowManager && c.initialState == IconicState);
    };
    const Candidate *best = nullptr;
    for (const Candidate &c : all)
        if (c.hasCaption && c.caption == kCaption && shown(c) && !x_.Destroyed(c.client))
            best = &c;  // the topmost, when there are several
    // The process tree is read only when no caption says which window it is.
    std::vector<pid_t> tree;
    if (!best && std::any_of(all.begin(), all.end(), [&](const Candidate &c) { return c.pid > 0 && shown(c); }))
        tree = ProcessTree(cmd_.pid());
    if (!best)
        for (const Candidate &c : all)
            if (c.pid > 0 && std::find(tree.begin(), tree.end(), pid_t(c.pid)) != tree.end() && shown(c))
                best = &c;
    if (!best)
        return false;
    win_ = *best;
    return true;
}

// Wait for the window and check it; Timeout or ChildEnded when none came.
Wake Run::FindWindow()
{
    long start = NowMs(), deadline = Deadline();
    Wake w;
    if ((w = x_.Wait(deadline, [&] { return Pick(); }, &cmd_)) != Wake::Done)
        return w;
    // As Pick read it, whole, if it has gone since: the checks that follow
    // see it gone, and Go looks for the window that replaces it.
    x_.Refresh(&win_);
    windowMs_ = NowMs() - start;
    foundWidth_ = win_.width;
    foundHeight_ = win_.height;
    return Wake::Done;
}

void Run::NotFound(Wake w, long start)
{
    out_.verdict = Verdict::NotFound;
    if (w == Wake::ChildEnded) {
        if (cmd_.ending().exited)
            out_.exitStatus = cmd_.ending().status;
        std::string said;
        for (const std::string &line : cmd_.LastLines(3))
            said += (said.empty() ? "" : " / ") + line;
        out_.sentence = "The command ended " + DescribeEnding(cmd_.ending()) + " before it showed a ZantBug window" +
                        (said.empty() ? ", and wrote nothing." : "; its last lines: " + said);
        if (out_.sentence.back() != '.')
            out_.sentence += ".";
    } else {
        out_.sentence = "No ZantBug window appeared within " + Seconds(opt_.timeoutMs) + ".";
    }
    Add("window", false, start, out_.sentence);
}

// Said once the first paint has been awaited, when a client area drawn in a
// child window that comes after its parent has had the time to appear, and
// placed at `at`, before the checks that followed.
void Run::CheckWindow(size_t at)
{
    long start = NowMs() - windowMs_;
    out_.windowFound = true;
    out_.caption = win_.caption;
    // As it is now, or, if it has gone meanwhile, as it was found.
    out_.clientWidth = foundWidth_;
    out_.clientHeight = foundHeight_;
    ::Window area = x_.ClientArea(win_.client);
    int w, h;
    if (!x_.Destroyed(win_.client) && !x_.Destroyed(area) && x_.Size(area, &w, &h)) {
        win_.area = area;
        out_.clientWidth = w;
        out_.clientHeight = h;
    }
    std::string size = Size(out_.clientWidth, out_.clientHeight);
    std::string where = win_.area == win_.client ? "" : " (drawn in a child window)";
    if (!win_.hasCaption || win_.caption != kCaption) {
        Add("window", false, start,
            "The program's window is captioned " + (win_.hasCaption ? Quote(win_.caption) : "nothing") +
                " where it should be \"ZANT Bug\"; its client area is " + size + where + ".");
    } else if (out_.clientWidth < kMinWidth || out_.clientHeight < kMinHeight) {
        Add("window", false, start,
            "The window \"ZANT Bug\" has a client area of " + size + where + ", smaller than the " +
                Size(kMinWidth, kMinHeight) + " the two cards need.");
    } else {
        Add("window", true, start, "The window \"ZANT Bug\" appeared with a client area of " + size + where + ".");
    }
    std::rotate(out_.checks.begin() + long(at), out_.checks.end() - 1, out_.checks.end());
}

void Run::CheckMinimised()
{
    long start = NowMs();
    if (win_.initialState != IconicState) {
        Add("minimised", false, start,
            "The window asks for a normal start (WM_HINTS initial_state " +
                std::string(win_.initialState < 0 ? "not set" : std::to_string(win_.initialState)) +
                "), not the iconic start a minimised program asks for.");
        // The remaining checks need it on show, as a user would have it.
        if (out_.windowManager && win_.wmState == IconicState)
            x_.Activate(win_.client);
        return;
    }
    std::string how;
    if (out_.windowManager) {
        x_.Wait(Deadline(), [&] { return !x_.Refresh(&win_) || win_.wmState == IconicState; }, &cmd_);
        if (!x_.Refresh(&win_)) {
            Add("minimised", false, start, EndedEarly());
            return;
        }
        if (win_.wmState != IconicState) {
            Add("minimised", false, start,
                "The window asks for an iconic start, but the window manager shows it (WM_STATE " +
                    std::to_string(win_.wmState) + ") instead of iconifying it.");
            return;
        }
        x_.Activate(win_.client);
        how = "was iconic at first; it was restored through _NET_ACTIVE_WINDOW";
    } else {
        // Nothing iconifies it on a bare server: a program that maps it
        // shows it at once; one that leaves it unmapped is mapped here.
        long quiet = NowMs() + std::min(opt_.timeoutMs, 1000L);
        x_.Wait(quiet, [&] { return !x_.Refresh(&win_) || win_.viewable; }, &cmd_);
        if (x_.Refresh(&win_) && !win_.viewable) {
            x_.Map(win_.client);
            how = "was left unmapped with no window manager to show it; it was mapped as a manager would";
        } else {
            how = "was shown at once, as there is no window manager to iconify it";
        }
    }
    Wake w = x_.Wait(Deadline(), [&] { return !x_.Refresh(&win_) || win_.viewable; }, &cmd_);
    if (w == Wake::ChildEnded || !x_.Refresh(&win_)) {
        Add("minimised", false, start, EndedEarly());
        return;
    }
    if (!win_.viewable) {
        Add("minimised", false, start,
            "The window asks for an iconic start and " + how + ", but it was not on show within " +
                Seconds(opt_.timeoutMs) + ".");
        return;
    }
    Add("minimised", true, start, "The window asks for an iconic start (WM_HINTS IconicState) and " + how + ", and is on show.");
}

Run::Shown Run::WaitForPicture(long deadline)
{
    Shown s;
    long quietMs = std::min(2000L, opt_.timeoutMs / 2);
    x_.Watch(win_.area);
    long seen = -1, lastChange = NowMs();
    bool done = false, gone = false;
    auto look = [&] {
        if (x_.Destroyed(win_.area) || x_.Destroyed(win_.client)) {
            gone = true;
            return true;
        }
        bool fresh = x_.damage() != seen || !x_.hasDamage();
        if (!fresh)
            return false;
        if (x_.damage() != seen)
            lastChange = NowMs();
        seen = x_.damage();
        // A child window that draws the client area may come after its
        // parent is on show.
        ::Window area = x_.ClientArea(win_.client);
        if (area != win_.area) {
            win_.area = area;
            x_.Watch(area);
            seen = x_.damage();
        }
        std::optional<RgbImage> img = x_.Capture(win_.area, &s.why);
        if (!img) {
            s.captured = false;
            return false;
        }
        s.captured = true;
        s.img = std::move(*img);
        s.judged = JudgeClient(s.img, haveBackground_ ? &background_ : nullptr, true);
        return s.judged.Exact() || s.judged.clean;
    };
    for (;;) {
        // A picture that is wrong but still changes may be half drawn: it
        // is judged once it has been still for `quietMs`. One that shows
        // nothing is waited for to the deadline.
        bool still = s.captured && !s.judged.blank;
        long until = still ? std::min(deadline, lastChange + quietMs) : deadline;
        Wake w = x_.Wait(until, [&] { return done = look(); }, &cmd_);
        if (w != Wake::Timeout || NowMs() >= deadline)
            break;
        if (s.captured && !s.judged.blank && NowMs() >= lastChange + quietMs)
            break;
    }
    (void)done;
    if (gone || cmd_.Ended()) {
        s.captured = false;
        s.why = EndedEarly();
    }
    return s;
}

// One sentence on a capture: the cards in zantbug-verdict's words where
// they are not right, and the first wrong pixel.
std::string Run::PictureSentence(const Shown &s, const std::string &when)
{
    const Judged &j = s.judged;
    if (j.Exact())
        return "";
    std::string said;
    for (bool right : {false, true}) {
        const verdict::CardJudgement &c = right ? j.cards.right : j.cards.left;
        if (c.state != verdict::CardState::Monochrome && c.state != verdict::CardState::Hidden) {
            std::string card = verdict::CardSentence(j.cards, right);
            if (!card.empty())
                said += card + " ";
        }
    }
    return said + "The client area (" + Size(s.img.width, s.img.height) + ") " + when + " has " +
           std::to_string(j.wrong) + " wrong pixel" + (j.wrong == 1 ? "" : "s") + ", the first at (" +
           std::to_string(j.firstX) + ", " + std::to_string(j.firstY) + "): " + verdict::ColourHex(j.got) + " where " +
           verdict::ColourHex(j.want) + " belongs.";
}

void Run::CheckFirstPaint()
{
    long start = NowMs();
    Shown s = WaitForPicture(Deadline());
    if (!s.captured) {
        Add("first-paint", false, start,
            stopped_ ? s.why : "The client area cannot be captured: " + s.why + ".");
        return;
    }
    out_.cards = s.judged;
    if (!s.judged.cardsJudged)
        firstPaint_ = s.img;  // its cards are judged for the report (JudgeFirstPaint)
    background_ = s.judged.background;
    haveBackground_ = true;
    if (s.judged.Exact()) {
        // A client area too small for the cards (a fault of the window
        // check's) is judged on the part of them in view.
        bool cut = s.img.width < kMinWidth || s.img.height < kMinHeight;
        Add("first-paint", true, start,
            std::string(cut ? "The part of both cards in view of the " + Size(s.img.width, s.img.height) +
                                  " client area is drawn exactly where it belongs"
                            : "Both cards are drawn exactly where they belong") +
                ", green ink on a red face, on a window of one colour (" + verdict::ColourHex(background_) + ").");
        return;
    }
    Failed(s);
    Add("first-paint", false, start, PictureSentence(s, "at its first paint"));
}

void Run::CheckResize(int w, int h)
{
    long start = NowMs();
    const char *name = "resize";
    // The client area is w x h; where it is a child window, the top-level
    // keeps the difference.
    int cw = 0, ch = 0, tw = 0, th = 0;
    x_.Size(win_.area, &cw, &ch);
    x_.Size(win_.client, &tw, &th);
    x_.Resize(win_.client, w + (tw - cw), h + (th - ch));
    long deadline = Deadline();
    Wake wake = x_.Wait(
        deadline, [&] { return !x_.Size(win_.area, &cw, &ch) || (cw == w && ch == h); }, &cmd_);
    if (wake == Wake::ChildEnded || !x_.Size(win_.area, &cw, &ch)) {
        Add(name, false, start, EndedEarly());
        return;
    }
    if (cw != w || ch != h) {
        Add(name, false, start,
            "Asked for a client area of " + Size(w, h) + ", the window stayed at " + Size(cw, ch) + " for " +
                Seconds(opt_.timeoutMs) + ".");
        return;
    }
    Shown s = WaitForPicture(deadline);
    if (!s.captured) {
        Add(name, false, start, stopped_ ? s.why : "After the resize to " + Size(w, h) + ", " + s.why + ".");
        return;
    }
    if (s.judged.Exact()) {
        bool cut = w < kMinWidth || h < kMinHeight;
        Add(name, true, start,
            "Resized to " + Size(w, h) + ", the client area shows " + (cut ? "the part of both cards in view" : "both cards") +
                " exactly.");
        return;
    }
    Failed(s);
    Add(name, false, start, PictureSentence(s, "after the resize to " + Size(w, h)));
}

void Run::CheckExpose(int n)
{
    long start = NowMs();
    const char *name = "expose";
    int warm = n >= 6 ? 3 : n / 2;
    std::map<std::string, long> res0, res1;
    unsigned long bytes0 = 0, bytes1 = 0;
    long rss0 = 0, rss1 = 0;
    bool haveRes = false;
    auto measure = [&](std::map<std::string, long> *res, unsigned long *bytes, long *rss) {
        haveRes = x_.Resources(win_.client, res, bytes);
        *rss = TreeRssKiB(cmd_.pid());
    };
    if (warm == 0)
        measure(&res0, &bytes0, &rss0);
    for (int i = 1; i <= n; i++) {
        int x, y, w, h;
        if (!x_.RootPosition(win_.area, &x, &y) || !x_.Size(win_.area, &w, &h)) {
            Add(name, false, start, EndedEarly());
            return;
        }
        ::Window cover = x_.Cover(x - 4, y - 4, w + 8, h + 8);
        Wake wake = x_.Wait(Deadline(), [&] { return x_.Exposed(cover); }, &cmd_);
        x_.Destroy(cover);
        if (wake == Wake::ChildEnded) {
            Add(name, false, start, EndedEarly());
            return;
        }
        Shown s = WaitForPicture(Deadline());
        if (!s.captured) {
            Add(name, false, start,
                stopped_ ? s.why : "After exposure " + std::to_string(i) + " of " + std::to_string(n) + ", " + s.why + ".");
            return;
        }
        if (!s.judged.Exact()) {
            Failed(s);
            Add(name, false, start,
                PictureSentence(s, "uncovered for the " + std::to_string(i) + (i == 1 ? "st" : i == 2 ? "nd" : i == 3 ? "rd" : "th") +
                                       " time of " + std::to_string(n)));
            return;
        }
        if (i == warm)
            measure(&res0, &bytes0, &rss0);
    }
    measure(&res1, &bytes1, &rss1);
    int measured = n - warm;
    std::string grew;
    if (haveRes) {
        for (auto [kind, count] : res1) {
            long was = res0.count(kind) ? res0[kind] : 0;
            if (count > was)
                grew += (grew.empty() ? "" : ", ") + std::to_string(count - was) + " more " + kind;
        }
        if (!grew.empty())
            grew = "its X resources grew by " + grew + " (pixmaps " + std::to_string(bytes0) + " -> " +
                   std::to_string(bytes1) + " bytes)";
    }
    if (rss1 - rss0 > kRssSlackKiB)
        grew += std::string(grew.empty() ? "" : ", and ") + "its resident memory grew from " + std::to_string(rss0) +
                " to " + std::to_string(rss1) + " KiB";
    std::string times = std::to_string(n) + " time" + (n == 1 ? "" : "s");
    if (!grew.empty()) {
        Add(name, false, start,
            "Covered and uncovered " + times + ", the window was repainted exactly each time, but over the last " +
                std::to_string(measured) + " " + grew + ": it leaks with every paint.");
        return;
    }
    std::string kept = haveRes ? "its X resources and resident memory" : "its resident memory (the X server has no XRes)";
    Add(name, true, start,
        "Covered and uncovered " + times + ", the window was repainted exactly each time, and " + kept +
            " did not grow after " + std::to_string(warm) + " to warm up (" + std::to_string(rss1) + " KiB).");
}

void Run::CheckClose()
{
    long start = NowMs();
    const char *name = "close";
    if (!x_.Protocols(win_.client, "WM_DELETE_WINDOW")) {
        Add(name, false, start,
            "The window does not take part in WM_DELETE_WINDOW (its WM_PROTOCOLS lack it), so it cannot be closed "
            "as a window manager closes windows.");
        return;
    }
    if (cmd_.Ended()) {
        Add(name, false, start, EndedEarly());
        return;
    }
    x_.SendDelete(win_.client);
    JudgeFirstPaint();  // as the program closes
    // The program's end is the answer; the window's fate is told only when
    // the program did not end.
    if (!cmd_.WaitEnd(opt_.timeoutMs)) {
        x_.Wait(NowMs(), [&] { return x_.Destroyed(win_.client) || !x_.Refresh(&win_); }, nullptr);
        bool gone = x_.Destroyed(win_.client) || !x_.Refresh(&win_) || !win_.viewable;
        Add(name, false, start,
            std::string("Asked to close with WM_DELETE_WINDOW, the program did not end within ") +
                Seconds(opt_.timeoutMs) + (gone ? ", though its window went." : ", and its window stayed."));
        return;
    }
    const Ending &e = cmd_.ending();
    if (e.exited)
        out_.exitStatus = e.status;
    if (e.exited && e.status == 0) {
        Add(name, true, start, "Asked to close with WM_DELETE_WINDOW, the window went and the program ended with status 0.");
        return;
    }
    Add(name, false, start, "Asked to close with WM_DELETE_WINDOW, the program ended " + DescribeEnding(e) + ", not with status 0.");
}

void Run::Go()
{
    long deadline = Deadline();
    std::string why;
    const char *env = std::getenv("DISPLAY");
    if (opt_.xvfb || !env || !*env) {
        if (!StartXvfb(&xvfb_, &out_.display, deadline, &why)) {
            out_.display.clear();
            out_.sentence = Capitalised(why) + ".";
            return;
        }
    } else {
        out_.display = env;
    }
    // The command starts while the tool connects: the window search looks
    // at the windows already there before it waits for new ones.
    if (!cmd_.Start(opt_.command, {"DISPLAY=" + out_.display}, -1, false, &why)) {
        out_.sentence = "The command " + Quote(opt_.command[0]) + " cannot be started (" + why + ").";
        return;
    }
    if (!x_.Open(out_.display, &why)) {
        out_.sentence = Capitalised(why) + ".";
        return;
    }
    out_.windowManager = x_.WindowManager();
    // A platform may show a window and replace it before it paints: a
    // window that goes before its cards were seen sends the run back to
    // finding, and the checks up to the first paint begin again with the
    // window that replaces it. When none does, the window that went stands
    // as found, and its last check says how the command ended, if it did.
    Outcome lost;  // the checks on a window that went
    bool replacing = false;
    for (int replaced = 0;; replaced++) {
        long start = NowMs();
        Wake found = FindWindow();
        if (found != Wake::Done && !replacing) {
            if (found == Wake::ChildEnded && cmd_.ExecFailed(&why)) {
                out_.verdict = Verdict::Error;
                out_.sentence = "The command " + Quote(opt_.command[0]) + " cannot be started (" + why + ").";
                return;
            }
            NotFound(found, start);
            return;
        }
        if (found != Wake::Done) {
            out_ = lost;
            if (cmd_.Ended())
                out_.checks.back().sentence = EndedEarly();
            stopped_ = true;
            break;
        }
        if (!stopped_ && opt_.minimised)
            CheckMinimised();
        if (!stopped_)
            CheckFirstPaint();
        CheckWindow(0);
        bool wentEarly = stopped_ && !out_.cards;
        if (wentEarly && cmd_.Ended()) {
            // It may have ended just after its window went.
            out_.checks.back().sentence = EndedEarly();
            break;
        }
        bool gone = wentEarly && (x_.Destroyed(win_.client) || !x_.Refresh(&win_));
        if (!gone || replaced == 3)
            break;
        lost = out_;
        replacing = true;
        out_.checks.clear();
        out_.cards.reset();
        out_.failedCapture.reset();
        out_.failedJudged.reset();
        haveBackground_ = false;
        stopped_ = false;
    }
    for (auto [w, h] : opt_.resizes)
        if (!stopped_)
            CheckResize(w, h);
    if (!stopped_ && opt_.exposes > 0)
        CheckExpose(opt_.exposes);
    if (!stopped_)
        CheckClose();

    JudgeFirstPaint();
    const CheckResult *failed = nullptr;
    int failures = 0;
    for (const CheckResult &c : out_.checks)
        if (!c.ok && failures++ == 0)
            failed = &c;
    if (!failed) {
        out_.verdict = Verdict::Pass;
        out_.sentence = "Pass: every check passed; both cards are drawn alike as monochrome bitmaps, so this platform "
                        "ignores the reserved byte of the colour table, as it should: correct.";
        return;
    }
    out_.verdict = Verdict::Fault;
    std::string more = failures > 1 ? " (" + std::to_string(failures - 1) + " more check" +
                                          (failures > 2 ? "s" : "") + " failed)"
                                    : "";
    const Judged *cards = out_.cards ? &*out_.cards : nullptr;
    if (failed->name == "first-paint" && cards && cards->cards.outcome == verdict::Outcome::Fault) {
        std::string v = verdict::VerdictSentence(cards->cards);
        out_.sentence = v.substr(0, v.size() - 1) + more + ".";
    } else {
        std::string s = failed->sentence;
        if (!s.empty())
            s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
        out_.sentence = "Platform fault: the " + failed->name + " check failed" + more + ": " + s;
    }
}

}  // namespace

int ExitStatus(const Outcome &o)
{
    switch (o.verdict) {
    case Verdict::Pass: return 0;
    case Verdict::Fault: return 1;
    case Verdict::NotFound: return 2;
    case Verdict::Error: return 3;
    }
    return 3;
}

Outcome RunChecks(const Options &opt)
{
    Outcome out;
    {
        Run run(opt, &out);
        run.Go();
        // The command's group is killed and Xvfb stopped as `run` goes.
    }
    return out;
}

}  // namespace zantbug::check
