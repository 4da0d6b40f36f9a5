// find.cpp - where the two cards are in a screenshot.
//
// Finding works on brightness alone and compares the card's pattern of ink
// and face by normalised cross-correlation, whose magnitude does not
// depend on the two colours or on which is the darker: green on red, black
// on white and red on green all fit. It runs in three steps:
//   1. coarse: the screenshot shrunk up to 11 times (OpenCV's area
//      resampling), the card's top 58 rows (what a window cut to 60 rows
//      still shows) matched at scales 0.75 to 4.4 (OpenCV's
//      matchTemplate), a place scoring the sum of the fits of a card there
//      and of one 100 card pixels to its right;
//   2. middle: around the best few places, full detail (shrunk so that the
//      card is about 36 pixels wide), scales 4% apart;
//   3. fine: each card's position to a twentieth of a pixel, by climbing
//      the fit of a bilinear model of both cards' top rows, a scale close
//      to a display's quarter steps taken to be one.
#include "verdict/find.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "card/card_picture.h"

namespace zantbug::verdict {
namespace {

// 1 / 1.15^2: the coarse scales, 15% apart, then fall on 100% exactly.
constexpr double kMinScale = 1 / (1.15 * 1.15);
constexpr double kMaxScale = 4.4;

// The card as a brightness pattern, 1 for ink and 0 for face.
const cv::Mat &Pattern()
{
    static const cv::Mat pattern = [] {
        const MonoPicture &card = CardPicture();
        cv::Mat m(card.height, card.width, CV_32F);
        for (int y = 0; y < card.height; y++)
            for (int x = 0; x < card.width; x++)
                m.at<float>(y, x) = card.Black(x, y) ? 1.0f : 0.0f;
        return m;
    }();
    return pattern;
}

cv::Mat Brightness(const cv::Mat &rgb)
{
    cv::Mat grey, out;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    grey.convertTo(out, CV_32F);
    return out;
}

// An image with its sums and sums of squares (cv::integral), for
// correlating it with several templates.
struct Searched {
    cv::Mat grey, sum, sqsum;
    explicit Searched(cv::Mat g) : grey(std::move(g)) { cv::integral(grey, sum, sqsum, CV_64F, CV_64F); }
};

// Normalised cross-correlation of `templ` at every place in `img` (both
// CV_32F); 0 where the image is flat, where the correlation means nothing.
cv::Mat Correlate(const Searched &img, const cv::Mat &templ)
{
    cv::Mat t0 = templ - cv::mean(templ)[0];
    double tnorm = cv::norm(t0);
    cv::Mat out;
    cv::matchTemplate(img.grey, t0, out, cv::TM_CCORR);
    const cv::Mat &sum = img.sum, &sqsum = img.sqsum;
    const int w = templ.cols, h = templ.rows;
    const double n = double(w) * h;
    for (int y = 0; y < out.rows; y++) {
        const double *s0 = sum.ptr<double>(y), *s1 = sum.ptr<double>(y + h);
        const double *q0 = sqsum.ptr<double>(y), *q1 = sqsum.ptr<double>(y + h);
        float *o = out.ptr<float>(y);
        for (int x = 0; x < out.cols; x++) {
            double s = s1[x + w] - s0[x + w] - s1[x] + s0[x];
            double q = q1[x + w] - q0[x + w] - q1[x] + q0[x];
            double var = q - s * s / n;
            o[x] = var < n * 9.0 || tnorm == 0 ? 0.0f : float(std::abs(o[x]) / (tnorm * std::sqrt(var)));
        }
    }
    return out;
}

// The card's top kSearchRows drawn w x h.
cv::Mat PatternSized(int w, int h)
{
    static const cv::Mat top = Pattern().rowRange(0, kSearchRows).clone();
    cv::Mat t;
    cv::resize(top, t, cv::Size(w, h), 0, 0, w < top.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    return t;
}

// The fit of a card at x and of one dx to its right, for every x of `fit`.
// `fit` rows are the places' y.
void BestPairs(const cv::Mat &fit, int dx, int keep, double cellW, double cellH,
               const std::function<void(int, int, double)> &take)
{
    cv::Mat pair = fit.clone();
    for (int y = 0; y < fit.rows; y++) {
        const float *f = fit.ptr<float>(y);
        float *p = pair.ptr<float>(y);
        for (int x = 0; x + dx < fit.cols; x++)
            p[x] = f[x] + f[x + dx];
    }
    for (int i = 0; i < keep; i++) {
        double best;
        cv::Point at;
        cv::minMaxLoc(pair, nullptr, &best, nullptr, &at);
        if (best <= 0)
            break;
        take(at.x, at.y, best);
        cv::rectangle(pair, cv::Rect(int(at.x - cellW / 2), int(at.y - cellH / 2), int(cellW) + 1, int(cellH) + 1),
                      cv::Scalar(0), cv::FILLED);
    }
}

// The screenshot's brightness shrunk to w x h in one pass over its rows,
// each image pixel added to the one shrunk pixel its centre falls in: no
// full-size copy of a screenshot that may have 33 million pixels.
cv::Mat ShrunkBrightness(const cv::Mat &rgb, int w, int h)
{
    std::vector<int> column(size_t(rgb.cols));
    for (int x = 0; x < rgb.cols; x++)
        column[size_t(x)] = std::min(int((x + 0.5) * w / rgb.cols), w - 1);
    std::vector<double> sum(size_t(w) * h, 0.0);
    std::vector<int> count(size_t(w) * h, 0);
    for (int y = 0; y < rgb.rows; y++) {
        int row = std::min(int((y + 0.5) * h / rgb.rows), h - 1);
        const uint8_t *p = rgb.ptr<uint8_t>(y);
        double *s = &sum[size_t(row) * w];
        int *n = &count[size_t(row) * w];
        for (int x = 0; x < rgb.cols; x++, p += 3) {
            int c = column[size_t(x)];
            s[c] += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            n[c]++;
        }
    }
    cv::Mat out(h, w, CV_32F);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            size_t i = size_t(y) * w + x;
            out.at<float>(y, x) = count[i] ? float(sum[i] / count[i]) : 0.0f;
        }
    return out;
}

// Step 1: the best few places in the shrunk screenshot. Each scale is
// searched at the shrinking that makes the card 16 to 22 pixels wide, the
// least detail in which the pips still stand apart; a small screenshot is
// shrunk less, to no fewer than about 60,000 pixels, which costs little,
// but never so little that the card is wider than 40 pixels.
std::vector<Place> CoarsePlaces(const cv::Mat &rgb)
{
    const double shrinks[] = {4, 6, 8, 11};
    const double most = std::max(1.0, std::sqrt(double(rgb.cols) * rgb.rows / 60000));
    std::vector<Place> places;
    cv::Mat grey;  // of the current shrinking
    double fx = 1, fy = 1;
    double s = kMinScale;
    for (size_t level = 0; level < std::size(shrinks); level++) {
        double to = level + 1 < std::size(shrinks) ? shrinks[level + 1] * 16 / kCardWidth : kMaxScale * 1.001;
        double shrink = std::min(shrinks[level], std::max(most, kCardWidth * to / 40));
        if (s >= to)
            continue;
        int sw = int(std::lround(rgb.cols / shrink)), sh = int(std::lround(rgb.rows / shrink));
        if (sw < 8 || sh < 8)
            break;
        if (grey.empty()) {
            grey = ShrunkBrightness(rgb, sw, sh);
        } else {
            cv::resize(grey, grey, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
        }
        fx = double(rgb.cols) / sw;
        fy = double(rgb.rows) / sh;
        // Room beyond the right and bottom edges, so that a card cut off
        // there still has somewhere to fit.
        int padW = int(std::ceil(kCardWidth * to * 0.4 / fx)) + 1;
        int padH = int(std::ceil(kSearchRows * to * 0.4 / fy)) + 1;
        cv::Mat padded;
        // And beyond the left and top ones: a window partly off the screen.
        cv::copyMakeBorder(grey, padded, padH, padH, padW, padW, cv::BORDER_CONSTANT, cv::mean(grey));
        Searched searched(padded);
        for (; s < to; s *= 1.15) {
            // A card in view for less than 60% of its height, or 90% of its
            // width, cannot be told from other things.
            if (kCardHeight * s * 0.6 > rgb.rows || kCardWidth * s * 0.9 > rgb.cols)
                break;
            int tw = int(std::lround(kCardWidth * s / fx)), th = int(std::lround(kSearchRows * s / fy));
            cv::Mat fit = Correlate(searched, PatternSized(tw, th));
            int dx = int(std::lround(kRightCardX * s / fx));
            BestPairs(fit, dx, 3, tw, th, [&](int x, int y, double score) {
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
        if (distinct.size() == 4 || p.score < places[0].score * 0.75)
            break;
    }
    return distinct;
}

// The screenshot's brightness around a place, as floats, with the flat
// mean beyond the image's edges.
struct Window {
    cv::Mat grey;
    int x0 = 0, y0 = 0;  // image position of grey(0, 0)
    int width = 0, height = 0;  // of the whole image
};

Window Around(const cv::Mat &rgb, double x, double y, double s, double margin)
{
    Window w;
    w.width = rgb.cols;
    w.height = rgb.rows;
    w.x0 = int(std::floor(x - margin));
    w.y0 = int(std::floor(y - margin));
    int x1 = int(std::ceil(x + (kRightCardX + kCardWidth) * s + margin));
    int y1 = int(std::ceil(y + kCardHeight * s + margin));
    cv::Rect want(w.x0, w.y0, x1 - w.x0, y1 - w.y0);
    cv::Rect have = want & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (have.empty()) {
        w.grey = cv::Mat(want.size(), CV_32F, cv::Scalar(128));
        return w;
    }
    cv::Mat part = Brightness(rgb(have));
    cv::copyMakeBorder(part, w.grey, have.y - want.y, want.br().y - have.br().y, have.x - want.x,
                       want.br().x - have.br().x, cv::BORDER_CONSTANT, cv::mean(part));
    return w;
}

// Step 2: scales 4% apart, up to 12% either side of a coarse place, at a
// detail where the card is about 36 pixels wide.
Place MiddlePlace(const cv::Mat &rgb, const Place &coarse)
{
    double margin = 14 * coarse.s;
    Window win = Around(rgb, coarse.x, coarse.y, coarse.s * 1.13, margin);
    double shrink = std::max(1.0, coarse.s * kCardWidth / 36);
    cv::Mat grey = win.grey;
    if (shrink > 1)
        cv::resize(win.grey, grey, cv::Size(), 1 / shrink, 1 / shrink, cv::INTER_AREA);
    Searched searched(grey);
    Place best = coarse;
    best.score = -1;
    for (int k = -3; k <= 3; k++) {
        double s = coarse.s * (1 + 0.04 * k);
        int tw = int(std::lround(kCardWidth * s / shrink)), th = int(std::lround(kSearchRows * s / shrink));
        if (tw > grey.cols || th > grey.rows || tw < 8)
            continue;
        cv::Mat fit = Correlate(searched, PatternSized(tw, th));
        int dx = int(std::lround(kRightCardX * s / shrink));
        BestPairs(fit, dx, 1, tw, th, [&](int x, int y, double score) {
            if (score > best.score)
                best = {win.x0 + x * shrink, win.y0 + y * shrink, s, score};
        });
    }
    return best;
}

// Step 3: the bilinear model of both cards against the image.
class FineFit {
public:
    FineFit(const cv::Mat &rgb, const Place &p) : win_(Around(rgb, p.x, p.y, p.s * 1.05, 4 * p.s + 4)) {}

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

private:
    double CardFit(double x, double y, double s, int cols) const
    {
        const cv::Mat &pat = Pattern();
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
        std::vector<int> ui, vi;
        std::vector<float> uf, vf;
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
        int gx0 = std::max(px0 - win_.x0, 0), gx1 = std::min(px1 - win_.x0, win_.grey.cols - 1);
        double st = 0, stt = 0, si = 0, sii = 0, sti = 0;
        double n = 0;
        for (size_t r = 0; r < vi.size(); r++) {
            int gy = py0 + int(r) - win_.y0;
            if (gy < 0 || gy >= win_.grey.rows)
                continue;
            const float *row = win_.grey.ptr<float>(gy);
            const float *a = pat.ptr<float>(vi[r]), *b = pat.ptr<float>(vi[r] + 1);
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
Place SearchCards(const cv::Mat &rgb)
{
    Place middle;
    middle.score = -1;
    for (const Place &coarse : CoarsePlaces(rgb)) {
        Place m = MiddlePlace(rgb, coarse);
        if (m.score > middle.score)
            middle = m;
    }
    return middle;
}

// The climb moves one of five things at a time: either card across or
// down, or the scale. The scale is the cards' own size, not the distance
// between them, so that a card drawn a pixel off shows as an offset rather
// than as a scale that puts both nearly right.
// With `keepScale` the scale stays.
Place FinePlace(const cv::Mat &rgb, const Place &start, std::array<double, 2> *fits,
                const std::array<int, 3> &limit, double step, bool keepScale)
{
    FineFit model(rgb, start);
    model.Limit(limit);
    // left x, left y, right x, right y, scale
    double p[5] = {start.x, start.y, start.rightKnown ? start.rx : start.x + kRightCardX * start.s,
                   start.rightKnown ? start.ry : start.y, start.s};
    auto score = [&](const double *q) {
        std::array<double, 2> f = model.Fits(q[0], q[1], q[2], q[3], q[4]);
        return f[0] + f[1];
    };
    if (step == 0)
        step = std::max(1.0, start.s / 2);
    double best = score(p);
    for (int round = 0; round < 80 && step > 0.05; round++) {
        bool moved = false;
        for (int i = 0; i < 5 && !moved; i++)
            for (double dir : {1.0, -1.0}) {
                if (keepScale && i == 4)
                    continue;
                double q[5] = {p[0], p[1], p[2], p[3], p[4]};
                // A step of the scale moves the card's far corner by `step`.
                q[i] += dir * (i == 4 ? step / kCardWidth : step);
                double sc = score(q);
                if (sc > best + 1e-9) {
                    best = sc;
                    std::copy(q, q + 5, p);
                    moved = true;
                    break;
                }
            }
        if (!moved)
            step /= 2;
    }
    *fits = model.Fits(p[0], p[1], p[2], p[3], p[4]);
    Place out{p[0], p[1], p[4], best};
    out.rx = p[2];
    out.ry = p[3];
    out.rightKnown = true;
    return out;
}

// Displays scale by quarters (125%, 150%, ...): a scale within 1.5% of one
// is taken to be it when the cards fit it about as well, or the better
// fitting card fits it better. Without this a window that shows little of
// one card could leave that card a pixel off.
void SnapToQuarter(const cv::Mat &rgb, Place *best, std::array<double, 2> *fits, const std::array<int, 3> &limit)
{
    double quarter = std::round(best->s * 4) / 4;
    if (quarter == best->s || std::abs(quarter - best->s) > best->s * 0.015)
        return;
    std::array<double, 2> snappedFits{};
    Place start = *best;
    start.s = quarter;
    Place snapped = FinePlace(rgb, start, &snappedFits, limit, 0.5, true);
    // The card that fits better says more: a card mostly hidden by a small
    // window fits poorly at any scale.
    int strong = (*fits)[0] >= (*fits)[1] ? 0 : 1;
    if (snapped.score >= best->score - 0.02 || snappedFits[strong] >= (*fits)[strong]) {
        *best = snapped;
        *fits = snappedFits;
    }
}

}  // namespace zantbug::verdict
