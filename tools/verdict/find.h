// find.h - where the two cards are in a screenshot: the search over places
// and scales, and the fine fit of both cards' positions.
#pragma once

#include <array>
#include <vector>

#include "card/card_picture.h"
#include "verdict/image_file.h"

namespace zantbug::verdict {

// The search looks at the card's top 58 rows, with the digit, the index and
// four of the six pips: a window cut to 60 rows still shows them.
constexpr int kSearchRows = 58;
constexpr double kFound = 0.5;  // the least fit of a card that counts as found

struct Place {
    double x = 0, y = 0;  // left card's top-left, image pixels
    double s = 1;         // scale
    double score = 0;
    // The right card's top-left, once fitted on its own (else it is taken
    // to be 100 card pixels right of the left one).
    double rx = 0, ry = 0;
    bool rightKnown = false;
};

// The best place of a pair of cards 100 card pixels apart in the image, to
// a few pixels; its score is below 0 when there is none.
Place SearchCards(const RgbImage &img);

// Each card's position and their scale from `start`, to a twentieth of a
// pixel. `fits` gets each card's fit (0..1); `limit` is what of the cards
// is in view (the first columns of each, the first rows of both); `step`
// the first step of the climb (0: half the scale); with `keepScale` both
// cards move together.
Place FinePlace(const RgbImage &img, const Place &start, std::array<double, 2> *fits,
                const std::array<int, 3> &limit = {kCardWidth, kCardWidth, kSearchRows}, double step = 0,
                bool keepScale = false);

// Each card's fit at each of `places`, where they stand (no climb).
std::vector<std::array<double, 2>> FitsAt(const RgbImage &img, const std::vector<Place> &places,
                                           const std::array<int, 3> &limit = {kCardWidth, kCardWidth, kSearchRows});

// A scale within 1.5% of a display's quarter step, taken to be it when it
// fits about as well.
void SnapToQuarter(const RgbImage &img, Place *best, std::array<double, 2> *fits, const std::array<int, 3> &limit);

}  // namespace zantbug::verdict
