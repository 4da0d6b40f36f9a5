// card_picture.h - ZantBug's card as the program's bitmaps hold it, built
// from its glyph tables and positions rather than read from the resource
// files: the six of clubs, 71 x 96, one bit per pixel. The tests compare
// renderings with it and zantbug-verdict looks for it in screenshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zantbug {

struct MonoPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> black;  // top row first, 1 = black ink
    bool Black(int x, int y) const { return black[size_t(y) * width + x] != 0; }
    int BlackCount() const;
};

// The six of clubs, 71 x 96.
const MonoPicture &CardPicture();

// Where the program draws it: one card at the client area's origin, the
// other 100 pixels to its right, tops aligned, in a 234 x 111 client area.
constexpr int kCardWidth = 71;
constexpr int kCardHeight = 96;
constexpr int kRightCardX = 100;
constexpr int kClientWidth = 234;
constexpr int kClientHeight = 111;

// The colours it draws them in, 0xRRGGBB: a monochrome bitmap's ink in the
// text colour it sets, its face in its background colour; the window
// colour around them (COLOR_WINDOW).
constexpr uint32_t kInkColour = 0x00FF00;     // green
constexpr uint32_t kFaceColour = 0xFF0000;    // red
constexpr uint32_t kWindowColour = 0xFFFFFF;  // white

// The colour a correct platform gives client pixel (x, y): the card's ink
// or face on either card, `window` elsewhere.
uint32_t ExpectedClientColour(int x, int y, uint32_t window = kWindowColour);

}  // namespace zantbug
