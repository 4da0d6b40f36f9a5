// pixels.h - reading a screenshot at the client area's geometry: a card
// pixel at its centre, a card's pixels and how much of it is in view, the
// colours of its ink and face, the one colour of an area.
#pragma once

#include <cstdint>
#include <vector>

#include "verdict/image_file.h"
#include "verdict/judgement.h"

namespace zantbug::verdict {

struct Rgb {
    int r = 0, g = 0, b = 0;
    uint32_t Value() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
};

inline Rgb RgbOf(uint32_t v) { return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}; }

int Distance(const Rgb &a, const Rgb &b);  // the largest channel difference

// Each channel's median on its own; black for none.
Rgb ChannelMedian(const std::vector<Rgb> &v);

// Card pixel (u, v) of a card whose top-left is (x, y), read at its centre.
struct Sampler {
    const RgbImage &img;
    double s;
    bool At(double x, double y, int u, int v, Rgb *out) const;
};

// A card's pixels as read from the image, and how much of it is in view:
// columns [0, width) and rows [0, height) (a window cuts cards on the right
// and at the bottom).
struct CardPixels {
    std::vector<Rgb> px;
    std::vector<uint8_t> seen;
    std::vector<uint8_t> covered;  // under another window (cover.h); empty for none
    int width = 0, height = 0;
    // In view and not covered: a pixel that is judged.
    bool Judged(size_t i) const { return seen[i] && (covered.empty() || !covered[i]); }
};

CardPixels ReadCard(const Sampler &sample, double x, double y);

// The colours of the card's ink and face, from its first w x h pixels in
// view: the median of those well inside either part (of all of either
// part's, where fewer than five are well inside).
void PartColours(const CardPixels &c, int w, int h, Rgb *ink, Rgb *face);
void CardColours(const CardPixels &c, int w, int h, uint32_t *ink, uint32_t *face);

// The colour of the card pixels [from, to] x [top, bottom) of a card at
// (x, y), every other one read, if enough of them are in view and they are
// one colour: between the cards (x 73 to 97) that is the window colour.
// `seen` counts the pixels read. With `cover`, (x, y) is the client area's
// top-left and the client pixels under it are not read.
bool AreaColour(const Sampler &sample, double x, double y, int from, int to, int top, int bottom, Rgb *out,
                int *seen = nullptr, const CoverMask *cover = nullptr);

}  // namespace zantbug::verdict
