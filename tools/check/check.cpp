// check.cpp - the checks on the window, in the order a user meets them:
// the window appears, starts minimised (when asked), shows the cards (see
// repaints.cpp for them and for resizing and exposing), and is closed; and
// the run around them.
#include "check/check.h"

#include <signal.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "card/card_picture.h"
#include "check/run.h"
#include "check/text.h"
#include "check/xvfb.h"
#include "verdict/report.h"

namespace zantbug::check {

// Text from the program or the command line, in quotes, cut and escaped.
std::string Quote(const std::string &s) { return "\"" + Printable(s, kQuotedChars) + "\""; }

std::string CannotStart(const Options &opt, const std::string &why)
{
    return "The command " + Quote(opt.command[0]) + " cannot be started (" + why + ").";
}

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

namespace {

constexpr int kMinWidth = kRightCardX + kCardWidth;  // 171: both cards whole
constexpr int kMinHeight = kCardHeight;

}  // namespace

void Run::Add(const char *name, bool ok, long since, const std::string &sentence, bool skipped)
{
    // What a check made of a connection that broke under it is not the
    // platform's doing: it says so, and no check runs after it.
    if (x_.Lost() && !lostSaid_) {
        lostSaid_ = true;
        stopped_ = true;
        // A server that stopped answering leaves the check neither passed
        // nor failed, as one that cannot see the window whole.
        out_.checks.push_back({name, false, NowMs() - since, LostSentence(), x_.Stalled()});
        return;
    }
    if (!x_.Lost())
        out_.checks.push_back({name, ok, NowMs() - since, sentence, skipped});
}

std::string Run::LostSentence() const
{
    if (x_.Stalled())
        return "The X server " + out_.display + " stopped answering for " + Seconds(x_.answerLimitMs()) +
               " (another client may hold a server grab, as twm's stock configuration does until a new window is "
               "placed by hand), so the checks cannot go on.";
    return "The connection to the X server " + out_.display + " was lost.";
}

std::string Run::EndedEarly()
{
    stopped_ = true;
    // The X server destroys the window as the program's connection closes,
    // and may tell of it before the program's end can be reaped (or, with
    // a launcher between, before the launcher ends). Once the cards were
    // seen the window going is a fault, and how the command ended is
    // waited for (and the command's end, when the program's status went to
    // a parent in the command); before, the run goes back to finding a
    // window (Go).
    if (out_.cards && !x_.Lost())
        cmd_.WaitEnd(opt_.timeoutMs);
    if (cmd_.Ended()) {
        if (cmd_.ending().exited)
            out_.exitStatus = cmd_.ending().status;
        return "The program ended " + DescribeEnding(cmd_.ending()) + " before it was asked to close.";
    }
    return "The window was destroyed before it was asked to close.";
}

// Wait for the window and check it; Timeout or ChildEnded when none came.
Wake Run::FindWindow()
{
    long start = NowMs(), deadline = Deadline();
    Wake w;
    // A launcher may end at once and leave the program running: the wait
    // goes on while anything the command started does.
    while ((w = x_.Wait(deadline, [&] { return Pick(); }, &cmd_)) == Wake::ChildEnded && cmd_.FollowWhatIsLeft()) {
    }
    if (w != Wake::Done)
        return w;
    FollowOwner();
    // As Pick read it, whole, if it has gone since: the checks that follow
    // see it gone, and Go looks for the window that replaces it.
    x_.Refresh(&win_);
    // From now on the server keeps what the window holds, so that it is
    // read whole whatever covers it or lies off the screen.
    x_.KeepContents(win_.client);
    windowMs_ = NowMs() - start;
    foundWidth_ = win_.width;
    foundHeight_ = win_.height;
    return Wake::Done;
}

// From now on the program's end is that of the process that owns the
// window (as the X server knows its client, else by _NET_WM_PID), not of
// whatever launched it: a launcher may end before it, or outlive it.
void Run::FollowOwner()
{
    std::vector<pid_t> mine = CommandProcesses();
    pid_t client = pid_t(win_.clientPid);
    if (client > 0 && std::find(mine.begin(), mine.end(), client) != mine.end() && cmd_.Follow(client))
        return;
    cmd_.Follow(CommandProcessNamed(win_.pid));
}

void Run::NotFound(Wake w, long start)
{
    out_.verdict = Verdict::NotFound;
    if (w == Wake::ChildEnded) {
        if (cmd_.ending().exited)
            out_.exitStatus = cmd_.ending().status;
        std::string said;
        for (const std::string &line : cmd_.LastLines(3))
            said += (said.empty() ? "" : " / ") + Printable(line, kQuotedChars);
        out_.sentence = "The command ended " + DescribeEnding(cmd_.ending()) + " before it showed a ZantBug window" +
                        (said.empty() ? ", and wrote nothing." : "; its last lines: " + said);
        if (out_.sentence.back() != '.')
            out_.sentence += ".";
    } else {
        out_.sentence = "No ZantBug window appeared within " + Seconds(opt_.timeoutMs) + ".";
    }
    Add("window", false, start, out_.sentence);
}

namespace {

// Whether `caption` holds "zant bug" in any case.
bool NearCaption(const std::string &caption)
{
    std::string lower = caption;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("zant bug") != std::string::npos;
}

}  // namespace

// Said once the first paint has been awaited, when a client area drawn in a
// child window that comes after its parent has had the time to appear, and
// placed at `at`, before the checks that followed.
void Run::CheckWindow(size_t at)
{
    long start = NowMs() - windowMs_;
    out_.windowFound = true;
    out_.caption = Printable(win_.caption, kQuotedChars);
    // As it is now, or, if it has gone meanwhile, as it was found.
    out_.clientWidth = foundWidth_;
    out_.clientHeight = foundHeight_;
    ::Window area = x_.ClientArea(win_.client);
    int w, h;
    if (!x_.Destroyed(win_.client) && !x_.Destroyed(area) && x_.Size(area, &w, &h)) {
        win_.area = area;
        out_.clientWidth = w - frameLeft_ - frameRight_;
        out_.clientHeight = h - frameTop_ - frameBottom_;
    }
    std::string size = Size(out_.clientWidth, out_.clientHeight);
    std::string where = framed_              ? " (inside a frame the platform draws in the window, at " +
                                                   std::to_string(frameLeft_) + ", " + std::to_string(frameTop_) + ")"
                        : win_.area == win_.client ? ""
                                                   : " (drawn in a child window)";
    if ((!win_.hasCaption || win_.caption != kCaption) && framed_ && !NearCaption(win_.caption)) {
        // A window of the command's with no "ZANT Bug" window anywhere,
        // and the cards inside it at an offset: the platform shows its
        // desktop in this one window and draws the caption bar there
        // itself, in pixels X cannot read. One captioned nearly "ZANT Bug"
        // is the program's own window, miscaptioned.
        Add("window", true, start,
            "The command's window " + (win_.hasCaption ? Quote(win_.caption) : "(no caption)") +
                " shows the ZantBug window inside it, as a platform that shows its desktop in one window does: its "
                "client area is " + size + ", at " + std::to_string(frameLeft_) + ", " + std::to_string(frameTop_) +
                " in it; the caption bar is drawn there in pixels, which X cannot read, and is not checked.");
    } else if (!win_.hasCaption || win_.caption != kCaption) {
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
        // Iconic, or shown by the manager: one that maps the window has
        // made its choice.
        x_.Wait(Deadline(), [&] {
            return !x_.Refresh(&win_) || win_.wmState == IconicState || (win_.wmState == NormalState && win_.viewable);
        }, &cmd_);
        if (!x_.Refresh(&win_)) {
            Add("minimised", false, start, EndedEarly());
            return;
        }
        if (win_.wmState != IconicState) {
            ManagerShowedIconic(start);
            return;
        }
        how = "was iconic at first; it was restored " + x_.Activate(win_.client);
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
    // The picture as the program is asked to close: the last check left it
    // exact, and it may not have changed on its own since.
    Shown last;
    if (lastExact_ && Look(&last) && !last.judged.Exact()) {
        changed_ = true;
        Failed(last);
        Add(name, false, start, PictureSentence(last, "just before it was asked to close (it changed on its own after the last check)"));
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

// The display (the tool's own Xvfb, or $DISPLAY), the command started on
// it, and the tool's connection; false with the verdict's sentence set when
// one of them cannot be had.
bool Run::Start()
{
    std::string why;
    const char *env = std::getenv("DISPLAY");
    if (opt_.xvfb || !env || !*env) {
        // 1280 x 1024 at 24 bits, TrueColor, or larger where a --resize
        // asks for more: a client area fits on the screen.
        XvfbScreen screen;
        for (auto [w, h] : opt_.resizes) {
            screen.width = std::max(screen.width, w);
            screen.height = std::max(screen.height, h);
        }
        if (!StartXvfb(&xvfb_, screen, Deadline(), &out_.display, &why)) {
            out_.display.clear();
            out_.sentence = why.rfind("Xvfb cannot", 0) == 0
                                ? "There is no X display (DISPLAY is not set) and " + why + "."
                                : Capitalised(why) + ".";
            return false;
        }
    } else {
        out_.display = env;
    }
    // The command starts while the tool connects: the window search looks
    // at the windows already there before it waits for new ones.
    if (!cmd_.Start(opt_.command, {"DISPLAY=" + out_.display}, -1, false, &why)) {
        out_.sentence = CannotStart(opt_, why);
        return false;
    }
    if (!x_.Open(out_.display, &why, opt_.timeoutMs)) {
        out_.sentence = Capitalised(why) + ".";
        return false;
    }
    out_.windowManager = x_.WindowManager();
    return true;
}

// The window found, and the checks up to its first paint; false when none
// was found (the verdict is then said).
//
// A platform may show a window and replace it before it paints: a window
// that goes before its cards were seen sends the run back to finding, and
// the checks up to the first paint begin again with the window that
// replaces it. When none does, the window that went stands as found, and
// its last check says how the command ended, if it did.
bool Run::FindAndPaint()
{
    Outcome lost;  // the checks on a window that went
    bool replacing = false;
    for (int replaced = 0;; replaced++) {
        long start = NowMs();
        Wake found = FindWindow();
        if (found != Wake::Done && !replacing) {
            std::string why;
            if (found == Wake::ChildEnded && cmd_.ExecFailed(&why)) {
                out_.verdict = Verdict::Error;
                out_.sentence = CannotStart(opt_, why);
                return false;
            }
            NotFound(found, start);
            return false;
        }
        if (found != Wake::Done) {
            out_ = lost;
            if (cmd_.Ended())
                out_.checks.back().sentence = EndedEarly();
            stopped_ = true;
            return true;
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
            return true;
        }
        bool gone = wentEarly && (x_.Destroyed(win_.client) || !x_.Refresh(&win_));
        if (!gone || replaced == 3)
            return true;
        lost = out_;
        replacing = true;
        out_.checks.clear();
        out_.cards.reset();
        out_.failedCapture.reset();
        out_.failedJudged.reset();
        haveBackground_ = false;
        framed_ = false;
        frameLeft_ = frameTop_ = frameRight_ = frameBottom_ = 0;
        stopped_ = false;
    }
}

// The verdict from the checks: the first that failed, in its own words or,
// for the cards, in zantbug-verdict's.
void Run::Conclude()
{
    JudgeFirstPaint();
    if (!cannotTell_.empty()) {
        out_.verdict = Verdict::CannotTell;
        out_.sentence = cannotTell_;
        return;
    }
    const CheckResult *failed = nullptr;
    int failures = 0;
    for (const CheckResult &c : out_.checks)
        if (!c.ok && failures++ == 0)
            failed = &c;
    if (!failed) {
        std::string skipped;
        for (const CheckResult &c : out_.checks)
            if (c.skipped && (", " + skipped + ", ").find(", " + c.name + ", ") == std::string::npos)
                skipped += (skipped.empty() ? "" : ", ") + c.name;
        if (!skipped.empty())
            skipped = " (" + skipped + " could not be made here, and " + (skipped.find(", ") == std::string::npos ? "was" : "were") + " skipped)";
        out_.verdict = Verdict::Pass;
        out_.sentence = "Pass: every check passed" + skipped +
                        "; both cards are drawn alike as monochrome bitmaps, so this platform ignores the reserved "
                        "byte of the colour table, as it should: correct.";
        return;
    }
    out_.verdict = Verdict::Fault;
    std::string more = failures > 1 ? " (" + std::to_string(failures - 1) + " more check" +
                                          (failures > 2 ? "s" : "") + " failed)"
                                    : "";
    const Judged *cards = out_.cards ? &*out_.cards : nullptr;
    if (failed->name == "first-paint" && cards && cards->cards.outcome == verdict::Outcome::Fault && !changed_) {
        std::string v = verdict::VerdictSentence(cards->cards);
        out_.sentence = v.substr(0, v.size() - 1) + more + ".";
    } else {
        std::string s = failed->sentence;
        if (!s.empty())
            s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
        out_.sentence = "Platform fault: the " + failed->name + " check failed" + more + ": " + s;
    }
}

void Run::Go()
{
    bool found = Start() && FindAndPaint();
    if (found) {
        for (auto [w, h] : opt_.resizes)
            if (!stopped_)
                CheckResize(w, h);
        if (!stopped_ && opt_.exposes > 0)
            CheckExpose(opt_.exposes);
        if (!stopped_)
            CheckClose();
    }
    if (x_.Lost()) {
        // A server that stopped answering cannot tell; one that went is an
        // error of the run's.
        if (!lostSaid_)
            Add(out_.checks.empty() ? "window" : out_.checks.back().name.c_str(), false, NowMs(), "");
        out_.verdict = x_.Stalled() ? Verdict::CannotTell : Verdict::Error;
        out_.sentence = LostSentence();
        return;
    }
    if (found)
        Conclude();
}

int ExitStatus(const Outcome &o)
{
    switch (o.verdict) {
    case Verdict::Pass: return 0;
    case Verdict::Fault: return 1;
    case Verdict::NotFound: return 2;
    case Verdict::CannotTell: return 2;
    case Verdict::Error: return 3;
    case Verdict::Interrupted: return 128 + (InterruptSignal() ? InterruptSignal() : SIGTERM);
    }
    return 3;
}

void MarkInterrupted(Outcome *o, int sig)
{
    const char *abbrev = sigabbrev_np(sig);
    size_t n = o->checks.size();
    o->verdict = Verdict::Interrupted;
    o->sentence = "Interrupted by SIG" + std::string(abbrev ? abbrev : "?") + " before the checks were done, after " +
                  std::to_string(n) + (n == 1 ? " check" : " checks") + ": the platform was not judged.";
}

Outcome RunChecks(const Options &opt)
{
    Outcome out;
    try {
        Run run(opt, &out);
        run.Go();
        // The command's group is killed and Xvfb stopped as `run` goes.
    } catch (const Interrupted &i) {
        MarkInterrupted(&out, i.signal);
    }
    return out;
}

}  // namespace zantbug::check
