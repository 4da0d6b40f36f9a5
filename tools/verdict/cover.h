// cover.h - another window over part of the cards: a dialog, xeyes, a
// tooltip left on the screen when the screenshot was taken.
//
// What lies under such a window cannot be judged, and what is in view
// must still be. A cover is told from a card drawn wrong by two things: its
// pixels are neither the card's ink nor its face, nor a mix of the two that
// resampling or JPEG makes at an edge; and the same shape lies over the
// window colour beside the cards too, not only over a card. A platform
// that draws a card, or part of one, in other colours draws inside the
// card's rectangle, so that is never taken for a cover; nor is anything
// beyond the client area's top and left edges (the frame and caption), which
// are never the window colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "card/card_picture.h"

namespace zantbug::verdict {

struct Sampler;
struct CardPixels;

// The client pixels under another window, and a ring of two pixels around
// them, where the covering window's edge blurs into the client area.
struct CoverMask {
    std::vector<uint8_t> covered;  // kClientWidth x kClientHeight, row by row; empty: no cover
    bool Any() const { return !covered.empty(); }
    bool At(int x, int y) const
    {
        return !covered.empty() && x >= 0 && y >= 0 && x < kClientWidth && y < kClientHeight &&
               covered[size_t(y) * kClientWidth + size_t(x)];
    }
    // Of the card whose top-left is client pixel (cardX, 0), its first w x h
    // pixels under the cover.
    int CardPixelsCovered(int cardX, int w, int h) const;
};

// The covers over the client area whose top-left is (x, y) in the image,
// at sample.s image pixels per window pixel, whose cards were read as
// `left` and `right` (with their parts in view). Empty when there is none,
// or when the client area's colours are too unsure to tell (no one window
// colour over most of the client area beside the cards).
CoverMask FindCover(const Sampler &sample, double x, double y, const CardPixels &left, const CardPixels &right);

}  // namespace zantbug::verdict
