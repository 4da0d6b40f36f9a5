// repaints.cpp - the checks that judge the client area's pictures: its
// first paint, after each resize, and after it was covered and uncovered
// (with what the program holds kept from growing).
#include <map>

#include "card/card_picture.h"
#include "check/run.h"
#include "verdict/report.h"

namespace zantbug::check {
namespace {

constexpr int kMinWidth = kRightCardX + kCardWidth;  // 171: both cards whole
constexpr int kMinHeight = kCardHeight;
// Resident memory may move by a few pages between two readings; a leak of
// one picture per exposure soon grows past this.
constexpr long kRssSlackKiB = 256;

}  // namespace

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

}  // namespace zantbug::check
