// verdict.h - find ZantBug's two cards in a screenshot and judge how the
// platform drew each.
//
// The program draws the same card, the six of clubs (card/card_picture.h),
// from two bitmap resources that differ only in the reserved byte of the
// white colour-table entry: bitmap 101 at the client area's origin, bitmap
// 102 100 pixels to its right, both as monochrome bitmaps should be drawn
// into a window: ink in the text colour (green), face in the background
// colour (red). A screenshot may show the window anywhere, scaled, with or
// without its frame, and compressed; the cards are found by their pattern of
// ink and face, whatever the two colours, and then judged one by one.
#pragma once

#include "verdict/image_file.h"
#include "verdict/judgement.h"

namespace zantbug::verdict {

// A JPEG file in a colour space of its own (image_file.h) compressed more
// coarsely than at this quality has its card pixels judged as those of a
// screenshot scaled down: where they differ, the verdict is not a pass but
// NotFound (pixelsUnsure).
constexpr int kLeastWideGamutJpegQuality = 80;

// The whole judgement of one image.
Verdict Judge(const RgbImage &img);

}  // namespace zantbug::verdict
