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
#include "verdict/parallel.h"

namespace zantbug::verdict {
namespace {

// 1 / 1.15^2: the coarse scales, 15% apart, then fall on 100% exactly.
constexpr double kMinScale = 1 / (1.15 * 1.15);
constexpr double kMaxScale = 4.4;
// The card's width in the middle step.
constexpr double kMiddleCard = 36;
// Below this variance of brightness a part of an image is flat: nothing
// fits there.
constexpr double kFlat = 9;

// A brightness picture, row by row.
struct Grey {
    int w = 0, h = 0;
    std::vector<float> v;
    Grey() = default;
    Grey(int w_, int h_, float fill = 0) : w(w_), h(h_), v(size_t(w_) * size_t(h_), fill) {}
    float *Row(int y) { return v.data() + size_t(y) * size_t(w); }
    const float *Row(int y) const { return v.data() + size_t(y) * size_t(w); }
    float &At(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
    float At(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)]; }
    double Mean() const
    {
        double sum = 0;
        for (float f : v)
            sum += f;
        return v.empty() ? 0 : sum / double(v.size());
    }
};

// The weights of area resampling along one axis, `from` pixels to `to`:
// each new pixel the mean of the old ones it covers, in part or whole.
struct AreaTaps {
    int width = 0;           // taps per new pixel
    std::vector<int> first;  // old index of each new pixel's first tap
    std::vector<float> w;    // to x width
};

AreaTaps Area(int from, int to)
{
    AreaTaps t;
    double f = double(from) / to;
    t.width = int(std::ceil(f)) + 1;
    t.first.resize(size_t(to));
    t.w.assign(size_t(to) * size_t(t.width), 0.0f);
    for (int i = 0; i < to; i++) {
        double a = i * f, b = std::min((i + 1) * f, double(from));
        int j0 = std::min(int(std::floor(a)), from - 1);
        t.first[size_t(i)] = j0;
        for (int m = 0; m < t.width && j0 + m < from; m++) {
            double covered = std::min(b, j0 + m + 1.0) - std::max(a, double(j0 + m));
            t.w[size_t(i) * size_t(t.width) + size_t(m)] = float(std::max(covered, 0.0) / (b - a));
        }
    }
    return t;
}

Grey Resize(const Grey &src, int w, int h)
{
    AreaTaps across = Area(src.w, w), down = Area(src.h, h);
    Grey mid(w, src.h);
    ForEachBand(src.h, 64, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            const float *in = src.Row(y);
            float *out = mid.Row(y);
            for (int i = 0; i < w; i++) {
                const float *wt = &across.w[size_t(i) * size_t(across.width)];
                const float *p = in + across.first[size_t(i)];
                float sum = 0;
                for (int m = 0; m < across.width && across.first[size_t(i)] + m < src.w; m++)
                    sum += wt[m] * p[m];
                out[i] = sum;
            }
        }
    });
    Grey out(w, h);
    ForEachBand(h, 32, [&](int k0, int k1) {
        for (int k = k0; k < k1; k++) {
            float *o = out.Row(k);
            for (int m = 0; m < down.width && down.first[size_t(k)] + m < src.h; m++) {
                float wt = down.w[size_t(k) * size_t(down.width) + size_t(m)];
                if (wt == 0)
                    continue;
                const float *in = mid.Row(down.first[size_t(k)] + m);
                for (int i = 0; i < w; i++)
                    o[i] += wt * in[i];
            }
        }
    });
    return out;
}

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

// `g` with `padW` columns and `padH` rows of `fill` around it.
Grey Padded(const Grey &g, int padW, int padH, float fill)
{
    Grey out(g.w + 2 * padW, g.h + 2 * padH, fill);
    for (int y = 0; y < g.h; y++)
        std::copy(g.Row(y), g.Row(y) + g.w, out.Row(y + padH) + padW);
    return out;
}

// Normalised cross-correlation of `templ` at every place in `img` where it
// lies whole, or only in its first `rows` rows and, across, in `spans`
// (column ranges [first, end)); 0 where the image is flat, where the
// correlation means nothing, and no work is spent there.
using Spans = std::vector<std::pair<int, int>>;

Grey Correlate(const Grey &img, const Grey &templ, int rows = 1 << 30, const Spans &spans = {})
{
    const int tw = templ.w, th = templ.h;
    const int ow = img.w - tw + 1, oh = std::min(img.h - th + 1, rows);
    if (ow <= 0 || oh <= 0)
        return Grey(std::max(ow, 0), std::max(img.h - th + 1, 0));
    Grey out(ow, img.h - th + 1);
    // Sum(t - mean) * i is sum(t * i) less mean * sum(i): only the taps
    // where the pattern is not 0 (its face, mostly) need the image.
    const double mean = templ.Mean();
    double tnorm = 0;
    for (float t : templ.v)
        tnorm += (t - mean) * (t - mean);
    tnorm = std::sqrt(tnorm);
    if (tnorm == 0)
        return out;
    struct Tap {
        int dx, dy;
        float w;
    };
    std::vector<Tap> taps;
    for (int y = 0; y < th; y++)
        for (int x = 0; x < tw; x++)
            if (templ.At(x, y) != 0)
                taps.push_back({x, y, templ.At(x, y)});
    const double n = double(tw) * th;
    const Spans all = spans.empty() ? Spans{{0, ow}} : spans;
    // Bands of rows on threads of their own, each with its running sums.
    ForEachBand(oh, 16, [&](int y0, int y1) {
        // Each column's sum and sum of squares over the rows under the
        // pattern.
        std::vector<double> cs(size_t(img.w), 0.0), cq(size_t(img.w), 0.0);
        for (int y = y0; y < y0 + th; y++) {
            const float *r = img.Row(y);
            for (int x = 0; x < img.w; x++) {
                cs[size_t(x)] += r[x];
                cq[size_t(x)] += double(r[x]) * r[x];
            }
        }
        std::vector<float> denom(static_cast<size_t>(ow), 0.0f), acc(static_cast<size_t>(ow));
        std::vector<double> sums(static_cast<size_t>(ow));
        for (int y = y0; y < y1; y++) {
            if (y > y0) {
                const float *gone = img.Row(y - 1), *come = img.Row(y + th - 1);
                for (int x = 0; x < img.w; x++) {
                    cs[size_t(x)] += double(come[x]) - gone[x];
                    cq[size_t(x)] += double(come[x]) * come[x] - double(gone[x]) * gone[x];
                }
            }
            double s = 0, q = 0;
            for (int x = 0; x < tw; x++) {
                s += cs[size_t(x)];
                q += cq[size_t(x)];
            }
            for (int x = 0; x < ow; x++) {
                double var = q - s * s / n;
                sums[size_t(x)] = s;
                denom[size_t(x)] = var < n * kFlat ? 0.0f : float(tnorm * std::sqrt(var));
                if (x + 1 < ow) {
                    s += cs[size_t(x + tw)] - cs[size_t(x)];
                    q += cq[size_t(x + tw)] - cq[size_t(x)];
                }
            }
            float *o = out.Row(y);
            for (auto [from, to] : all) {
                from = std::max(from, 0);
                to = std::min(to, ow);
                // Runs of places that are not flat, short gaps taken in.
                for (int x = from; x < to;) {
                    if (denom[size_t(x)] == 0) {
                        x++;
                        continue;
                    }
                    int a = x, b = x + 1;
                    for (int gap = 0; b < to && gap < 8; b++)
                        gap = denom[size_t(b)] == 0 ? gap + 1 : 0;
                    while (denom[size_t(b - 1)] == 0)
                        b--;
                    // Sixteen places at a time, their sums held in
                    // registers over all the taps.
                    float *ac = acc.data();
                    int i = a;
                    for (; i + 16 <= b; i += 16) {
                        float r[16] = {};
                        for (const Tap &t : taps) {
                            const float *p = img.Row(y + t.dy) + t.dx + i;
                            const float wt = t.w;
                            for (int j = 0; j < 16; j++)
                                r[j] += wt * p[j];
                        }
                        std::copy(r, r + 16, ac + i);
                    }
                    if (i < b) {
                        std::fill(ac + i, ac + b, 0.0f);
                        for (const Tap &t : taps) {
                            const float *p = img.Row(y + t.dy) + t.dx;
                            const float wt = t.w;
                            for (int k = i; k < b; k++)
                                ac[k] += wt * p[k];
                        }
                    }
                    for (int k = a; k < b; k++)
                        o[k] = denom[size_t(k)] == 0
                                   ? 0.0f
                                   : float(std::abs(ac[k] - mean * sums[size_t(k)]) / denom[size_t(k)]);
                    x = b;
                }
            }
        }
    });
    return out;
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

// The screenshot's brightness shrunk to w x h in one pass over its rows,
// each image pixel added to the one shrunk pixel its centre falls in: no
// full-size copy of a screenshot that may have 33 million pixels.
Grey ShrunkBrightness(const RgbImage &img, int w, int h)
{
    // The image columns of each shrunk column.
    std::vector<int> start(size_t(w) + 1, img.width);
    for (int x = img.width - 1; x >= 0; x--)
        start[size_t(std::min(int((x + 0.5) * w / img.width), w - 1))] = x;
    for (int c = w - 1; c >= 0; c--)
        start[size_t(c)] = std::min(start[size_t(c)], start[size_t(c) + 1]);
    // And the image rows of each shrunk row.
    std::vector<int> first(size_t(h) + 1, img.height);
    for (int y = img.height - 1; y >= 0; y--)
        first[size_t(std::min(int((y + 0.5) * h / img.height), h - 1))] = y;
    for (int r = h - 1; r >= 0; r--)
        first[size_t(r)] = std::min(first[size_t(r)], first[size_t(r) + 1]);
    Grey out(w, h);
    // Each image column's brightness summed over the rows of one shrunk
    // row, then the columns of each shrunk column; bands of shrunk rows on
    // threads of their own.
    ForEachBand(h, 8, [&](int r0, int r1) {
        std::vector<uint32_t> column(size_t(img.width));
        for (int row = r0; row < r1; row++) {
            std::fill(column.begin(), column.end(), 0u);
            for (int y = first[size_t(row)]; y < first[size_t(row) + 1]; y++) {
                const uint8_t *p = img.At(0, y);
                uint32_t *c = column.data();
                for (int x = 0; x < img.width; x++)
                    c[x] += 77u * p[3 * x] + 150u * p[3 * x + 1] + 29u * p[3 * x + 2];
            }
            int rows = first[size_t(row) + 1] - first[size_t(row)];
            float *o = out.Row(row);
            for (int c = 0; c < w; c++) {
                uint64_t sum = 0;
                for (int x = start[size_t(c)]; x < start[size_t(c) + 1]; x++)
                    sum += column[size_t(x)];
                double n = double(rows) * (start[size_t(c) + 1] - start[size_t(c)]);
                o[c] = n > 0 ? float(double(sum) / (256 * n)) : 0.0f;
            }
        }
    });
    return out;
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
