// judge.h - judging the two cards where the client area's geometry puts
// them: reading each card pixel, the colours of its ink and face, which
// pixels differ, and the state that makes of the card.
//
// Two ways in. zantbug-check hands over a client area captured at one
// pixel per window pixel, the left card at (0, 0) and the right one at
// (100, 0): JudgeClientArea judges that exactly, with no tolerance at all.
// zantbug-verdict's screenshots come through Judge (verdict.h), which finds
// the cards first and reads them with the pieces below.
#pragma once

#include <cstdint>
#include <vector>

#include "verdict/cover.h"
#include "verdict/verdict.h"

namespace zantbug::verdict {

// ---- a client area at one pixel per window pixel ----------------------------------

struct ClientAreaJudgement {
    // Both cards judged at scale 1, origin (0, 0): each card's state, its
    // ink and face colours, its part in view, how many of its pixels are
    // not exactly their part's colour and the first of them (in card
    // pixels, row by row), and the outcome as zantbug-verdict gives it.
    Verdict verdict;
    // Every client pixel outside the two cards' rectangles: the colour most
    // of them have, and how many (and which first, in client pixels, row by
    // row) have another.
    uint32_t window = 0;
    int windowMismatch = 0;
    int firstWrongWindowX = -1, firstWrongWindowY = -1;
    bool WindowIsOneColour() const { return windowMismatch == 0; }
};

// The client area `client`, possibly cut (narrower than 234 or lower than
// 111 pixels): the cards are judged on their part inside it; a card with
// nothing inside is Hidden and the outcome NotFound.
ClientAreaJudgement JudgeClientArea(const RgbImage &client);

// ---- the pieces Judge uses on a screenshot ------------------------------------------

// How far apart the two cards' colours of ink (or of face) may be in a
// resampled or compressed screenshot, in any channel: the median of a
// card's pixels well inside either part moves by a few levels at most.
constexpr int kLossyColourTolerance = 12;

// The judgement of a screenshot that shows the client area pixel for
// pixel, or enlarged by a whole number of pixels per pixel, as
// found at v's scale and origin with each card's part in view: every image
// pixel over the cards and the gap between them is exactly its part's
// colour, or its card pixel differs. False, with v unchanged, when the
// image is not such (more than 1% of those pixels are of other colours:
// resampled smoothly, or compressed; or the scale is not whole). Client
// pixels under `cover` are not judged.
bool JudgeLossless(const RgbImage &img, Verdict *v, int leftWidth, int rightWidth, int height,
                   const CoverMask &cover = {});

struct Rgb {
    int r = 0, g = 0, b = 0;
    uint32_t Value() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
};

inline Rgb RgbOf(uint32_t v) { return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}; }

int Distance(const Rgb &a, const Rgb &b);  // the largest channel difference

// The state of a card drawn in two colours, each within `tolerance` of
// what that state draws in every channel, as `palette` shows it.
CardState StateOfColours(const Rgb &ink, const Rgb &face, int tolerance, const Palette &palette = Palette());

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
// view: the median of those well inside either part.
void CardColours(const CardPixels &c, int w, int h, uint32_t *ink, uint32_t *face);

// Where a small window's frame cuts the card: its width and height become
// what is in view. A pixel under another window does not stop the card.
void CutByWindow(CardPixels *c);

// The card's state from its pixels, those covered left out; `fit` is how
// well its pattern fitted, `v` gives the window colour, if known.
CardJudgement JudgeCard(const CardPixels &c, double fit, const Verdict &v);

// The colour of the card pixels [from, to] x [top, bottom) of a card at
// (x, y), every other one read, if enough of them are in view and they are
// one colour: between the cards (x 73 to 97) that is the window colour.
// `seen` counts the pixels read. With `cover`, (x, y) is the client area's
// top-left and the client pixels under it are not read.
bool AreaColour(const Sampler &sample, double x, double y, int from, int to, int top, int bottom, Rgb *out,
                int *seen = nullptr, const CoverMask *cover = nullptr);

}  // namespace zantbug::verdict
