// scaling.cpp - the expected client area resampled as screenshots are.
//
// The client area is three colours per card at most (ink, face, window),
// so what a correct platform's client area looks like scaled is known once
// the filter is: each filter is a separable kernel, weights per image
// column over client columns and per image row over client rows. The
// filters are those display scaling and image tools use: nearest pixel,
// box (area averaging), triangle (bilinear), Catmull-Rom, OpenCV's and
// Photoshop's bicubic (a = -0.75), Mitchell, Lanczos 3 and 4; scaled down,
// each both widened (as image tools do) and not (as OpenCV's bilinear and
// bicubic are). The one whose resampled client area is nearest the
// screenshot's, over the cards, is the model; the geometry is refined with
// it to a thirty-second of a pixel.
//
// A card pixel then differs when the image pixels it covers have moved,
// from the model, towards another colour of the client area by at least
// half the way: the projection of their difference on the difference
// between the two colours, in brightness and colour separately weighed, as
// JPEG keeps brightness sharp and colour blurred (colour differences are
// taken over 3 x 3 pixels for that).
#include "verdict/scaling.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "card/card_picture.h"
#include "verdict/parallel.h"

namespace zantbug::verdict {
namespace {

enum class Kind { Nearest, Area, Kernel };

struct Filter {
    const char *name;
    Kind kind;
    double radius;  // of the kernel, in source pixels
    double b, c;    // of a cubic (Mitchell-Netravali), or lobes for Lanczos (b = 0, c = 0)
    bool lanczos;
    bool widen;     // scaled down, the kernel is as wide as a destination pixel
};

const Filter kFilters[] = {
    {"nearest", Kind::Nearest, 0, 0, 0, false, false},
    {"box", Kind::Area, 0, 0, 0, false, false},
    {"triangle", Kind::Kernel, 1, 0, 0, false, true},
    {"catrom", Kind::Kernel, 2, 0, 0.5, false, true},
    {"bicubic", Kind::Kernel, 2, 0, 0.75, false, true},
    {"mitchell", Kind::Kernel, 2, 1.0 / 3, 1.0 / 3, false, true},
    {"lanczos3", Kind::Kernel, 3, 0, 0, true, true},
    {"lanczos4", Kind::Kernel, 4, 0, 0, true, true},
    {"triangle-point", Kind::Kernel, 1, 0, 0, false, false},
    {"bicubic-point", Kind::Kernel, 2, 0, 0.75, false, false},
};

double Kernel(const Filter &f, double t)
{
    t = std::abs(t);
    if (t >= f.radius)
        return 0;
    if (f.lanczos) {
        if (t < 1e-9)
            return 1;
        double a = M_PI * t, r = f.radius;
        return r * std::sin(a) * std::sin(a / r) / (a * a);
    }
    if (f.radius == 1)
        return 1 - t;
    double b = f.b, c = f.c;
    if (t < 1)
        return ((12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + (6 - 2 * b)) / 6;
    return ((-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t + (8 * b + 24 * c)) / 6;
}

// The weights of one axis: for each image index of [first, first + n),
// taps on source indices [lo, lo + count).
struct Taps {
    int first = 0, n = 0, width = 0;  // `width` taps per image index
    std::vector<int> start;           // source index of each's first tap
    std::vector<float> w;             // n x width
};

// Image pixel i's centre is at source position (i + 0.5 - o) / s; source
// pixels [lo, lo + count) exist. Every `stride`th image index only.
Taps AxisTaps(const Filter &f, int first, int n, double o, double s, int lo, int count, int stride = 1)
{
    Taps t;
    t.first = first;
    t.n = n;
    double widen = f.widen && s < 1 ? 1 / s : 1;
    t.width = f.kind == Kind::Nearest ? 1 : f.kind == Kind::Area ? int(std::ceil(1 / s)) + 2
                                                                  : int(std::ceil(2 * f.radius * widen)) + 2;
    t.start.resize(size_t(n));
    t.w.assign(size_t(n) * t.width, 0.0f);
    for (int k = 0; k < n; k++) {
        int i = first + k * stride;
        double c = (i + 0.5 - o) / s;
        float *w = &t.w[size_t(k) * t.width];
        int j0;
        if (f.kind == Kind::Nearest) {
            j0 = int(std::floor(c));
            w[0] = 1;
        } else if (f.kind == Kind::Area) {
            double a = (i - o) / s, b = (i + 1 - o) / s;
            j0 = int(std::floor(a));
            for (int m = 0; m < t.width; m++) {
                double lo2 = std::max(a, double(j0 + m)), hi2 = std::min(b, double(j0 + m + 1));
                w[m] = float(std::max(0.0, hi2 - lo2));
            }
        } else {
            j0 = int(std::floor(c - f.radius * widen - 0.5)) + 1;
            for (int m = 0; m < t.width; m++)
                w[m] = float(Kernel(f, (j0 + m + 0.5 - c) / widen));
        }
        // Taps beyond the source are taken by its edge, as resamplers do.
        std::vector<float> clamped(size_t(t.width), 0.0f);
        int from = std::clamp(j0, lo, lo + count - 1);
        int to = std::clamp(j0 + t.width - 1, lo, lo + count - 1);
        int span = to - from + 1;
        if (span > t.width)
            span = t.width;
        double sum = 0;
        for (int m = 0; m < t.width; m++) {
            int j = std::clamp(j0 + m, lo, lo + count - 1);
            int slot = std::clamp(j - from, 0, t.width - 1);
            clamped[size_t(slot)] += w[m];
            sum += w[m];
        }
        for (int m = 0; m < t.width; m++)
            w[m] = sum != 0 ? float(clamped[size_t(m)] / sum) : 0.0f;
        t.start[size_t(k)] = from - lo;  // relative to the source's first pixel
        (void)span;
    }
    return t;
}

// A picture of `planes` float planes, row by row.
struct Planes {
    int w = 0, h = 0, planes = 0;
    std::vector<float> v;
    Planes() = default;
    Planes(int w_, int h_, int p) : w(w_), h(h_), planes(p), v(size_t(w_) * h_ * p, 0.0f) {}
    float *At(int x, int y) { return &v[(size_t(y) * w + x) * planes]; }
    const float *At(int x, int y) const { return &v[(size_t(y) * w + x) * planes]; }
};

// src's rows resampled across by tx: src.h rows of tx.n. Resampled then
// down (Down), it is src resampled: columns by tx, rows by ty.
Planes Across(const Planes &src, const Taps &tx)
{
    const int p = src.planes;
    Planes out(tx.n, src.h, p);
    for (int y = 0; y < src.h; y++) {
        const float *row = src.At(0, y);
        float *o = out.At(0, y);
        for (int k = 0; k < tx.n; k++) {
            const int start = tx.start[size_t(k)];
            const int taps = std::min(tx.width, src.w - start);
            const float *w = &tx.w[size_t(k) * tx.width];
            const float *in = row + size_t(start) * p;
            for (int c = 0; c < p; c++) {
                float sum = 0;
                for (int m = 0; m < taps; m++)
                    sum += w[m] * in[m * p + c];
                o[k * p + c] = sum;
            }
        }
    }
    return out;
}

// src's columns resampled down by ty: ty.n rows of src.w.
Planes Down(const Planes &src, const Taps &ty)
{
    const int p = src.planes;
    Planes out(src.w, ty.n, p);
    for (int k = 0; k < ty.n; k++) {
        float *o = out.At(0, k);
        const float *w = &ty.w[size_t(k) * ty.width];
        for (int m = 0; m < ty.width && ty.start[size_t(k)] + m < src.h; m++) {
            if (w[m] == 0)
                continue;
            const float *in = src.At(0, ty.start[size_t(k)] + m);
            for (int i = 0; i < src.w * p; i++)
                o[i] += w[m] * in[i];
        }
    }
    return out;
}

// Brightness, and the two differences of colour, of an RGB colour.
void ToYcc(const float *rgb, float *ycc)
{
    ycc[0] = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
    ycc[1] = -0.169f * rgb[0] - 0.331f * rgb[1] + 0.5f * rgb[2];
    ycc[2] = 0.5f * rgb[0] - 0.419f * rgb[1] - 0.081f * rgb[2];
}

constexpr float kBrightnessWeight = 16;

// Scaled images have their sizes rounded, each on its own, so the scale
// across and the scale down may differ by a fraction of a pixel over the
// client area.
struct Geometry {
    double sx = 1, sy = 1, ox = 0, oy = 0;
};  // squared: brightness counts four times

class Comparison {
public:
    Comparison(const RgbImage &img, const ClientModel &m) : img_(img), m_(m)
    {
        margin_ = int(std::ceil(4 / std::min(m.s, 1.0))) + 2;
        BuildPicture();
    }

    // Squared difference of brightness over the cards in view: the model
    // resampled across, then down.
    double Difference(const Filter &f, const Geometry &g) const
    {
        Region r = RegionAt(g);
        if (r.w <= 0 || r.h <= 0)
            return 1e300;
        return Sum(Down(Across(brightness_, TapsAcross(f, g, r)), TapsDown(f, g, r)), g, r);
    }
    // The same for a geometry that differs from another only in its rows,
    // from the other's model resampled across (AcrossAt), as the climb's
    // steps down do.
    double DifferenceFromAcross(const Filter &f, const Geometry &g, const Planes &across) const
    {
        Region r = RegionAt(g);
        if (r.w <= 0 || r.h <= 0)
            return 1e300;
        return Sum(Down(across, TapsDown(f, g, r)), g, r);
    }
    Planes AcrossAt(const Filter &f, const Geometry &g) const
    {
        Region r = RegionAt(g);
        return r.w > 0 && r.h > 0 ? Across(brightness_, TapsAcross(f, g, r)) : Planes();
    }

    void Count(const Filter &f, const Geometry &g, ModelComparison *out) const
    {
        const double s = g.sx, sy = g.sy, ox = g.ox, oy = g.oy;
        Region r = RegionAt(g);
        if (r.w <= 0 || r.h <= 0)
            return;
        Planes e = Down(Across(colour_, AxisTaps(f, r.x, r.w, ox, s, -margin_, colour_.w)),
                        AxisTaps(f, r.y, r.h, oy, sy, -margin_, colour_.h));
        Planes blurred = Difference(e, r);
        // Where each client column (row) reaches in the image, and how
        // strongly: the model's response to one client pixel is the product.
        Taps tx = AxisTaps(f, r.x, r.w, ox, s, -margin_, colour_.w);
        Taps ty = AxisTaps(f, r.y, r.h, oy, sy, -margin_, colour_.h);
        std::vector<std::vector<std::pair<int, float>>> reachX = Reach(tx, colour_.w), reachY = Reach(ty, colour_.h);
        for (int c = 0; c < 2; c++) {
            int cw = CardColumns(c), ch = CardRows();
            for (int v = 0; v < ch; v++)
                for (int u = 0; u < cw; u++) {
                    // A card pixel whose centre is off the image is not
                    // in view, whatever of it the edge pixels show.
                    double centreX = ox + (u + kRightCardX * c + 0.5) * s, centreY = oy + (v + 0.5) * sy;
                    if (centreX < 0 || centreY < 0 || centreX >= img_.width || centreY >= img_.height)
                        continue;
                    if (m_.cover && m_.cover->At(u + kRightCardX * c, v))
                        continue;
                    bool wrong = Wrong(c, u, v, reachX[size_t(u + kRightCardX * c + margin_)],
                                       reachY[size_t(v + margin_)], blurred);
                    if (wrong && out->mismatch[c]++ == 0) {
                        out->firstWrongX[c] = u;
                        out->firstWrongY[c] = v;
                    }
                }
        }
    }

private:
    struct Region {
        int x = 0, y = 0, w = 0, h = 0;
    };

    using Reaches = std::vector<std::pair<int, float>>;

    // The image less the model `e` over region r: brightness at full
    // detail, colour over 3 x 3 pixels.
    Planes Difference(const Planes &e, const Region &r) const
    {
        Planes diff(r.w, r.h, 3), blurred(r.w, r.h, 3);
        for (int k = 0; k < r.h; k++)
            for (int i = 0; i < r.w; i++) {
                const uint8_t *q = img_.At(r.x + i, r.y + k);
                float d[3] = {q[0] - e.At(i, k)[0], q[1] - e.At(i, k)[1], q[2] - e.At(i, k)[2]};
                ToYcc(d, diff.At(i, k));
            }
        for (int k = 0; k < r.h; k++)
            for (int i = 0; i < r.w; i++) {
                float *b = blurred.At(i, k);
                b[0] = diff.At(i, k)[0];
                float cb = 0, cr = 0;
                int n = 0;
                for (int dk = -1; dk <= 1; dk++)
                    for (int di = -1; di <= 1; di++) {
                        int ii = i + di, kk = k + dk;
                        if (ii < 0 || kk < 0 || ii >= r.w || kk >= r.h)
                            continue;
                        cb += diff.At(ii, kk)[1];
                        cr += diff.At(ii, kk)[2];
                        n++;
                    }
                b[1] = cb / float(n);
                b[2] = cr / float(n);
            }
        return blurred;
    }

    // Whether card c's pixel (u, v), which reaches the image pixels
    // `across` x `down`, differs from the model by a whole card pixel's
    // colour: nearer its other part's colour, or the window's.
    bool Wrong(int c, int u, int v, const Reaches &across, const Reaches &down, const Planes &blurred) const
    {
        double ex = 0, ey = 0;
        for (const auto &[i, w] : across)
            ex += double(w) * w;
        for (const auto &[k, w] : down)
            ey += double(w) * w;
        double energy = ex * ey;
        if (energy < 1e-6)
            return false;
        // The difference, weighed by the response.
        double d[3] = {0, 0, 0};
        for (const auto &[k, wy] : down)
            for (const auto &[i, wx] : across) {
                const float *b = blurred.At(i, k);
                double w = double(wx) * wy;
                d[0] += w * b[0];
                d[1] += w * b[1];
                d[2] += w * b[2];
            }
        bool ink = CardPicture().Black(u, v);
        float want[3], alt[2][3];
        Ycc(ink ? m_.ink[c] : m_.face[c], want);
        Ycc(ink ? m_.face[c] : m_.ink[c], alt[0]);
        Ycc(m_.window, alt[1]);
        for (int a = 0; a < 2; a++) {
            float dir[3] = {alt[a][0] - want[0], alt[a][1] - want[1], alt[a][2] - want[2]};
            double norm = kBrightnessWeight * dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
            // Colours nearer than 48 levels of brightness are within what
            // JPEG's noise makes of a thin line.
            if (norm < kBrightnessWeight * 48 * 48)
                continue;
            double along = kBrightnessWeight * d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2];
            // How much of the other colour the card pixel has taken, by
            // least squares: 1 for all of it.
            if (along / (energy * norm) > 0.5)
                return true;
        }
        return false;
    }


    Taps TapsAcross(const Filter &f, const Geometry &g, const Region &r) const
    {
        return AxisTaps(f, r.x, r.w, g.ox, g.sx, -margin_, brightness_.w);
    }
    // Every other row is enough to choose a filter and a geometry.
    Taps TapsDown(const Filter &f, const Geometry &g, const Region &r) const
    {
        return AxisTaps(f, r.y, (r.h + 1) / 2, g.oy, g.sy, -margin_, brightness_.h, 2);
    }

    double Sum(const Planes &e, const Geometry &g, const Region &r) const
    {
        double sum = 0;
        for (int k = 0; k < e.h; k++) {
            int py = r.y + 2 * k;
            double cy = (py + 0.5 - g.oy) / g.sy;
            if (cy < 0 || cy >= CardRows())
                continue;
            for (int i = 0; i < r.w; i++) {
                int px = r.x + i;
                double cx = (px + 0.5 - g.ox) / g.sx;
                if (!OnCard(cx) || Covered(cx, cy))
                    continue;
                const uint8_t *q = img_.At(px, py);
                double d = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2] - e.At(i, k)[0];
                sum += d * d;
            }
        }
        return sum;
    }

    // For each source index, the image indices its taps reach, relative to
    // the region, with their weights.
    static std::vector<std::vector<std::pair<int, float>>> Reach(const Taps &t, int sources)
    {
        std::vector<std::vector<std::pair<int, float>>> reach{size_t(sources)};
        for (int k = 0; k < t.n; k++)
            for (int m = 0; m < t.width; m++) {
                float w = t.w[size_t(k) * t.width + m];
                int j = std::min(t.start[size_t(k)] + m, sources - 1);
                if (w != 0)
                    reach[size_t(j)].push_back({k, w});
            }
        return reach;
    }

    static void Ycc(uint32_t rgb, float *ycc)
    {
        float c[3] = {float(rgb >> 16 & 0xFF), float(rgb >> 8 & 0xFF), float(rgb & 0xFF)};
        ToYcc(c, ycc);
    }

    int CardRows() const { return std::clamp(std::min(m_.height, m_.cardRows), 0, kCardHeight); }
    int CardColumns(int c) const
    {
        return std::clamp(std::min(m_.width - kRightCardX * c, m_.cardColumns[c]), 0, kCardWidth);
    }
    bool Covered(double cx, double cy) const
    {
        return m_.cover && m_.cover->At(int(std::floor(cx)), int(std::floor(cy)));
    }
    bool OnCard(double cx) const
    {
        return (cx >= 0 && cx < CardColumns(0)) || (cx >= kRightCardX && cx < kRightCardX + CardColumns(1));
    }

    // The image pixels over the cards in view.
    Region RegionAt(const Geometry &g) const
    {
        const double s = g.sx, sy = g.sy, ox = g.ox, oy = g.oy;
        Region r;
        r.x = std::max(int(std::floor(ox)), 0);
        r.y = std::max(int(std::floor(oy)), 0);
        int x1 = std::min(int(std::ceil(ox + (kRightCardX + CardColumns(1)) * s)), img_.width);
        int y1 = std::min(int(std::ceil(oy + CardRows() * sy)), img_.height);
        r.w = x1 - r.x;
        r.h = y1 - r.y;
        return r;
    }

    // The client area as a correct platform draws it, in RGB and as
    // brightness, `margin_` client pixels beyond what is in view on every
    // side. Beyond the cards, where the image is far from the window
    // colour (another window's frame, the desktop, a covering window) the
    // image is taken as it is, read at the client pixel's centre.
    void BuildPicture()
    {
        const MonoPicture &card = CardPicture();
        int w = m_.width + 2 * margin_, h = m_.height + 2 * margin_;
        colour_ = Planes(w, h, 3);
        brightness_ = Planes(w, h, 1);
        auto sample = [&](int x, int y) {
            int px = std::clamp(int(std::floor(m_.ox + (x + 0.5) * m_.s)), 0, img_.width - 1);
            int py = std::clamp(int(std::floor(m_.oy + (y + 0.5) * m_.s)), 0, img_.height - 1);
            return img_.Pixel(px, py);
        };
        auto far = [&](uint32_t a, uint32_t b) {
            int d = 0;
            for (int sh : {16, 8, 0})
                d = std::max(d, std::abs(int(a >> sh & 0xFF) - int(b >> sh & 0xFF)));
            return d > 40;
        };
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                int x = i - margin_, y = j - margin_;
                uint32_t c;
                int cardOf = x >= kRightCardX ? 1 : 0, u = x - kRightCardX * cardOf;
                bool inView = x >= 0 && y >= 0 && x < m_.width && y < m_.height;
                if (m_.cover && m_.cover->At(x, y)) {
                    c = sample(x, y);
                } else if (inView && y < kCardHeight && u >= 0 && u < kCardWidth) {
                    c = card.Black(u, y) ? m_.ink[cardOf] : m_.face[cardOf];
                } else if (!inView) {
                    c = sample(x, y);
                } else {
                    // Next to a card the image mixes card and window.
                    bool nearCard = y < kCardHeight + 2 && ((x >= -2 && x < kCardWidth + 2) ||
                                                            (x >= kRightCardX - 2 && x < kRightCardX + kCardWidth + 2));
                    uint32_t seen = sample(x, y);
                    c = !nearCard && far(seen, m_.window) ? seen : m_.window;
                }
                float rgb[3] = {float(c >> 16 & 0xFF), float(c >> 8 & 0xFF), float(c & 0xFF)};
                std::copy(rgb, rgb + 3, colour_.At(i, j));
                brightness_.At(i, j)[0] = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
            }
    }

    const RgbImage &img_;
    ClientModel m_;
    int margin_ = 0;
    Planes colour_, brightness_;
};

}  // namespace

namespace {

// Every filter at once, the first that fits best at g taken; its difference.
double PickFilter(const Comparison &cmp, const Geometry &g, const Filter **best)
{
    constexpr int n = int(std::size(kFilters));
    double d[n];
    ForEachBand(n, 1, [&](int from, int to) {
        for (int i = from; i < to; i++)
            d[i] = cmp.Difference(kFilters[i], g);
    });
    double least = 1e300;
    for (int i = 0; i < n; i++)
        if (d[i] < least) {
            least = d[i];
            *best = &kFilters[i];
        }
    return least;
}

// The geometry, climbed to with the filter that fits best: the origin by
// up to a pixel, each scale by up to 3/4 of a pixel over the client area's
// size (what rounding the size of a scaled image does to it). Each step
// tries the eight moves at once and takes the first of them that fits
// better.
double Refine(const Comparison &cmp, const ClientModel &model, const Filter &best, Geometry *g, double least)
{
    struct Move {
        Geometry q;
        bool columns;  // a move of the columns, else of the rows only
        double d = 1e300;
    };
    double step = 0.25;
    Planes across = cmp.AcrossAt(best, *g);
    while (step > 1.0 / 40) {
        std::vector<Move> moves;
        for (int i = 0; i < 4; i++)
            for (double dir : {1.0, -1.0}) {
                Geometry q = *g;
                double *param[4] = {&q.ox, &q.oy, &q.sx, &q.sy};
                *param[i] += dir * (i == 2 ? step / kClientWidth : i == 3 ? step / kClientHeight : step);
                // At 100% nothing was resampled: the scale is exact.
                if (model.s == 1 && i >= 2)
                    continue;
                if (std::abs(q.ox - model.ox) > 1 || std::abs(q.oy - model.oy) > 1 ||
                    std::abs(q.sx - model.s) * kClientWidth > 0.75 || std::abs(q.sy - model.s) * kClientHeight > 0.75)
                    continue;
                moves.push_back({q, i == 0 || i == 2});
            }
        ForEachBand(int(moves.size()), 1, [&](int from, int to) {
            for (int m = from; m < to; m++)
                moves[size_t(m)].d = moves[size_t(m)].columns
                                         ? cmp.Difference(best, moves[size_t(m)].q)
                                         : cmp.DifferenceFromAcross(best, moves[size_t(m)].q, across);
        });
        auto better = std::find_if(moves.begin(), moves.end(), [&](const Move &m) { return m.d < least; });
        if (better == moves.end()) {
            step /= 2;
            continue;
        }
        least = better->d;
        *g = better->q;
        if (better->columns)
            across = cmp.AcrossAt(best, *g);
    }
    return least;
}

// Nearest pixel at a scale that is not whole repeats some client columns
// (rows) and not others, by a pattern the origin and the scale of that
// axis set together: its difference is flat between those patterns, and a
// climb one thing at a time stops short. Each axis is tried on a grid of
// both at once instead: the origin within a pixel, the scale within a pixel
// and a half over the client area (an image tool rounds each axis's size
// on its own, so the two scales differ by up to a pixel over it).
double GridNearest(const Comparison &cmp, const ClientModel &model, const Filter &nearest, Geometry *g,
                   double least)
{
    constexpr int kSteps = 8;  // per pixel
    struct Try {
        Geometry q;
        double d = 1e300;
    };
    for (bool columns : {true, false}) {
        std::vector<Try> tries;
        const int extent = columns ? kClientWidth : kClientHeight;
        for (int i = -kSteps; i <= kSteps; i++)
            for (int k = -6; k <= 6; k++) {
                Try t{*g};
                double &o = columns ? t.q.ox : t.q.oy, &sc = columns ? t.q.sx : t.q.sy;
                o = (columns ? model.ox : model.oy) + double(i) / kSteps;
                sc = model.s + k * 0.25 / extent;
                tries.push_back(t);
            }
        Planes across = columns ? Planes() : cmp.AcrossAt(nearest, *g);
        ForEachBand(int(tries.size()), 1, [&](int from, int to) {
            for (int i = from; i < to; i++)
                tries[size_t(i)].d = columns ? cmp.Difference(nearest, tries[size_t(i)].q)
                                             : cmp.DifferenceFromAcross(nearest, tries[size_t(i)].q, across);
        });
        for (const Try &t : tries)
            if (t.d < least) {
                least = t.d;
                *g = t.q;
            }
    }
    return least;
}

}  // namespace

ModelComparison CompareWithModel(const RgbImage &img, const ClientModel &model)
{
    ModelComparison out;
    if (model.width <= 0 || model.height <= 0 || model.s <= 0)
        return out;
    Comparison cmp(img, model);
    Geometry g{model.s, model.s, model.ox, model.oy};
    const Filter *best = &kFilters[0];
    double least = PickFilter(cmp, g, &best);
    const Filter *first = best;
    least = Refine(cmp, model, *best, &g, least);
    if (PickFilter(cmp, g, &best) < least && best != first)
        least = Refine(cmp, model, *best, &g, cmp.Difference(*best, g));
    if (best->kind == Kind::Nearest && model.s != 1 && std::abs(model.s - std::round(model.s)) > 0.01)
        Refine(cmp, model, *best, &g, GridNearest(cmp, model, *best, &g, least));
    out.filter = best->name;
    out.s = g.sx;
    out.ox = g.ox;
    out.oy = g.oy;
    cmp.Count(*best, g, &out);
    return out;
}

}  // namespace zantbug::verdict
