// judge.h - judging the two cards where the client area's geometry puts
// them: reading each card pixel, the colours of its ink and face, which
// pixels differ, and the state that makes of the card.
//
// Two ways in. zantbug-check hands over a client area captured at one
// pixel per window pixel, the left card at (0, 0) and the right one at
// (100, 0): JudgeClientArea judges that exactly, with no tolerance at all.
// zantbug-verdict's screenshots come through Judge (verdict.h), which finds
// the cards first (stages.h) and judges them with the pieces below.
#pragma once

#include <cstdint>
#include <vector>

#include "verdict/image_file.h"
#include "verdict/judgement.h"
#include "verdict/pixels.h"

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

// The state of a card drawn in two colours, each within `tolerance` of
// what that state draws in every channel, as `palette` shows it.
CardState StateOfColours(const Rgb &ink, const Rgb &face, int tolerance, const Palette &palette = Palette());

// Where a small window's frame cuts the card: its width and height become
// what is in view. A pixel under another window does not stop the card.
void CutByWindow(CardPixels *c);

// The card's state from its pixels, those covered left out; `fit` is how
// well its pattern fitted, `v` gives the window colour, if known.
CardJudgement JudgeCard(const CardPixels &c, double fit, const Verdict &v);

// The outcome from both cards' judgements: a pass when both are
// monochrome and their colours of ink and of face are within
// `colourTolerance` of each other in every channel.
// `leftColours`, if given, are the left card's ink and face as seen over
// the same part as the right card's in view, to compare with the right
// card's (compression blurs the colours of small parts differently).
void Decide(Verdict *v, int colourTolerance, const uint32_t *leftColours = nullptr);

}  // namespace zantbug::verdict
