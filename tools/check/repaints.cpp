// repaints.cpp - the checks that judge the client area's pictures: its
// first paint, after each resize, and after it was covered and uncovered
// (with what the program holds kept from growing).
#include <algorithm>
#include <map>
#include <vector>

#include "card/card_picture.h"
#include "check/run.h"
#include "cli/command_line.h"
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
    Shown s = WaitForPicture(Deadline(), true);
    if (!s.captured) {
        NotCaptured("first-paint", start, s, "the client area cannot be captured: ");
        return;
    }
    out_.cards = s.judged;
    if (!s.judged.cardsJudged)
        // Its cards are judged for the report (JudgeFirstPaint), on the
        // part of an exact capture around them: off the cards it is all
        // the window colour, however large the window.
        firstPaint_ = Cut(s.img, {0, 0, std::min(s.img.width, 2 * kMinWidth), std::min(s.img.height, 2 * kMinHeight)});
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
    // Windows keeps a window within its largest tracking size, the screen
    // and its frame, so no client area is larger than the screen: a size
    // past it is not asked of the window. (The tool's own Xvfb is made as
    // large as the largest size asked.)
    int sw = 0, sh = 0;
    if (x_.Size(x_.root(), &sw, &sh) && (w > sw || h > sh)) {
        Skip(name, start,
             "Asked for a client area of " + Size(w, h) + ", larger than the " + Size(sw, sh) +
                 " screen: Windows keeps a window within the screen and its frame, so no window is that large "
                 "here: skipped.");
        return;
    }
    // The client area is w x h; where it is a child window, the top-level
    // keeps the difference, and a frame the platform draws in the window
    // keeps its own.
    int cw = 0, ch = 0, tw = 0, th = 0;
    int fw = frameLeft_ + frameRight_, fh = frameTop_ + frameBottom_;
    x_.Size(win_.area, &cw, &ch);
    x_.Size(win_.client, &tw, &th);
    int topW = w + fw + (tw - cw), topH = h + fh + (th - ch);
    x_.Resize(win_.client, topW, topH);
    long deadline = Deadline();
    auto client = [&] {
        bool ok = x_.Size(win_.area, &cw, &ch);
        cw -= fw;
        ch -= fh;
        return ok;
    };
    Wake wake = WaitForResize(deadline, [&] { return !client() || (cw == w && ch == h); });
    if (wake == Wake::ChildEnded || !client()) {
        Add(name, false, start, EndedEarly());
        return;
    }
    if ((cw != w || ch != h) && ResizeRefused(name, start, w, h, topW, topH, cw, ch))
        return;
    if (cw != w || ch != h) {
        Add(name, false, start,
            "Asked for a client area of " + Size(w, h) + ", the window stayed at " + Size(cw, ch) + " for " +
                Seconds(opt_.timeoutMs) + ".");
        return;
    }
    Shown s = WaitForPicture(deadline, true);
    if (!s.captured) {
        NotCaptured(name, start, s, "after the resize to " + Size(w, h) + ", ");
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

// Spoil a part of the client area and have the program repaint it: by
// covering and uncovering it, where the server then exposes it, else (its
// pixels are kept, as under a compositor) by asking for the exposure with
// XClearArea. False when the program ended or its window went meanwhile;
// `byServer` tells which way it was exposed.
bool Run::Uncover(const Rect &r, bool whole, bool *byServer)
{
    int x = frameLeft_ + r.x, y = frameTop_ + r.y, rootX, rootY;
    if (!x_.RootPosition(win_.area, &rootX, &rootY))
        return false;
    // A colour of none of the picture's, left where a repaint is missing
    // when the window has no background of its own for the server to clear to.
    uint32_t spoil = background_ == 0xFF00FF ? 0x0000FF : 0xFF00FF;
    x_.Spoil(win_.area, x, y, r.width, r.height, spoil);
    x_.WatchExposures(win_.area);
    *byServer = false;
    if (!x_.Kept(win_.area)) {
        int pad = whole ? 4 : 0;
        ::Window cover = x_.Cover(rootX + x - pad, rootY + y - pad, r.width + 2 * pad, r.height + 2 * pad);
        Wake wake = x_.Wait(Deadline(), [&] { return x_.Exposed(cover); }, &cmd_);
        x_.Destroy(cover);
        if (wake == Wake::ChildEnded)
            return false;
        x_.Drain();
        *byServer = x_.Exposed(win_.area);
    }
    if (!*byServer)
        x_.AskExposure(win_.area, x, y, r.width, r.height);
    return true;
}

// The parts uncovered after the whole: each repaint of a part judged on
// the whole client area, exactly.
bool Run::UncoverParts(long start, int *byServer, int *parts)
{
    int w = 0, h = 0;
    if (!x_.Size(win_.area, &w, &h))
        return true;
    w -= frameLeft_ + frameRight_;
    h -= frameTop_ + frameBottom_;
    struct Part {
        const char *name;
        Rect r;
    };
    int strip = kRightCardX + kCardWidth / 2, cornerX = kRightCardX + 2 * kCardWidth / 3, cornerY = kCardHeight / 2;
    const Part all[] = {
        {"a strip at the right, across the right card", {strip, 0, w - strip, h}},
        {"the bottom right corner", {cornerX, cornerY, w - cornerX, h - cornerY}},
        {"a rectangle inside the right card", {kRightCardX + 12, 24, 36, 48}},
    };
    std::vector<Part> inView;  // those in view of the client area, cut to it
    for (Part p : all) {
        p.r.width = std::min(p.r.width, w - p.r.x);
        p.r.height = std::min(p.r.height, h - p.r.y);
        if (p.r.width > 0 && p.r.height > 0)
            inView.push_back(p);
    }
    for (const Part &p : inView) {
        const Rect &r = p.r;
        bool server = false;
        if (!Uncover(r, false, &server)) {
            Add("expose", false, start, EndedEarly());
            return false;
        }
        *byServer += server;
        (*parts)++;
        // The last is watched until it stands still: it is the picture the
        // window is closed on.
        Shown s = WaitForPicture(Deadline(), *parts == int(inView.size()));
        std::string what = std::string(p.name) + " (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " +
                           Size(r.width, r.height) + ")";
        if (!s.captured) {
            NotCaptured("expose", start, s, "after " + what + " was uncovered, ");
            return false;
        }
        if (!s.judged.Exact()) {
            Failed(s);
            Add("expose", false, start, PictureSentence(s, "after " + what + " was uncovered" + HowExposed(server)));
            return false;
        }
    }
    return true;
}

// The i-th of n exposures of the whole client area, judged; false, with
// the check's sentence added, when it failed or the program went.
bool Run::ExposeWhole(int i, int n, long start, int *byServer)
{
    int w, h;
    bool server = false;
    if (!x_.Size(win_.area, &w, &h) ||
        !Uncover({0, 0, w - frameLeft_ - frameRight_, h - frameTop_ - frameBottom_}, true, &server)) {
        Add("expose", false, start, EndedEarly());
        return false;
    }
    *byServer += server;
    // The last is watched until it stands still, as the first paint is.
    Shown s = WaitForPicture(Deadline(), i == n);
    if (!s.captured) {
        NotCaptured("expose", start, s, "after exposure " + std::to_string(i) + " of " + std::to_string(n) + ", ");
        return false;
    }
    if (!s.judged.Exact()) {
        Failed(s);
        const char *th = i == 1 ? "st" : i == 2 ? "nd" : i == 3 ? "rd" : "th";
        Add("expose", false, start,
            PictureSentence(s, "uncovered for the " + std::to_string(i) + th + " time of " + std::to_string(n) +
                                   HowExposed(server)));
        return false;
    }
    return true;
}

// How `rounds` repaints were asked for, `byServer` of them by the server.
std::string Run::ExposedHow(int rounds, int byServer)
{
    if (byServer == rounds)
        return " (the X server exposed it each time)";
    if (byServer == 0)
        return " (the X server keeps its pixels, so each repaint was asked for with XClearArea after the pixels "
               "there were spoilt)";
    return " (" + std::to_string(rounds - byServer) +
           " repaints asked for with XClearArea after the pixels there were spoilt, as the X server did not expose "
           "it)";
}

// How a repaint was asked for, for a sentence.
std::string Run::HowExposed(bool byServer) const
{
    return byServer ? "" : " (asked for with XClearArea, as the X server keeps the window's pixels)";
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
        *rss = cmd_.RssKiB();
    };
    if (warm == 0)
        measure(&res0, &bytes0, &rss0);
    int byServer = 0, parts = 0;
    zantbug::cli::Progress progress(opt_.progress);
    for (int i = 1; i <= n; i++) {
        progress.Show("zantbug-check: expose " + std::to_string(i) + " of " + std::to_string(n) + "...", i == n);
        if (!ExposeWhole(i, n, start, &byServer))
            return;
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
    if (!UncoverParts(start, &byServer, &parts))
        return;
    std::string times = std::to_string(n) + " time" + (n == 1 ? "" : "s") + " whole and in " +
                        std::to_string(parts) + " part" + (parts == 1 ? "" : "s") + ExposedHow(n + parts, byServer);
    if (!grew.empty()) {
        Add(name, false, start,
            "Exposed " + times + ", the window was repainted exactly each time, but over the last " +
                std::to_string(measured) + " " + grew + ": it leaks with every paint.");
        return;
    }
    std::string kept = haveRes ? "its X resources and resident memory" : "its resident memory (the X server has no XRes)";
    Add(name, true, start,
        "Exposed " + times + ", the window was repainted exactly each time, and " + kept +
            " did not grow after " + std::to_string(warm) + " to warm up (" + std::to_string(rss1) + " KiB).");
}

}  // namespace zantbug::check
