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
// Nearest is OpenCV's (the source pixel under the destination pixel's
// top-left corner, as display scalers take it); Point is ImageMagick's
// -filter point (the one under its centre).
enum class Filter { Nearest, Bilinear, Box, CatmullRom, Mitchell, Lanczos, Point };
RgbImage Scaled(const RgbImage &img, double factor, Filter filter);

// Encoded as JPEG of the quality given (4:2:0, as most tools save), and
// decoded again.
RgbImage Jpeg(const RgbImage &img, int quality);
std::string JpegBytes(const RgbImage &img, int quality);

// Screenshots in other colour spaces than sRGB, as colour-managed systems
// save them. The Adobe RGB (1998) profile, made with Little CMS: its own
// curve (gamma 563/256), or sRGB's (what a PNG's cHRM chunk pairs with once
// libpng has applied its gAMA).
std::string AdobeRgbProfile(bool srgbCurve = false);
// Display P3 (Apple's displays and phones): DCI-P3's primaries, D65's
// white, sRGB's curve.
std::string DisplayP3Profile();
// The image's colours converted from sRGB to that profile.
RgbImage InProfile(const RgbImage &img, const std::string &profile);
// The image's colours encoded for a file gamma of `gamma` (sRGB's
// primaries, as a gAMA chunk alone means; or Adobe RGB's), from sRGB's
// curve: 1 / 1.8 as an old Mac saved, 1 for linear light.
RgbImage InGamma(const RgbImage &img, double gamma, bool adobePrimaries = false);
std::string GammaProfile(double gamma, bool adobePrimaries = false);
// The image's colours converted from the profile to sRGB.
RgbImage FromProfile(const RgbImage &img, const std::string &profile);
// A PNG file with an iCCP chunk holding `iccp` (unless empty), a cHRM chunk
// with Adobe RGB's primaries (or sRGB's), an sRGB chunk, a gAMA chunk (the
// file's gamma: 1 / 1.8 for an old Mac's, 1 / 2.2 for sRGB's nearest).
struct PngChunks {
    std::string iccp;
    bool adobeChrm = false;
    bool srgb = false;
    double gamma = 0;  // none
    bool srgbChrm = false;
};
std::string PngBytesWith(const RgbImage &img, const PngChunks &chunks);
// That file decoded again, as the verdict decodes it.
RgbImage PngDecoded(const RgbImage &img, const PngChunks &chunks);
// A JPEG file with the ICC profile given (APP2 markers).
std::string JpegBytesWithProfile(const RgbImage &img, int quality, const std::string &icc);
// A screenshot saved by a colour-managed system as JPEG: converted from
// sRGB to the profile, encoded with it embedded, and decoded again as the
// verdict decodes it.
RgbImage JpegInProfile(const RgbImage &img, int quality, const std::string &icc);
// The image in grey levels (Rec. 601's weights), as a grey PNG file, or a
// grey JPEG file with the ICC profile given (none if empty); and a grey
// profile (D65's white, a curve of gamma 2.2), as image tools embed one.
std::string GreyPngBytes(const RgbImage &img);
std::string GreyJpegBytes(const RgbImage &img, int quality, const std::string &icc);
std::string GreyProfile();
// A CMYK JPEG file: the image as printers' inks (Adobe's inverted CMYK).
std::string CmykJpegBytes(const RgbImage &img);

// The client area's window colour, everywhere outside the two cards at
// scale 1, replaced.
RgbImage WindowColour(const RgbImage &client, uint32_t colour);

// A 1280 x 800 desktop with other windows on it (a red one and a green one
// among them), and, unless `client` is empty, ZantBug's window framed
// around it with its client area's top-left at (x, y).
RgbImage Desktop(const RgbImage &client, int x, int y, double frameScale = 1);

// ZantBug's window framed at (x, y) of a 1280 x 800 desktop with no other
// window: a photo-like wallpaper (every pixel its own colour), or the
// plain colour given.
RgbImage OnWallpaper(const RgbImage &client, int x, int y, bool photo, uint32_t plain = 0);

// ZantBug's window at (x, y) of a 1280 x 800 desktop of `desktop`, framed
// as many window managers frame one: a line of `line`, one pixel wide, all
// round the client area, then a frame of `frame` and a caption.
RgbImage FramedByLine(const RgbImage &client, int x, int y, uint32_t line, uint32_t frame, uint32_t desktop = 0x3A6EA5);

// Another small window over the image at (x, y), w x h image pixels, as a
// dialog or xeyes shows one: a framed window (a light grey frame, a blue
// caption, a white inside), or an oval (a black rim, white inside, two
// black pupils) with the image left as it is outside the oval.
// Or a plain one (Plain: a grey line round a white inside, as a tooltip or
// a menu shows one), with no colour of its own.
enum class Cover { Framed, Oval, Plain };
RgbImage CoveredBy(const RgbImage &img, int x, int y, int w, int h, Cover kind);

}  // namespace verdicttest
