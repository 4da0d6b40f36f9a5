// scaling.h - the client area as a resampled screenshot shows it: the
// expected client area resampled at the found scale and origin by each of
// the filters screenshots are scaled with, the one that fits best taken,
// and every card pixel held to what that model shows there.
//
// This is how a resampled or compressed screenshot is judged strictly: not
// by allowing each pixel a wider tolerance, which lets a missing pip or a
// card a pixel off through, but by knowing what a correct platform's
// client area looks like once scaled, and finding where the screenshot
// differs from that by the colour of a whole card pixel.
#pragma once

#include <cstdint>
#include <string>

#include "verdict/cover.h"
#include "verdict/image_file.h"

namespace zantbug::verdict {

// What a correct platform draws, as found in the screenshot: the scale
// (image pixels per window pixel), the client area's top-left in the
// image, the part of the client area in view, and the colours.
struct ClientModel {
    double s = 1, ox = 0, oy = 0;
    int width = 0, height = 0;  // client pixels in view from the top-left
    int cardColumns[2] = {71, 71}, cardRows = 96;  // of each card, judged
    uint32_t ink[2] = {}, face[2] = {};  // left card, right card
    uint32_t window = 0;
    // Client pixels under another window: not compared, and modelled by
    // what the image shows there, so that the cover's edge blurs into the
    // card pixels beside it as it does in the image.
    const CoverMask *cover = nullptr;
};

struct ModelComparison {
    const char *filter = "";  // the filter that fits best
    double s = 0, ox = 0, oy = 0;  // the geometry refined with it
    // Per card: the card pixels that differ by the colour of a whole card
    // pixel (nearer another colour of the client area than their own), and
    // the first of them, row by row.
    int mismatch[2] = {};
    int firstWrongX[2] = {-1, -1}, firstWrongY[2] = {-1, -1};
};

// Compare the screenshot with the model's client area resampled. The
// geometry is refined by up to a pixel; the left card stays the origin and
// the right card is where the model puts it, 100 window pixels to its
// right.
ModelComparison CompareWithModel(const RgbImage &img, const ClientModel &model);

}  // namespace zantbug::verdict
