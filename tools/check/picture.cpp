// picture.cpp - waiting for the client area to show a picture, and what is
// said of one: a capture judged exactly, watched until it stands still, and
// the first paint's cards judged by zantbug-verdict's code for the report.
#include <algorithm>

#include "check/run.h"
#include "verdict/report.h"

namespace zantbug::check {

// The first paint's cards by zantbug-verdict's code, for the report: an
// exact capture is judged once, while the tool waits anyway.
void Run::JudgeFirstPaint()
{
    if (out_.cards && !out_.cards->cardsJudged)
        JudgeCards(firstPaint_, &*out_.cards);
}

void Run::Failed(const Shown &s)
{
    if (s.captured && !out_.failedCapture) {
        out_.failedCapture = s.img;
        out_.failedJudged = s.judged;
    }
}

void Run::NotCaptured(const char *name, long since, const Shown &s, const std::string &when)
{
    if (!s.hidden.empty()) {
        // Neither the window's own pixels nor the screen show it whole,
        // raised too: nothing can be said of the platform.
        cannotTell_ = "Cannot tell: " + s.hidden + ".";
        stopped_ = true;
        Add(name, false, since, cannotTell_, true);  // neither passed nor failed
        return;
    }
    Add(name, false, since, stopped_ ? s.why : Capitalised(when) + s.why + ".");
}

bool Run::Look(Shown *s)
{
    s->img = RgbImage();  // a large window's last capture goes before the next comes
    std::optional<RgbImage> img = x_.Capture(win_.area, &s->why, &s->hidden);
    if (!img && !s->hidden.empty()) {
        // Something is over the window and its own pixels cannot be read:
        // raised, it may show whole, once a window manager has done it.
        x_.Raise(win_.client, out_.windowManager);
        x_.Wait(NowMs() + std::min(opt_.timeoutMs, 1000L), [&] {
            s->hidden.clear();
            img = x_.Capture(win_.area, &s->why, &s->hidden);
            return img || s->hidden.empty();
        }, &cmd_);
    }
    if (!img) {
        s->captured = false;
        return false;
    }
    s->captured = true;
    s->hidden.clear();
    if (framed_) {
        Rect r = {frameLeft_, frameTop_, img->width - frameLeft_ - frameRight_, img->height - frameTop_ - frameBottom_};
        if (r.width <= 0 || r.height <= 0) {
            s->captured = false;
            s->why = "the window is smaller than the frame the platform draws in it";
            return false;
        }
        s->img = Cut(*img, r);
    } else {
        s->img = std::move(*img);
    }
    s->judged = JudgeClient(s->img, haveBackground_ ? &background_ : nullptr, true);
    // Until the first paint was judged, a client area that is not right at
    // 0,0 may sit inside a frame the platform draws in the same window.
    Rect r;
    if (!haveBackground_ && !framed_ && !s->judged.Exact() && LocateClientArea(s->img, &r)) {
        RgbImage inner = Cut(s->img, r);
        Judged j = JudgeClient(inner, nullptr, true);
        if (j.Exact()) {
            framed_ = true;
            frameLeft_ = r.x;
            frameTop_ = r.y;
            frameRight_ = s->img.width - r.x - r.width;
            frameBottom_ = s->img.height - r.y - r.height;
            s->img = std::move(inner);
            s->judged = j;
        }
    }
    return true;
}

Run::Shown Run::WaitForPicture(long deadline, bool settle)
{
    Shown s;
    // A picture that is wrong but still changes may be half drawn: it is
    // judged once it has been still for `quietMs`. One that shows nothing
    // before the first paint is waited for to the deadline; after it, the
    // program had its picture and shows none.
    long quietMs = std::min(2000L, opt_.timeoutMs / 2);
    x_.Watch(win_.area);
    long seen = -1, lastChange = NowMs(), exactSince = -1, lastLook = -1;
    bool done = false, gone = false;
    auto look = [&] {
        if (x_.Destroyed(win_.area) || x_.Destroyed(win_.client)) {
            gone = done = true;
            return true;
        }
        // Without DAMAGE nothing tells of new pixels: look every poll.
        if (x_.hasDamage() ? x_.damage() == seen : NowMs() < lastLook + 25)
            return false;
        lastLook = NowMs();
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
        if (!Look(&s)) {
            done = !s.hidden.empty();
            return true;
        }
        if (exactSince >= 0 && !s.judged.Exact()) {
            // Drawn exactly, then spoilt with nothing done to it.
            s.changedAfterMs = NowMs() - exactSince;
            changed_ = true;
            done = true;
        } else if (s.judged.Exact()) {
            if (exactSince < 0)
                exactSince = NowMs();
            done = !settle;
        } else {
            done = s.judged.clean;
        }
        return true;
    };
    while (!done) {
        long until = deadline;
        if (exactSince >= 0)
            until = exactSince + kSettleMs;
        else if (s.captured && (!s.judged.blank || haveBackground_))
            until = std::min(deadline, lastChange + quietMs);
        Wake w = x_.Wait(until, look, &cmd_);
        if (done || w == Wake::ChildEnded || w == Wake::Lost)
            break;
        if (w == Wake::Timeout && NowMs() >= until)
            break;  // settled, still wrong for the quiet period, or out of time
    }
    if (gone || cmd_.Ended()) {
        s.captured = false;
        s.why = EndedEarly();
    }
    lastExact_ = s.captured && s.judged.Exact();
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
    std::string changed = s.changedAfterMs < 0 ? " " + when + " has "
                                               : " " + when + " was drawn exactly, then changed on its own " +
                                                     std::to_string(s.changedAfterMs) + " ms later, and has ";
    return said + "The client area (" + Size(s.img.width, s.img.height) + ")" + changed + std::to_string(j.wrong) +
           " wrong pixel" + (j.wrong == 1 ? "" : "s") + ", the first at (" + std::to_string(j.firstX) + ", " +
           std::to_string(j.firstY) + "): " + verdict::ColourHex(j.got) + " where " + verdict::ColourHex(j.want) +
           " belongs.";
}

}  // namespace zantbug::check
