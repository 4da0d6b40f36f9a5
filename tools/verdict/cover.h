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

#include "verdict/judgement.h"
#include "verdict/pixels.h"

namespace zantbug::verdict {

// The covers over the client area whose top-left is (x, y) in the image,
// at sample.s image pixels per window pixel, whose cards were read as
// `left` and `right` (with their parts in view). Empty when there is none,
// or when the client area's colours are too unsure to tell (no one window
// colour over most of the client area beside the cards).
CoverMask FindCover(const Sampler &sample, double x, double y, const CardPixels &left, const CardPixels &right);

}  // namespace zantbug::verdict
