// stages.h - the judgement of a screenshot, one stage after another:
//   1. PlaceCards: where the two cards are, and at what scale (find.h);
//   2. SettleWhichCard: with one card only, whether it is the left or the
//      right one;
//   3. ReadWindowColour: the window colour, from the gap between the cards;
//   4. ReadCards: each card's pixels, and where a small window cuts them;
//   5. Refit: both cards fitted again on all of them that is in view;
//   6. FindCovers: another window over part of the cards (cover.h);
//   7. JudgeEachCard: each card's state, exactly or against the model of
//      the scaling (judge.h, scaling.h);
//   8. DecideOutcome: the verdict from both.
// Judge (verdict.h) runs them in that order; each takes what the ones
// before found and hands on a small result of its own.
#pragma once

#include <array>
#include <cstdint>

#include "verdict/find.h"
#include "verdict/image_file.h"
#include "verdict/judgement.h"
#include "verdict/pixels.h"

namespace zantbug::verdict {

// What the pipeline's decisions are held to, each with what it guards.
struct Thresholds {
    // Below this fit a card is not there: one card only, and which is it.
    double oneCard = 0.3;
    // Both cards fitting this closely, and in view whole, are not fitted again.
    double closeFit = 0.97;
    // A left card fitting worse than this while the right fits closely is
    // placed by the right one: it is covered, missing or drawn off.
    double leftPlacedByRight = 0.9;
    // A place higher up (a window off the screen's top) is taken when both
    // cards together fit this much better there.
    double higherGain = 0.02;
    // A second fit from the other card's side is taken only this close to
    // the first one's scale (a fraction of it).
    double sameScale = 0.02;
    // The card rows the window colour is read on beside a card, clear of
    // its top and bottom edges, where compression mixes the colours.
    int sampleTop = 3, sampleBottom = 93;
    // A missing card's place holds the window colour: within this of the gap.
    int missingLikeGap = 16;
    // The window colour goes on below a card's cut (so it is no cut) within this.
    int belowLikeGap = 24;
    // A gap column this far from the gap's first column is no window colour:
    // the client area ends there, at the window's frame.
    int gapColumnEnds = 32;
    // Below the cards, window colour going on again for this many columns
    // beyond where it stops shows another window over it, not the frame.
    int windowGoesOn = 12;
    // Of a gap column, this many card rows under another window say nothing.
    int coveredColumn = 30;
    // Cards that stop more rows apart than this are not cut by one window.
    int rowsApart = 3;
    // Below this scale a card pixel is less than an image pixel: the model
    // of the scaling cannot tell a wrong pixel for sure.
    double scaledDown = 0.95;
    // So many card pixels off a nearest-pixel model at a scale that is not
    // whole may be its own miss; any fault of a card's shape is more.
    int nearestUnsure = 8;
        // How far a card's colours may be from what its state draws.
    int stateColours = 64;
    // More of a card's pixels than this (per cent) unlike the card is a
    // picture of its own, not compression's blur.
    int ownPicturePercent = 3;
};
inline constexpr Thresholds kThresholds;

// 1. Where the cards are: the left card's top-left (x, y) in the image and
// the scale s, each card's fit, and the right card's own fit (place.rx,
// place.ry, if place.rightKnown). Not found when neither card fits. Where
// the two fit no one geometry closely and the left card alone does, it
// places both.
struct Placement {
    bool found = false;
    double x = 0, y = 0, s = 1;
    Place place;
    std::array<double, 2> fits{};
    // Placed by the left card alone, the two not fitting one geometry.
    bool byLeftCard = false;
};
Placement PlaceCards(const RgbImage &img);

// 2. With one card fitting and the other not, the card found is the left
// one with the right one missing, or the right one with the left missing:
// the reading that finds the window colour where the other belongs wins.
// Its fits are swapped to match, and the other card fitted again from there.
void SettleWhichCard(const RgbImage &img, Placement *p);

// 3. The window colour: the one colour of the gap between the cards, its
// client pixels under `cover` left out. `colour` is the gap's median even
// when it is not one colour (not known).
struct WindowColour {
    uint32_t colour = 0;
    bool known = false;
};
WindowColour ReadWindowColour(const RgbImage &img, const Placement &p, const CoverMask *cover = nullptr);

// 4. Both cards' pixels where the placement puts them, those under `cover`
// marked, each cut where a small window's frame ends its client area.
struct CardsInView {
    CardPixels left, right;
};
CardsInView ReadCards(const RgbImage &img, const Placement &p, const CoverMask &cover);

// 5. Both cards fitted again on all of them in view (the first fit saw
// their top rows only), and where the right card fits closely and the left
// one does not, placed by the right one; read again where they moved.
void Refit(const RgbImage &img, Placement *p, CardsInView *cards);

// 6. Another window over part of the cards: its mask, and the cards read
// again without what it covers.
CoverMask FindCovers(const RgbImage &img, const Placement &p, CardsInView *cards);

// 7. Each card judged where it is, into v: exactly, where the image shows
// the client area pixel for pixel or enlarged by a whole number; else by
// its colours and against the client area resampled as the screenshot
// was. `leftAlike` are the left card's colours over the same part as the
// right card's in view.
struct CardsJudged {
    bool exact = false;
    uint32_t leftAlike[2] = {};
};
CardsJudged JudgeEachCard(const RgbImage &img, const Placement &p, const CardsInView &cards, Verdict *v);

// 8. The outcome: a pass only for two monochrome cards alike in colour, one
// geometry, nothing unsure and nothing covered.
void DecideOutcome(Verdict *v, const CardsJudged &judged);

}  // namespace zantbug::verdict
