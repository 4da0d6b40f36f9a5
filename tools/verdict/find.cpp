// find.cpp - where the two cards are in a screenshot.
//
// Finding works on brightness alone and compares the card's pattern of ink
// and face by normalised cross-correlation, whose magnitude does not
// depend on the two colours or on which is the darker: green on red, black
// on white and red on green all fit. It runs in three steps:
//   1. coarse: the screenshot shrunk up to 11 times (area averaging), the
//      card's top 58 rows (what a window cut to 60 rows still shows)
//      matched at scales 0.75 to 4.4, 15% apart, a place scoring the sum
//      of the fits of a card there and of one 100 card pixels to its right;
//   2. middle: around the best few places, more detail (shrunk so that the
//      card is about 36 pixels wide), scales 4% apart; places that fit
//      about as well there are told apart by the fine fit;
//   3. fine: each card's position to a twentieth of a pixel, by climbing
//      the fit of a bilinear model of both cards' top rows, a scale close
//      to a display's quarter steps taken to be one.
// The correlations are computed directly, on bands of rows on several
// threads: the card is small at every step, only the pattern's ink needs
// the image, and the flat parts of a desktop, where nothing can fit, are
// passed over.
#include "verdict/find.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "card/card_picture.h"
#include "verdict/grey.h"
#include "verdict/parallel.h"

namespace zantbug::verdict {
namespace {

// 1 / 1.15^2: the coarse scales, 15% apart, then fall on 100% exactly.
constexpr double kMinScale = 1 / (1.15 * 1.15);
constexpr double kMaxScale = 4.4;
// The card's width in the middle step.
constexpr double kMiddleCard = 36;
// The card as a brightness pattern, 1 for ink and 0 for face.
const Grey &Pattern()
{
    static const Grey pattern = [] {
        const MonoPicture &card = CardPicture();
        Grey m(card.width, card.height);
        for (int y = 0; y < card.height; y++)
            for (int x = 0; x < card.width; x++)
                m.At(x, y) = card.Black(x, y) ? 1.0f : 0.0f;
        return m;
    }();
    return pattern;
}

// The card's top kSearchRows drawn w x h; the sizes asked for repeat.
const Grey &PatternSized(int w, int h)
{
    static const Grey top = [] {
        Grey t(kCardWidth, kSearchRows);
        std::copy(Pattern().v.begin(), Pattern().v.begin() + ptrdiff_t(t.v.size()), t.v.begin());
        return t;
    }();
    static std::map<std::pair<int, int>, Grey> sized;
    static std::mutex guard;  // the middle step's places are found at once
    std::lock_guard<std::mutex> lock(guard);
    auto [it, added] = sized.try_emplace({w, h});
    if (added)
        it->second = Resize(top, w, h);
    return it->second;
}

// The fit of a card at x and of one dx to its right, for every x of `fit`
// (a card with no room for the other beyond the image keeps its own fit);
// the best `keep` of them, each a cell apart, are taken.
template <typename Take>
void BestPairs(Grey fit, int dx, int keep, double cellW, double cellH, const Take &take)
{
    // The pairs' fits are written over the cards' own, left to right.
    Grey &pair = fit;
    std::vector<float> rowBest(size_t(fit.h), 0.0f);
    auto rowMax = [&](int y) {
        const float *p = pair.Row(y);
        float m = 0;
        for (int x = 0; x < pair.w; x++)
            m = std::max(m, p[x]);
        rowBest[size_t(y)] = m;
    };
    ForEachBand(fit.h, 32, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            float *p = pair.Row(y);
            for (int x = 0; x + dx < fit.w; x++)
                p[x] += p[x + dx];
            rowMax(y);
        }
    });
    for (int i = 0; i < keep && fit.h > 0; i++) {
        int by = int(std::max_element(rowBest.begin(), rowBest.end()) - rowBest.begin());
        float best = rowBest[size_t(by)];
        if (best <= 0)
            break;
        const float *p = pair.Row(by);
        int bx = int(std::find(p, p + pair.w, best) - p);
        take(bx, by, double(best));
        int x0 = std::max(int(bx - cellW / 2), 0), y0 = std::max(int(by - cellH / 2), 0);
        int x1 = std::min(int(bx - cellW / 2) + int(cellW) + 1, pair.w);
        int y1 = std::min(int(by - cellH / 2) + int(cellH) + 1, pair.h);
        for (int y = y0; y < y1; y++) {
            std::fill(pair.Row(y) + x0, pair.Row(y) + std::max(x1, x0), 0.0f);
            rowMax(y);
        }
    }
}

// Step 1: the best few places in the shrunk screenshot. Each scale is
// searched at the shrinking that makes the card 16 to 22 pixels wide, the
// least detail in which the pips still stand apart; a small screenshot is
// shrunk less, to no fewer than about 60,000 pixels, which costs little,
// but never so little that the card is wider than 40 pixels.
std::vector<Place> CoarsePlaces(const RgbImage &img)
{
    const double shrinks[] = {4, 6, 8, 11};
    const double most = std::max(1.0, std::sqrt(double(img.width) * img.height / 60000));
    std::vector<Place> places;
    Grey grey;  // of the current shrinking
    double s = kMinScale;
    for (size_t level = 0; level < std::size(shrinks); level++) {
        double to = level + 1 < std::size(shrinks) ? shrinks[level + 1] * 16 / kCardWidth : kMaxScale * 1.001;
        double shrink = std::min(shrinks[level], std::max(most, kCardWidth * to / 40));
        if (s >= to)
            continue;
        int sw = int(std::lround(img.width / shrink)), sh = int(std::lround(img.height / shrink));
        if (sw < 8 || sh < 8)
            break;
        grey = grey.v.empty() ? ShrunkBrightness(img, sw, sh) : Resize(grey, sw, sh);
        const double fx = double(img.width) / sw, fy = double(img.height) / sh;
        // Room beyond every edge, so that a card cut off there still has
        // somewhere to fit: a window partly off the screen.
        int padW = int(std::ceil(kCardWidth * to * 0.4 / fx)) + 1;
        int padH = int(std::ceil(kSearchRows * to * 0.4 / fy)) + 1;
        Grey padded = Padded(grey, padW, padH, float(grey.Mean()));
        for (; s < to; s *= 1.15) {
            // A card in view for less than 60% of its height, or 90% of its
            // width, cannot be told from other things.
            if (kCardHeight * s * 0.6 > img.height || kCardWidth * s * 0.9 > img.width)
                break;
            int tw = int(std::lround(kCardWidth * s / fx)), th = int(std::lround(kSearchRows * s / fy));
            Grey fit = Correlate(padded, PatternSized(tw, th));
            int dx = int(std::lround(kRightCardX * s / fx));
            BestPairs(std::move(fit), dx, 3, tw, th, [&](int x, int y, double score) {
                places.push_back({(x - padW) * fx, (y - padH) * fy, s, score});
            });
        }
    }
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) { return a.score > b.score; });
    // One place per card-sized neighbourhood.
    std::vector<Place> distinct;
    for (const Place &p : places) {
        bool near = false;
        for (const Place &q : distinct)
            near |= std::abs(p.x - q.x) < kCardWidth * q.s / 2 && std::abs(p.y - q.y) < kCardHeight * q.s / 2;
        if (!near)
            distinct.push_back(p);
        if (distinct.size() == 8 || p.score < places[0].score * 0.75)
            break;
    }
    return distinct;
}

// The screenshot's brightness around a place, with the mean of what is in
// view beyond the image's edges.
struct Window {
    Grey grey;
    int x0 = 0, y0 = 0;         // image position of grey(0, 0)
    int width = 0, height = 0;  // of the whole image
};

Window Around(const RgbImage &img, double x, double y, double s, double margin)
{
    Window w;
    w.width = img.width;
    w.height = img.height;
    w.x0 = int(std::floor(x - margin));
    w.y0 = int(std::floor(y - margin));
    int x1 = int(std::ceil(x + (kRightCardX + kCardWidth) * s + margin));
    int y1 = int(std::ceil(y + kCardHeight * s + margin));
    int hx0 = std::max(w.x0, 0), hy0 = std::max(w.y0, 0);
    int hx1 = std::min(x1, img.width), hy1 = std::min(y1, img.height);
    w.grey = Grey(x1 - w.x0, y1 - w.y0, 128);
    if (hx1 <= hx0 || hy1 <= hy0)
        return w;
    double sum = 0;
    for (int py = hy0; py < hy1; py++) {
        const uint8_t *p = img.At(hx0, py);
        float *g = w.grey.Row(py - w.y0) + (hx0 - w.x0);
        for (int px = hx0; px < hx1; px++, p += 3, g++) {
            *g = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            sum += *g;
        }
    }
    float mean = float(sum / (double(hx1 - hx0) * (hy1 - hy0)));
    for (int gy = 0; gy < w.grey.h; gy++) {
        int py = gy + w.y0;
        float *g = w.grey.Row(gy);
        for (int gx = 0; gx < w.grey.w; gx++) {
            int px = gx + w.x0;
            if (py < hy0 || py >= hy1 || px < hx0 || px >= hx1)
                g[gx] = mean;
        }
    }
    return w;
}

// Step 2: scales 4% apart, up to 12% either side of a coarse place, at a
// detail where the card is about kMiddleCard pixels wide.
Place MiddlePlace(const RgbImage &img, const Place &coarse)
{
    double margin = 14 * coarse.s;
    Window win = Around(img, coarse.x, coarse.y, coarse.s * 1.13, margin);
    double shrink = std::max(1.0, coarse.s * kCardWidth / kMiddleCard);
    Grey shrunk;
    if (shrink > 1)
        shrunk = Resize(win.grey, std::max(1, int(std::lround(win.grey.w / shrink))),
                        std::max(1, int(std::lround(win.grey.h / shrink))));
    const Grey &grey = shrink > 1 ? shrunk : win.grey;
    const double fx = double(win.grey.w) / grey.w, fy = double(win.grey.h) / grey.h;
    Place best = coarse;
    best.score = -1;
    for (int k = -3; k <= 3; k++) {
        double s = coarse.s * (1 + 0.04 * k);
        int tw = int(std::lround(kCardWidth * s / fx)), th = int(std::lround(kSearchRows * s / fy));
        if (tw > grey.w || th > grey.h || tw < 8)
            continue;
        int dx = int(std::lround(kRightCardX * s / fx));
        // The coarse place is a few pixels off at most: only the rows
        // within the margin of it, and the columns where either card of a
        // pair can be, are fitted.
        int ow = grey.w - tw + 1;
        int rows = int(std::ceil(2 * margin / fy)) + 2;
        Grey fit = Correlate(grey, PatternSized(tw, th), rows, {{0, ow - dx}, {std::max(dx, ow - dx), ow}});
        BestPairs(std::move(fit), dx, 1, tw, th, [&](int x, int y, double score) {
            if (score > best.score)
                best = {win.x0 + x * fx, win.y0 + y * fy, s, score};
        });
    }
    return best;
}

// Step 3: the bilinear model of both cards against the image.
class FineFit {
public:
    FineFit(const RgbImage &img, const Place &p, double beyond = 0)
        : win_(Around(img, p.x, p.y - beyond, p.s * 1.05, 4 * p.s + 4 + beyond))
    {
    }

    // Fit only the first `cols` columns of each card and `rows` rows: what
    // a small window shows of them.
    void Limit(const std::array<int, 3> &colsColsRows)
    {
        cols_[0] = colsColsRows[0];
        cols_[1] = colsColsRows[1];
        rows_ = colsColsRows[2];
    }

    // The fit of each card at (x, y) with scale s, each 0..1; a card less
    // than a third in view does not fit.
    std::array<double, 2> Fit(double x, double y, double s) const
    {
        std::array<double, 2> fit{};
        for (int c = 0; c < 2; c++)
            fit[c] = CardFit(x + kRightCardX * s * c, y, s, cols_[c]);
        return fit;
    }
    // The same with each card where it is.
    std::array<double, 2> Fits(double lx, double ly, double rx, double ry, double s) const
    {
        return {CardFit(lx, ly, s, cols_[0]), CardFit(rx, ry, s, cols_[1])};
    }
    // Card c's alone (0 left, 1 right).
    double Card(int c, double x, double y, double s) const { return CardFit(x, y, s, cols_[c]); }

private:
    double CardFit(double x, double y, double s, int cols) const
    {
        const Grey &pat = Pattern();
        if (cols < 2 || rows_ < 2)
            return 0;
        int px0 = std::max(int(std::ceil(x - 0.5)), 0), px1 = std::min(int(std::floor(x + cols * s - 0.5)), win_.width - 1);
        int py0 = std::max(int(std::ceil(y - 0.5)), 0), py1 = std::min(int(std::floor(y + rows_ * s - 0.5)), win_.height - 1);
        if (px1 < px0 || py1 < py0)
            return 0;
        double full = cols * s * rows_ * s;
        if ((px1 - px0 + 1.0) * (py1 - py0 + 1.0) < full / 3)
            return 0;
        // Where each column and row falls in the pattern.
        // Kept from call to call on each thread: a climb fits thousands of
        // times.
        thread_local std::vector<int> ui, vi;
        thread_local std::vector<float> uf, vf;
        ui.clear();
        vi.clear();
        uf.clear();
        vf.clear();
        for (int px = px0; px <= px1; px++) {
            double u = std::clamp((px + 0.5 - x) / s - 0.5, 0.0, kCardWidth - 1.0);
            int i = std::min(int(u), kCardWidth - 2);
            ui.push_back(i);
            uf.push_back(float(u - i));
        }
        for (int py = py0; py <= py1; py++) {
            double v = std::clamp((py + 0.5 - y) / s - 0.5, 0.0, rows_ - 1.0);
            int i = std::min(int(v), kCardHeight - 2);
            vi.push_back(i);
            vf.push_back(float(v - i));
        }
        // Every other pixel, in a checkerboard, is enough for the fit and
        // keeps lines of either direction in it.
        int gx0 = std::max(px0 - win_.x0, 0), gx1 = std::min(px1 - win_.x0, win_.grey.w - 1);
        double st = 0, stt = 0, si = 0, sii = 0, sti = 0;
        double n = 0;
        for (size_t r = 0; r < vi.size(); r++) {
            int gy = py0 + int(r) - win_.y0;
            if (gy < 0 || gy >= win_.grey.h)
                continue;
            const float *row = win_.grey.Row(gy);
            const float *a = pat.Row(vi[r]), *b = pat.Row(vi[r] + 1);
            float fy = vf[r];
            for (int gx = gx0 + ((gx0 + gy) & 1); gx <= gx1; gx += 2) {
                size_t col = size_t(gx + win_.x0 - px0);
                int i = ui[col];
                float fx = uf[col];
                float top = a[i] + (a[i + 1] - a[i]) * fx, bottom = b[i] + (b[i + 1] - b[i]) * fx;
                float t = top + (bottom - top) * fy, g = row[gx];
                st += t;
                stt += t * t;
                si += g;
                sii += g * g;
                sti += t * g;
                n++;
            }
        }
        if (n < 16)
            return 0;
        double vt = stt - st * st / n, vg = sii - si * si / n, cov = sti - st * si / n;
        if (vt <= 0 || vg < n * 9.0)
            return 0;
        return std::abs(cov) / std::sqrt(vt * vg);
    }

    Window win_;
    int cols_[2] = {kCardWidth, kCardWidth};
    int rows_ = kCardHeight;
};

}  // namespace

// Steps 1 and 2.
Place SearchCards(const RgbImage &img)
{
    std::vector<Place> middles;
    const std::vector<Place> cps = CoarsePlaces(img);
    // Each place on a thread of its own.
    middles.resize(cps.size());
    ForEachBand(int(cps.size()), 1, [&](int from, int to) {
        for (int i = from; i < to; i++)
            middles[size_t(i)] = MiddlePlace(img, cps[size_t(i)]);
    });
    if (middles.empty()) {
        Place none;
        none.score = -1;
        return none;
    }
    std::stable_sort(middles.begin(), middles.end(), [](const Place &a, const Place &b) { return a.score > b.score; });
    // Places that fit about as well at this detail (cards cut by the
    // screen's edge, say, against card-like blocks on a busy desktop) are
    // told apart by the fine fit, which sees every pixel.
    size_t close = 1;
    while (close < std::min<size_t>(middles.size(), 6) && middles[close].score > middles[0].score * 0.85)
        close++;
    size_t chosen = 0;
    if (close > 1) {
        double bestFine = -1;
        for (size_t i = 0; i < close; i++) {
            std::array<double, 2> fits{};
            FinePlace(img, middles[i], &fits);
            if (fits[0] + fits[1] > bestFine + 1e-9) {
                bestFine = fits[0] + fits[1];
                chosen = i;
            }
        }
    }
    return middles[chosen];
}

// The climb moves one of five things at a time: either card across or
// down, or the scale. The scale is the cards' own size, not the distance
// between them, so that a card drawn a pixel off shows as an offset rather
// than as a scale that puts both nearly right.
// With `keepScale` the scale stays.
Place FinePlace(const RgbImage &img, const Place &start, std::array<double, 2> *fits,
                const std::array<int, 3> &limit, double step, bool keepScale)
{
    FineFit model(img, start);
    model.Limit(limit);
    // left x, left y, right x, right y, scale
    double p[5] = {start.x, start.y, start.rightKnown ? start.rx : start.x + kRightCardX * start.s,
                   start.rightKnown ? start.ry : start.y, start.s};
    // Each card's fit where it stands; a move of one card changes only its
    // own.
    std::array<double, 2> now = model.Fits(p[0], p[1], p[2], p[3], p[4]);
    if (step == 0)
        step = std::max(1.0, start.s / 2);
    double best = now[0] + now[1];
    struct Move {
        double q[5];
        std::array<double, 2> fits;
    };
    for (int round = 0; round < 80 && step > 0.05; round++) {
        // The ten moves at once, on the pool's threads; the first of them
        // that fits better is taken.
        std::vector<Move> moves;
        for (int i = 0; i < 5; i++)
            for (double dir : {1.0, -1.0}) {
                if (keepScale && i == 4)
                    continue;
                Move m{{p[0], p[1], p[2], p[3], p[4]}, now};
                // A step of the scale moves the card's far corner by `step`.
                m.q[i] += dir * (i == 4 ? step / kCardWidth : step);
                moves.push_back(m);
            }
        ForEachBand(int(moves.size()), 1, [&](int from, int to) {
            for (int k = from; k < to; k++) {
                Move &m = moves[size_t(k)];
                bool left = m.q[0] != p[0] || m.q[1] != p[1] || m.q[4] != p[4];
                bool right = m.q[2] != p[2] || m.q[3] != p[3] || m.q[4] != p[4];
                if (left)
                    m.fits[0] = model.Card(0, m.q[0], m.q[1], m.q[4]);
                if (right)
                    m.fits[1] = model.Card(1, m.q[2], m.q[3], m.q[4]);
            }
        });
        auto better = std::find_if(moves.begin(), moves.end(),
                                   [&](const Move &m) { return m.fits[0] + m.fits[1] > best + 1e-9; });
        if (better == moves.end()) {
            step /= 2;
            continue;
        }
        best = better->fits[0] + better->fits[1];
        now = better->fits;
        std::copy(better->q, better->q + 5, p);
    }
    *fits = model.Fits(p[0], p[1], p[2], p[3], p[4]);
    Place out{p[0], p[1], p[4], best};
    out.rx = p[2];
    out.ry = p[3];
    out.rightKnown = true;
    return out;
}

std::vector<std::array<double, 2>> FitsAt(const RgbImage &img, const std::vector<Place> &places,
                                           const std::array<int, 3> &limit)
{
    std::vector<std::array<double, 2>> fits;
    if (places.empty())
        return fits;
    // One window for them all: the lowest place's, reaching up to the
    // highest.
    const Place *low = &places[0];
    double high = places[0].y;
    for (const Place &p : places) {
        if (p.y > low->y)
            low = &p;
        high = std::min(high, p.y);
    }
    FineFit model(img, *low, low->y - high);
    model.Limit(limit);
    for (const Place &p : places)
        fits.push_back(model.Fits(p.x, p.y, p.rightKnown ? p.rx : p.x + kRightCardX * p.s, p.rightKnown ? p.ry : p.y, p.s));
    return fits;
}

// Displays scale by quarters (125%, 150%, ...): a scale within 1.5% of one
// is taken to be it when the cards fit it about as well, or the better
// fitting card fits it better. Without this a window that shows little of
// one card could leave that card a pixel off.
void SnapToQuarter(const RgbImage &img, Place *best, std::array<double, 2> *fits, const std::array<int, 3> &limit)
{
    double quarter = std::round(best->s * 4) / 4;
    if (quarter == best->s || std::abs(quarter - best->s) > best->s * 0.015)
        return;
    std::array<double, 2> snappedFits{};
    Place start = *best;
    start.s = quarter;
    Place snapped = FinePlace(img, start, &snappedFits, limit, 0.5, true);
    // The card that fits better says more: a card mostly hidden by a small
    // window fits poorly at any scale.
    int strong = (*fits)[0] >= (*fits)[1] ? 0 : 1;
    if (snapped.score >= best->score - 0.02 || snappedFits[strong] >= (*fits)[strong]) {
        *best = snapped;
        *fits = snappedFits;
    }
}

}  // namespace zantbug::verdict
