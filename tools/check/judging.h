// judging.h - a client area captured at one pixel per window pixel, judged:
// each card by the code of zantbug-verdict (its state, colours and
// mismatches), and every pixel against the picture a correct platform
// draws, with no tolerance, so that one wrong pixel is a fault with a
// position.
#pragma once

#include <cstdint>
#include <string>

#include "verdict/image_file.h"
#include "verdict/report.h"
#include "verdict/verdict.h"

namespace zantbug::check {

using verdict::RgbImage;

struct Judged {
    verdict::Verdict cards;  // as zantbug-verdict judges them, at scale 1, origin 0,0
    uint32_t background = 0; // the window colour: the most common pixel off the cards
    long wrong = 0;          // client pixels that differ from the expected picture
    int firstX = -1, firstY = -1;  // the first of them, row by row
    uint32_t got = 0, want = 0;    // its colour and the one it should have
    // Each card in view drawn in two colours of its own and every other
    // pixel in the window colour: a finished picture, right or wrong.
    bool clean = false;
    bool blank = false;  // nothing but the window colour
    bool cardsJudged = false;  // `cards` holds zantbug-verdict's judgement
    bool Exact() const { return wrong == 0; }
};

// Judge a capture. `background`, when given, is the window colour a former
// capture found (a resized or exposed window keeps it). With `cardsIfWrong`,
// a capture that is exactly the expected picture is not judged by
// zantbug-verdict's code (most of the cost, and the same every time):
// JudgeCards does that when its cards are to be told.
Judged JudgeClient(const RgbImage &client, const uint32_t *background = nullptr, bool cardsIfWrong = false);
void JudgeCards(const RgbImage &client, Judged *j);

// Where a client area drawn inside a larger window is: a frame the platform
// draws itself (caption bar and borders) in the same X window, or a whole
// desktop shown in one. Found by the left card, exactly at scale 1 in two
// colours, with something other than the window colour left of it and
// above it, and the window colour reaching right and down from the cards
// to the client area's edges. False when the cards are at 0,0 or nowhere.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
bool LocateClientArea(const RgbImage &window, Rect *area);
RgbImage Cut(const RgbImage &img, const Rect &r);

// The picture a correct platform draws in a client area of w x h with this
// window colour: the card from its glyph tables, green ink on a red face, at
// 0,0 and 100,0.
RgbImage ExpectedClient(int w, int h, uint32_t background);

}  // namespace zantbug::check
