// grey.cpp - brightness pictures: area averaging and the correlation with
// the card's pattern, both on bands of rows on several threads.
#include "verdict/grey.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "verdict/parallel.h"

namespace zantbug::verdict {
namespace {

// Below this variance of brightness a part of an image is flat: nothing
// fits there.
constexpr double kFlat = 9;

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

struct Tap {
    int dx, dy;
    float w;
};

// The pattern's taps where it is not 0.
std::vector<Tap> TapsOf(const Grey &templ)
{
    std::vector<Tap> taps;
    for (int y = 0; y < templ.h; y++)
        for (int x = 0; x < templ.w; x++)
            if (templ.At(x, y) != 0)
                taps.push_back({x, y, templ.At(x, y)});
    return taps;
}

// Four floats side by side, added and multiplied at once (GCC's and
// Clang's vector extension): the sums below are written in them, as the
// compilers vectorise a loop of sixteen floats only now and then.
typedef float Lanes __attribute__((vector_size(16)));

// The taps summed at sixteen places of row y from column x on, their sums
// held in registers over all the taps.
void Sixteen(const Grey &img, const std::vector<Tap> &taps, int y, int x, float *out)
{
    Lanes r[4] = {};
    for (const Tap &t : taps) {
        const float *p = img.Row(y + t.dy) + t.dx + x;
        for (int j = 0; j < 4; j++) {
            Lanes v;
            std::memcpy(&v, p + 4 * j, sizeof v);
            r[j] += t.w * v;
        }
    }
    std::memcpy(out, r, sizeof r);
}

// The same at the places [from, to) of row y, fewer than sixteen.
void Fewer(const Grey &img, const std::vector<Tap> &taps, int y, int from, int to, float *out)
{
    std::fill(out + from, out + to, 0.0f);
    for (const Tap &t : taps) {
        const float *p = img.Row(y + t.dy) + t.dx;
        const float wt = t.w;
        for (int k = from; k < to; k++)
            out[k] += wt * p[k];
    }
}

// For each of the row's `ow` places, the sum of the image under the
// pattern (from the columns' sums `cs` and sums of squares `cq` over its
// rows) and the correlation's denominator, 0 where the image is flat.
void Denominators(const double *cs, const double *cq, int tw, int ow, double n, double tnorm, double *sums,
                  float *denom)
{
    double s = 0, q = 0;
    for (int x = 0; x < tw; x++) {
        s += cs[x];
        q += cq[x];
    }
    for (int x = 0; x < ow; x++) {
        double var = q - s * s / n;
        sums[x] = s;
        denom[x] = var < n * kFlat ? 0.0f : float(tnorm * std::sqrt(var));
        if (x + 1 < ow) {
            s += cs[x + tw] - cs[x];
            q += cq[x + tw] - cq[x];
        }
    }
}

}  // namespace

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

Grey Padded(const Grey &g, int padW, int padH, float fill)
{
    Grey out(g.w + 2 * padW, g.h + 2 * padH, fill);
    for (int y = 0; y < g.h; y++)
        std::copy(g.Row(y), g.Row(y) + g.w, out.Row(y + padH) + padW);
    return out;
}

Grey Correlate(const Grey &img, const Grey &templ, int rows, const Spans &spans)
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
    const std::vector<Tap> taps = TapsOf(templ);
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
            Denominators(cs.data(), cq.data(), tw, ow, n, tnorm, sums.data(), denom.data());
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
                    for (; i + 16 <= b; i += 16)
                        Sixteen(img, taps, y, i, ac + i);
                    if (i < b)
                        Fewer(img, taps, y, i, b, ac);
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

}  // namespace zantbug::verdict
