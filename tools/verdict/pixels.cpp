// pixels.cpp - a screenshot read at card pixels.
#include "verdict/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "card/card_picture.h"

namespace zantbug::verdict {
namespace {

// Whether card pixel (u, v) and its eight neighbours are all of one part.
bool Interior(const MonoPicture &card, int u, int v)
{
    bool ink = card.Black(u, v);
    for (int dv = -1; dv <= 1; dv++)
        for (int du = -1; du <= 1; du++) {
            int uu = u + du, vv = v + dv;
            // A neighbour beyond the card's edge counts as another part, so the card's outermost
            // pixels are never interior: scaling may blend them with whatever lies around the
            // card.
            if (uu < 0 || vv < 0 || uu >= card.width || vv >= card.height || card.Black(uu, vv) != ink)
                return false;
        }
    return true;
}

}  // namespace

int Distance(const Rgb &a, const Rgb &b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Since the channels are ranked apart, the result can be a colour no pixel has: pure red, green
// and blue together give black.
Rgb ChannelMedian(const std::vector<Rgb> &v)
{
    Rgb m;
    if (v.empty())
        return m;
    std::vector<int> x(v.size());
    for (int Rgb::*c : {&Rgb::r, &Rgb::g, &Rgb::b}) {
        for (size_t i = 0; i < v.size(); i++)
            x[i] = v[i].*c;
        // For an even count this takes the upper of the two middle values: 10, 20, 30, 40 give 30.
        std::nth_element(x.begin(), x.begin() + long(x.size() / 2), x.end());
        m.*c = x[x.size() / 2];
    }
    return m;
}

bool Sampler::At(double x, double y, int u, int v, Rgb *out) const
{
    // Rounding down, not toward zero, keeps a centre at -0.3 out of view instead of reading column
    // 0. With x = 10 and s = 1.5, u = 2 falls at 13.75 and reads column 13.
    double px = std::floor(x + (u + 0.5) * s), py = std::floor(y + (v + 0.5) * s);
    if (px < 0 || py < 0 || px >= img.width || py >= img.height)
        return false;
    const uint8_t *p = img.At(int(px), int(py));
    *out = {p[0], p[1], p[2]};
    return true;
}

CardPixels ReadCard(const Sampler &sample, double x, double y)
{
    const MonoPicture &card = CardPicture();
    CardPixels c;
    c.px.resize(size_t(card.width) * card.height);
    c.seen.resize(c.px.size());
    for (int cv = 0; cv < card.height; cv++)
        for (int cu = 0; cu < card.width; cu++) {
            size_t i = size_t(cv) * card.width + cu;
            if (sample.At(x, y, cu, cv, &c.px[i])) {
                c.seen[i] = 1;
                // One past the furthest column seen, so pixels inside width and height may still
                // be unseen; `seen` decides for each.
                c.width = std::max(c.width, cu + 1);
                c.height = std::max(c.height, cv + 1);
            }
        }
    return c;
}

void PartColours(const CardPixels &c, int w, int h, Rgb *ink, Rgb *face)
{
    const MonoPicture &card = CardPicture();
    std::vector<Rgb> inkInside, faceInside, inkAll, faceAll;
    for (int cv = 0; cv < h; cv++)
        for (int cu = 0; cu < w; cu++) {
            // Rows are stored at the full card's width whatever w is, so w and h must not exceed
            // the card's size.
            size_t i = size_t(cv) * card.width + cu;
            if (!c.Judged(i))
                continue;
            bool isInk = card.Black(cu, cv);
            (isInk ? inkAll : faceAll).push_back(c.px[i]);
            if (Interior(card, cu, cv))
                (isInk ? inkInside : faceInside).push_back(c.px[i]);
        }
    *face = ChannelMedian(faceInside.size() >= 5 ? faceInside : faceAll);
    *ink = inkAll.empty() ? *face : ChannelMedian(inkInside.size() >= 5 ? inkInside : inkAll);
}

void CardColours(const CardPixels &c, int w, int h, uint32_t *ink, uint32_t *face)
{
    Rgb i, f;
    PartColours(c, w, h, &i, &f);
    *ink = i.Value();
    *face = f.Value();
}

bool AreaColour(const Sampler &sample, double x, double y, int from, int to, int top, int bottom, Rgb *out,
                int *seen, const CoverMask *cover)
{
    std::vector<Rgb> area;
    // Areas of more than 8 rows are read every other row: columns 73 to 97 over 96 rows give 13 x
    // 48 = 624 samples.
    for (int v = top; v < bottom; v += bottom - top > 8 ? 2 : 1)
        for (int u = from; u <= to; u += 2) {
            Rgb c;
            if ((!cover || !cover->At(u, v)) && sample.At(x, y, u, v, &c))
                area.push_back(c);
        }
    // Set before the early return, so the count holds on failure too.
    if (seen)
        *seen = int(area.size());
    if (area.size() < 20)
        return false;
    *out = ChannelMedian(area);
    int off = 0;
    for (const Rgb &c : area)
        off += Distance(c, *out) > 24;
    // Up to a tenth may stray: 62 of 624 pass, 63 do not. `out` holds the median even when this
    // fails.
    return off * 10 <= int(area.size());
}

}  // namespace zantbug::verdict
