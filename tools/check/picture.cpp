// picture.cpp - waiting for the client area to show a picture, and what is
// said of one: a capture judged exactly, and the first paint's cards judged
// by zantbug-verdict's code for the report.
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

}  // namespace zantbug::check
