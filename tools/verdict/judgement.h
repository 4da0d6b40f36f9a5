// judgement.h - what a verdict says: each card's state and what was seen
// of it, the colours the states are drawn in, the client pixels another
// window covers, and the outcome. Every stage of the judgement (judge.h,
// cover.h, stages.h) and the report read and fill these; this header
// includes none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "card/card_picture.h"

namespace zantbug::verdict {

enum class CardState {
    Monochrome,  // green ink on a red face, as a monochrome bitmap is drawn
    Colour,      // black ink on a white face: loaded as a colour bitmap
    Swapped,     // red ink on a green face
    Missing,     // only the window colour where the card belongs
    Other,       // a card-shaped picture in other colours or with other pixels
    Hidden,      // outside the visible part of the window
};

const char *StateName(CardState s);  // "monochrome", "colour", ...

struct CardJudgement {
    CardState state = CardState::Hidden;
    uint32_t ink = 0;   // 0xRRGGBB, the colour found where the card has ink
    uint32_t face = 0;  // where it has face
    int visibleWidth = 0;  // card pixels (of 71 x 96) in view
    int visibleHeight = 0;
    int mismatch = 0;      // visible card pixels whose colour is not their part's
    int firstWrongX = -1, firstWrongY = -1;  // the first of them, row by row, in card pixels
    int covered = 0;       // of those in view, how many lie under another window, not judged
    double match = 0;      // how well the card's pattern fits there, 0..1
};

enum class Outcome { Pass, Fault, NotFound };

// The colours the cards' states are drawn in, as the image's pixels show
// them: sRGB's own, or converted into the colour space a JPEG file's
// pixels are in (image_file.h).
struct Palette {
    uint32_t green = kInkColour, red = kFaceColour, black = 0x000000, white = 0xFFFFFF;
};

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

struct Verdict {
    Outcome outcome = Outcome::NotFound;
    double scale = 0;                 // image pixels per card pixel
    double originX = 0, originY = 0;  // the client area's top-left in the image
    uint32_t window = 0;              // the window colour found between the cards
    bool windowKnown = false;
    CardJudgement left, right;        // bitmap 101, bitmap 102
    // How far, in window pixels, the right card is from where the left
    // one puts it (100 pixels to its right, tops aligned); 0, 0 when it is
    // there, or when that cannot be told.
    double offsetX = 0, offsetY = 0;
    // The image shows the client area pixel for pixel, or enlarged by a
    // whole number of pixels per pixel: every card pixel is judged exactly.
    bool exact = false;
    // Scaled down, some card pixels differ from the model of the scaling
    // by more than it can tell from a wrong pixel: not a pass (NotFound).
    bool pixelsUnsure = false;
    // What the cards were held to. The colours above are sRGB's all the
    // same: an image in a space of its own is judged in it, and the
    // colours found are converted.
    Palette palette;
    // Another window covers part of a card (its `covered`): what lies under
    // it cannot be told, so all that is right in view is not a pass
    // (NotFound). Covering more than half of a card in view, it leaves too
    // little to tell how the card is drawn (NotFound, whatever is in view).
    bool tooCovered = false;
    CoverMask cover;  // the client pixels under another window, not judged
    // The image holds grey levels only, and both cards are drawn alike in
    // two of them: what colours they are drawn in cannot be told
    // (NotFound). Cards that differ are a fault in grey too.
    bool colourless = false;
};

// The process exit status for a verdict: 0 pass, 1 fault, 2 not found.
int ExitStatus(const Verdict &v);

}  // namespace zantbug::verdict
