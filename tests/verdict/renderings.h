// renderings.h - screenshots of ZantBug for the verdict's tests: the real
// program's client area from the headless display and from an X11 window
// under Xvfb, and what happens to a screenshot on its way to a tester:
// DPI scaling, JPEG, a desktop around the window, another window colour,
// a smaller window.
#pragma once

#include <string>

#include "support/image.h"
#include "verdict/image_file.h"

namespace verdicttest {

using zantbug::verdict::RgbImage;

RgbImage FromImage(const testsupport::Image &img);

// The client area ZantBug's headless display shows after its first paint,
// with extra environment (such as W32_RGBRESERVED=counts) and, if w > 0, the
// window resized to a client area of w x h first.
RgbImage HeadlessShot(const std::string &tag, const std::vector<std::string> &env, int w = 0, int h = 0);

// The same from a real X11 window on a private Xvfb, read with XGetImage.
// Empty, with `why` set, if the server did not come up.
RgbImage X11Shot(const std::vector<std::string> &env, std::string *why);

// The filters of display scaling and image tools; each is a separable
// kernel, made here from its definition rather than by the tool's own code.
enum class Filter { Nearest, Bilinear, Box, CatmullRom, Mitchell, Lanczos };
RgbImage Scaled(const RgbImage &img, double factor, Filter filter);

// Encoded as JPEG of the quality given (4:2:0, as most tools save), and
// decoded again.
RgbImage Jpeg(const RgbImage &img, int quality);
std::string JpegBytes(const RgbImage &img, int quality);

// The client area's window colour, everywhere outside the two cards at
// scale 1, replaced.
RgbImage WindowColour(const RgbImage &client, uint32_t colour);

// A 1280 x 800 desktop with other windows on it (a red one and a green one
// among them), and, unless `client` is empty, ZantBug's window framed
// around it with its client area's top-left at (x, y).
RgbImage Desktop(const RgbImage &client, int x, int y, double frameScale = 1);

}  // namespace verdicttest
