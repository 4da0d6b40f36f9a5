// card_picture.h - what the tests expect to see: the card from its glyph
// tables (card/card_picture.h, independent of the resource files), and the
// client area with both cards painted.
#pragma once

#include <cstdint>

#include "card/card_picture.h"
#include "support/picture.h"

namespace testsupport {

using zantbug::CardPicture;
using zantbug::MonoPicture;
using zantbug::kRightCardX;
// ZantBug's client area: its 250 x 150 window less a caption of 23 and a
// frame of 8 on each side.
using zantbug::kClientWidth;
using zantbug::kClientHeight;

constexpr uint32_t kInk = zantbug::kInkColour;  // green, 0x00RRGGBB
constexpr uint32_t kFace = zantbug::kFaceColour;  // red
constexpr uint32_t kWindow = zantbug::kWindowColour;  // COLOR_WINDOW

// A client area of w x h after a full paint: window colour with the card at
// x = 0 and x = 100, ink green and face red, cut at the edges.
Image ExpectedClient(int w, int h);

}  // namespace testsupport
