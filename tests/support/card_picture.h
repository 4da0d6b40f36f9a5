// card_picture.h - what the tests expect to see, built independently of the
// resource files: the card from its glyph tables and positions, and the
// client area with both cards painted.
#pragma once

#include <cstdint>
#include <vector>

#include "support/picture.h"

namespace testsupport {

struct MonoPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> black;  // top row first, 1 = black ink
    bool Black(int x, int y) const { return black[size_t(y) * width + x] != 0; }
    int BlackCount() const;
};

// The six of clubs, 71 x 96.
const MonoPicture &CardPicture();

constexpr uint32_t kInk = 0x00FF00;     // green, 0x00RRGGBB
constexpr uint32_t kFace = 0xFF0000;    // red
constexpr uint32_t kWindow = 0xFFFFFF;  // COLOR_WINDOW
constexpr int kRightCardX = 100;

// A client area of w x h after a full paint: window colour with the card at
// x = 0 and x = 100, ink green and face red, cut at the edges.
Image ExpectedClient(int w, int h);

}  // namespace testsupport
