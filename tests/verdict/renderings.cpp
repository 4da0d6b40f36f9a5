// renderings.cpp - real renderings and their transformations. Scaling is
// OpenCV's resize (nearest, bilinear and box, as DPI virtualisation does
// it) or the kernels of image tools summed directly (Catmull-Rom, Mitchell,
// Lanczos); JPEG is libjpeg-turbo.
#include "verdict/renderings.h"

#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include "card/card_picture.h"
#include "support/headless_script.h"
#include "support/process.h"
#include "x11/xharness.h"

namespace verdicttest {

// Pixels go over one at a time through At and SetPixel, so the two image types need not share a
// memory layout.
RgbImage FromImage(const testsupport::Image &img)
{
    RgbImage out(img.width, img.height);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            out.SetPixel(x, y, img.At(x, y));
    return out;
}

// Runs ZantBug in its headless driver and reads back the PNG that the script has it write.
// Failures are recorded through EXPECT and do not end the function, so a caller still gets an
// image after a failed run, made from whatever `img` then holds.
RgbImage HeadlessShot(const std::string &tag, const std::vector<std::string> &env, int w, int h)
{
    // ctest runs each case in a process of its own, side by side.
    std::string path = testsupport::OutputPath("verdict-" + tag + "-" + std::to_string(getpid()) + ".png");
    // A file left under the same name by an earlier process with this pid would otherwise pass for
    // the new screenshot if the program wrote none.
    unlink(path.c_str());
    // The resize has to come before the PNG command. With w = 400 and h = 300 the script starts
    // "resize 400 300; "; with w at 0 or below it holds the PNG command alone and h is ignored.
    std::string script = w > 0 ? "resize " + std::to_string(w) + " " + std::to_string(h) + "; " : "";
    std::vector<std::string> all = env;
    all.push_back("W32_DRIVER=headless");
    all.push_back("W32_HEADLESS_SCRIPT=" + script + testsupport::PngCommand(path));
    testsupport::RunResult r = testsupport::RunProgram(ZANTBUG_EXE, {}, all);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    testsupport::Image img;
    EXPECT_TRUE(testsupport::ReadPng(path, &img)) << "no screenshot " << path;
    unlink(path.c_str());
    return FromImage(img);
}

// Starts an X server of its own, runs ZantBug on it and captures its window. Each failure writes
// its reason to `*why` and returns a default-constructed image, so `why` must not be null.
RgbImage X11Shot(const std::vector<std::string> &env, std::string *why)
{
    // Declared before `program`, so it is destroyed after it: the program goes away while its
    // display still exists.
    x11test::XServer server;
    if (!server.Start(false, why))
        return RgbImage();
    x11test::Program program;
    if (!program.Start(server, env)) {
        *why = "ZantBug did not start";
        return RgbImage();
    }
    std::optional<::Window> w = x11test::WaitForWindowOfPid(server.dpy(), program.pid(), 10000);
    if (!w) {
        *why = "no ZantBug window; stderr: " + program.Stderr();
        return RgbImage();
    }
    // The first complete paint: the counter the driver bumps after each
    // present says when there was one.
    std::optional<testsupport::Image> shot;
    // The wait's own result is not used, because `shot` tells the outcome. A capture that yields
    // nothing keeps the condition false, just as a missing counter does.
    x11test::WaitUntil(server.dpy(),
                       [&] {
                           if (x11test::LongsProperty(server.dpy(), *w, "_W32_PRESENT_COUNT", "CARDINAL").empty())
                               return false;
                           shot = x11test::Capture(server.dpy(), *w);
                           return shot.has_value();
                       },
                       10000);
    // The window is closed and the exit waited for before `shot` is looked at, so the program is
    // asked to end whether or not a paint was seen.
    x11test::SendDeleteWindow(server.dpy(), *w);
    program.WaitExit(10000);
    if (!shot) {
        *why = "no paint of the ZantBug window was seen";
        return RgbImage();
    }
    return FromImage(*shot);
}

namespace {

// Image tools' kernels (ImageMagick's definitions): support in source
// pixels, widened by the factor when scaling down.
double KernelOf(Filter f, double t, double *support)
{
    // The kernels are symmetric, so only the distance counts. `*support` is set on each path
    // before a value is returned, which lets KernelResize ask for it with t = 0.
    t = std::abs(t);
    switch (f) {
    case Filter::Lanczos: {
        *support = 3;
        if (t >= 3)
            return 0;
        // The formula below would be 0 / 0 at the centre; its limit there is 1.
        if (t < 1e-9)
            return 1;
        double a = M_PI * t;
        // This is sinc(t) * sinc(t / 3) with the two divisions gathered. At t = 1.5 it gives 3 *
        // -1 * 1 / 22.2, about -0.135: the negative lobe that makes edges overshoot.
        return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
    }
    case Filter::CatmullRom:
    case Filter::Mitchell: {
        *support = 2;
        // Both filters are one family of cubics, told apart by b and c. At t = 0 and t = 1
        // Catmull-Rom gives 1 and 0, so samples that fall on source pixels keep their values;
        // Mitchell gives 8/9 and 1/18 and blurs a little.
        double b = f == Filter::Mitchell ? 1.0 / 3 : 0, c = f == Filter::Mitchell ? 1.0 / 3 : 0.5;
        if (t >= 2)
            return 0;
        if (t < 1)
            return ((12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + (6 - 2 * b)) / 6;
        // The outer piece, for distances from 1 to 2. For Catmull-Rom at t = 1.5 it gives -0.0625.
        return ((-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t + (8 * b + 24 * c)) / 6;
    }
    // Other filters get a triangle, which is linear interpolation.
    default:
        *support = 1;
        return std::max(0.0, 1 - t);
    }
}

// Each destination pixel straight from the 2D sum of the kernel over the
// source pixels around its centre, edges clamped, rounded to 8 bits.
RgbImage KernelResize(const RgbImage &img, int w, int h, Filter f)
{
    // The scales come from the whole-pixel target size, not from the factor asked for, so the
    // output spans the source exactly on each axis.
    double sx = double(w) / img.width, sy = double(h) / img.height;
    double support = 0;
    // Called for the support alone; the loops need it before they weigh their first pixel.
    KernelOf(f, 0, &support);
    // Shrinking stretches the kernel so that every source pixel contributes. At half size the
    // width is 2 and Lanczos reaches 6 source pixels to each side; when enlarging it stays 1.
    double wx = sx < 1 ? 1 / sx : 1, wy = sy < 1 ? 1 / sy : 1;
    RgbImage out(w, h);
    for (int y = 0; y < h; y++) {
        // Pixel centres lie at half positions in both images. At double size, destination row 0
        // has its centre at 0.25 in the source, and source row j is weighed by the distance of j +
        // 0.5 from that.
        double cy = (y + 0.5) / sy;
        for (int x = 0; x < w; x++) {
            double cx = (x + 0.5) / sx;
            double sum[3] = {0, 0, 0}, total = 0;
            // Floor and ceil may take in a row just beyond the support; its weight is 0 and it is
            // skipped.
            for (int j = int(std::floor(cy - support * wy)); j <= int(std::ceil(cy + support * wy)); j++) {
                double ky = KernelOf(f, (j + 0.5 - cy) / wy, &support);
                if (ky == 0)
                    continue;
                for (int i = int(std::floor(cx - support * wx)); i <= int(std::ceil(cx + support * wx)); i++) {
                    double k = ky * KernelOf(f, (i + 0.5 - cx) / wx, &support);
                    if (k == 0)
                        continue;
                    // Only the address is clamped, not the weight: positions outside the image
                    // count as repeats of the border pixel.
                    const uint8_t *p = img.At(std::clamp(i, 0, img.width - 1), std::clamp(j, 0, img.height - 1));
                    for (int c = 0; c < 3; c++)
                        sum[c] += k * p[c];
                    total += k;
                }
            }
            uint8_t *o = out.At(x, y);
            // Dividing by the total makes the weights sum to 1, so a flat area keeps its colour.
            // Negative lobes can push a sum below 0 or above 255, hence the clamp before the
            // narrowing to a byte.
            for (int c = 0; c < 3; c++)
                o[c] = uint8_t(std::clamp(std::lround(sum[c] / total), 0L, 255L));
        }
    }
    return out;
}

}  // namespace

// The size is rounded to the nearest pixel: 101 wide at 0.5 becomes 51. After that the filter
// picks one of three routes: point sampling here, KernelResize, or OpenCV.
RgbImage Scaled(const RgbImage &img, double factor, Filter filter)
{
    int w = int(img.width * factor + 0.5), h = int(img.height * factor + 0.5);
    if (filter == Filter::Point) {
        // Each axis at its own scale, as the rounded size makes it.
        RgbImage out(w, h);
        // Samples the source pixel under each destination pixel's centre: from 10 wide to 4,
        // columns 1, 3, 6 and 8. OpenCV's nearest starts from the pixel's left edge and takes 0,
        // 2, 5 and 7, which is why Point is a case apart from Nearest. The min keeps the index
        // inside the source.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out.SetPixel(x, y, img.Pixel(std::min(int((x + 0.5) * img.width / w), img.width - 1),
                                             std::min(int((y + 0.5) * img.height / h), img.height - 1)));
        return out;
    }
    if (filter == Filter::CatmullRom || filter == Filter::Mitchell || filter == Filter::Lanczos)
        return KernelResize(img, w, h, filter);
    // `src` is a view of the image's own bytes, not a copy, and needs its rows packed at three
    // bytes a pixel. The const_cast is there for Mat's constructor; resize only reads the source.
    cv::Mat src(img.height, img.width, CV_8UC3, const_cast<uint8_t *>(img.rgb.data())), dst;
    // A filter not named here falls through to bilinear.
    int how = filter == Filter::Nearest ? cv::INTER_NEAREST : filter == Filter::Box ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::resize(src, dst, cv::Size(w, h), 0, 0, how);
    RgbImage out(dst.cols, dst.rows);
    for (int y = 0; y < dst.rows; y++)
        std::copy(dst.ptr<uint8_t>(y), dst.ptr<uint8_t>(y) + dst.cols * 3, out.At(0, y));
    return out;
}

// A round trip through the encoder and the program's own DecodeImage, so the result carries both
// the compression loss and whatever the decoder does.
RgbImage Jpeg(const RgbImage &img, int quality)
{
    std::string bytes = JpegBytes(img, quality);
    RgbImage out;
    std::string why;
    EXPECT_TRUE(zantbug::verdict::DecodeImage(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &out, &why))
        << why;
    return out;
}

namespace {

// A profile's bytes, the profile closed.
std::string ProfileBytes(cmsHPROFILE p)
{
    // The first call, without a buffer, only reports the size; the second fills the string.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// The bytes of an RGB profile with D65's white, these primaries and one
// curve for all three channels (which it takes).
std::string RgbProfile(const cmsCIExyYTRIPLE &primaries, cmsToneCurve *curve)
{
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copy of the curve, so the curve is freed here. Callers must pass a
    // fresh one and not touch it afterwards.
    cmsFreeToneCurve(curve);
    return ProfileBytes(p);
}

cmsToneCurve *SrgbCurve()
{
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, srgb);
}

// `img` converted from the profile `from` to `to`, sRGB where either is
// empty.
RgbImage Converted(const RgbImage &img, const std::string &from, const std::string &to)
{
    auto open = [](const std::string &bytes) {
        return bytes.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    };
    cmsHPROFILE in = open(from), out = open(to);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // Copied for its size; the transform then overwrites the pixels.
    RgbImage result = img;
    // The length is in pixels, not bytes. One call covers the whole image because rows follow each
    // other without padding.
    cmsDoTransform(t, img.rgb.data(), result.rgb.data(), cmsUInt32Number(img.width * img.height));
    cmsDeleteTransform(t);
    cmsCloseProfile(out);
    cmsCloseProfile(in);
    return result;
}

}  // namespace

// With the sRGB curve the profile differs from sRGB in its primaries alone; otherwise the exponent
// is 563 / 256 = 2.19921875.
std::string AdobeRgbProfile(bool srgbCurve)
{
    return RgbProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                      srgbCurve ? SrgbCurve() : cmsBuildGamma(nullptr, 563.0 / 256));
}

// Shares its curve and white with sRGB, so a conversion changes colours through the primaries
// only, and greys stay nearly as they were.
std::string DisplayP3Profile()
{
    return RgbProfile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}, SrgbCurve());
}

RgbImage InProfile(const RgbImage &img, const std::string &profile) { return Converted(img, "", profile); }

// `gamma` is the encoding exponent, as a PNG's gAMA chunk states it, while the profile's curve
// decodes, hence the inverse: 0.45455 gives a curve of about 2.2. Without `adobePrimaries` the
// primaries are sRGB's.
std::string GammaProfile(double gamma, bool adobePrimaries)
{
    return RgbProfile(adobePrimaries ? cmsCIExyYTRIPLE{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}
                                     : cmsCIExyYTRIPLE{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}},
                      cmsBuildGamma(nullptr, 1 / gamma));
}

RgbImage InGamma(const RgbImage &img, double gamma, bool adobePrimaries)
{
    return InProfile(img, GammaProfile(gamma, adobePrimaries));
}

// The opposite direction to InProfile. Going there and back need not restore each value, since
// both steps round to 8 bits.
RgbImage FromProfile(const RgbImage &img, const std::string &profile) { return Converted(img, profile, ""); }

// Writes the pixels unchanged, whatever colour chunks are asked for: the chunks only claim a
// colour space. For pixels that match the claim, convert first with InProfile or InGamma.
std::string PngBytesWith(const RgbImage &img, const PngChunks &chunks)
{
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string *>(png_get_io_ptr(p))->append(reinterpret_cast<char *>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The name is a fixed label, the same for whichever profile's bytes are embedded.
    if (!chunks.iccp.empty())
        png_set_iCCP(png, info, "Adobe RGB (1998)", 0, reinterpret_cast<png_const_bytep>(chunks.iccp.data()),
                     png_uint_32(chunks.iccp.size()));
    if (chunks.adobeChrm)
        png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
    // With both flags set, these values replace the Adobe ones, as an info struct holds a single
    // cHRM.
    if (chunks.srgbChrm)
        png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
    // A gamma of 0 or below leaves the chunk out.
    if (chunks.gamma > 0)
        png_set_gAMA(png, info, chunks.gamma);
    if (chunks.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Writes what was set above ahead of the pixels, so colour chunks must be set before this
    // call.
    png_write_info(png, info);
    for (int y = 0; y < img.height; y++)
        png_write_row(png, const_cast<png_bytep>(img.At(0, y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

RgbImage PngDecoded(const RgbImage &img, const PngChunks &chunks)
{
    std::string bytes = PngBytesWith(img, chunks);
    RgbImage out;
    std::string why;
    EXPECT_TRUE(zantbug::verdict::DecodeImage(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &out, &why))
        << why;
    return out;
}

namespace {

// The file's pixels: RGB as they are, printers' inks, or grey levels.
enum class Ink { Rgb, Cmyk, Grey };

// The image in grey levels, by Rec. 601's weights.
std::vector<uint8_t> GreyLevels(const RgbImage &img)
{
    std::vector<uint8_t> grey(size_t(img.width) * img.height);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            const uint8_t *p = img.At(x, y);
            // The weights add up to 1, so a grey pixel keeps its level and no result exceeds 255.
            // Pure red becomes 76.
            grey[size_t(y) * img.width + x] = uint8_t(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
        }
    return grey;
}

// The encoder behind all the JPEG functions here. The pixels are taken as they are; a non-empty
// `icc` is embedded without converting anything to it.
std::string JpegOf(const RgbImage &img, int quality, const std::string &icc, Ink ink)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // Given a null buffer, the library allocates one and enlarges it as needed. The pointer and
    // size are final only after jpeg_finish_compress, and the buffer is ours to free.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(img.width);
    c.image_height = JDIMENSION(img.height);
    c.input_components = ink == Ink::Cmyk ? 4 : ink == Ink::Grey ? 1 : 3;
    c.in_color_space = ink == Ink::Cmyk ? JCS_CMYK : ink == Ink::Grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
    // that is set afterwards.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // The profile's markers must go between the start of compression and the first scanline.
    if (!icc.empty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET *>(icc.data()), unsigned(icc.size()));
    std::vector<uint8_t> row(size_t(img.width) * 4), grey = ink == Ink::Grey ? GreyLevels(img) : std::vector<uint8_t>();
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (c.next_scanline < c.image_height) {
        const uint8_t *p = img.At(0, int(c.next_scanline));
        JSAMPROW r = const_cast<uint8_t *>(p);
        if (ink == Ink::Cmyk) {
            // Adobe's inverted CMYK: 255 is no ink.
            for (int x = 0; x < img.width; x++) {
                // The ink common to all three colours moves to black. Pixel (200, 100, 50) needs
                // inks 55, 155 and 205, so k = 55 and 0, 100 and 150 remain; stored inverted that
                // is 255, 155, 105 and 200 for black.
                int k = std::min({255 - p[3 * x], 255 - p[3 * x + 1], 255 - p[3 * x + 2]});
                for (int ch = 0; ch < 3; ch++)
                    row[size_t(4 * x + ch)] = uint8_t(255 - (255 - p[3 * x + ch] - k));
                row[size_t(4 * x + 3)] = uint8_t(255 - k);
            }
            r = row.data();
        } else if (ink == Ink::Grey) {
            r = grey.data() + size_t(c.next_scanline) * img.width;
        }
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char *>(buf), size);
    free(buf);
    return bytes;
}

}  // namespace

std::string JpegBytes(const RgbImage &img, int quality) { return JpegOf(img, quality, "", Ink::Rgb); }

// Embeds the profile but leaves the pixels alone, unlike JpegInProfile, which converts them first.
std::string JpegBytesWithProfile(const RgbImage &img, int quality, const std::string &icc)
{
    return JpegOf(img, quality, icc, Ink::Rgb);
}

// Since the pixels are converted to the profile that is then embedded, a decoder that honours it
// gets back roughly `img`; one that ignores it shows shifted colours.
RgbImage JpegInProfile(const RgbImage &img, int quality, const std::string &icc)
{
    std::string bytes = JpegBytesWithProfile(InProfile(img, icc), quality, icc);
    RgbImage out;
    std::string why;
    EXPECT_TRUE(zantbug::verdict::DecodeImage(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &out, &why))
        << why;
    return out;
}

std::string CmykJpegBytes(const RgbImage &img) { return JpegOf(img, 90, "", Ink::Cmyk); }

std::string GreyPngBytes(const RgbImage &img)
{
    std::vector<uint8_t> grey = GreyLevels(img);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // With no memory given, this call only works out the size. The row stride of 0 means rows
    // packed without gaps, as GreyLevels lays them out.
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, grey.data(), 0, nullptr));
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, grey.data(), 0, nullptr));
    // Cuts the string to the length the second call reports as written.
    bytes.resize(size);
    return bytes;
}

std::string GreyJpegBytes(const RgbImage &img, int quality, const std::string &icc)
{
    return JpegOf(img, quality, icc, Ink::Grey);
}

// A single-channel profile, meant for grey files such as GreyJpegBytes makes; the other profile
// functions here build RGB ones.
std::string GreyProfile()
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return ProfileBytes(p);
}

// Recolours everything but the two card areas, which both start at row 0, one at column 0 and the
// other at kRightCardX. The positions are unscaled client pixels, so this has to come before any
// scaling or placing on a desktop.
RgbImage WindowColour(const RgbImage &client, uint32_t colour)
{
    RgbImage out = client;
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++) {
            bool card = y < zantbug::kCardHeight &&
                        (x < zantbug::kCardWidth ||
                         (x >= zantbug::kRightCardX && x < zantbug::kRightCardX + zantbug::kCardWidth));
            if (!card)
                out.SetPixel(x, y, colour);
        }
    return out;
}

namespace {

// Clips the rectangle to the image, so callers may pass one that hangs over an edge: x = -4 with w
// = 10 fills columns 0 to 5. A width or height of 0 or less draws nothing.
void Fill(RgbImage &img, int x, int y, int w, int h, uint32_t colour)
{
    for (int j = std::max(0, y); j < std::min(img.height, y + h); j++)
        for (int i = std::max(0, x); i < std::min(img.width, x + w); i++)
            img.SetPixel(i, j, colour);
}

// A window as a desktop shows it: frame, caption, client colour.
void OtherWindow(RgbImage &img, int x, int y, int w, int h, uint32_t client)
{
    // Painted back to front, each rectangle covering part of the last. The client keeps 8 pixels
    // of frame at the sides and bottom and starts 31 rows down, so a 300 by 200 window has a
    // client of 284 by 161.
    Fill(img, x, y, w, h, 0xF0F0F0);
    Fill(img, x + 1, y + 1, w - 2, 22, 0x2B5797);
    Fill(img, x + 8, y + 31, w - 16, h - 39, client);
}

}  // namespace

// (x, y) is where the client's own top left pixel lands; frame and caption are drawn outside it.
// The client goes on last and so covers the other windows. A client of width 0 gives the bare
// desktop.
RgbImage Desktop(const RgbImage &client, int x, int y, double frameScale)
{
    RgbImage d(1280, 800);
    // A gradient without red: green runs from 0x10 to 0x4F downwards, blue from 0x60 to 0x9F
    // across.
    for (int j = 0; j < d.height; j++)
        for (int i = 0; i < d.width; i++)
            d.SetPixel(i, j, uint32_t(0x10 + j * 0x40 / 800) << 8 | uint32_t(0x60 + i * 0x40 / 1280));
    OtherWindow(d, 40, 40, 300, 200, 0xFF0000);
    OtherWindow(d, 700, 60, 260, 180, 0x00FF00);
    // A green window with red and black blocks, card-sized and smaller.
    OtherWindow(d, 60, 420, 420, 300, 0x00FF00);
    // Blocks 71 wide at steps of 80 leave gaps of 9 pixels. The green bar inside grows from 20 to
    // 52 wide and the black one below from 4 to 8 high, so no two are alike.
    for (int k = 0; k < 5; k++) {
        Fill(d, 80 + k * 80, 470, 71, 96, 0xFF0000);
        Fill(d, 90 + k * 80, 480, 20 + k * 8, 10, 0x00FF00);
        Fill(d, 84 + k * 80, 600, 60, 4 + k, 0x000000);
    }
    OtherWindow(d, 1000, 400, 240, 300, 0xFFFFFF);
    // Dark bars of uneven length, like lines of text: 60, 97, 134, 171, then 68 as the remainder
    // wraps.
    for (int k = 0; k < 12; k++)
        Fill(d, 1020, 440 + k * 20, 60 + (k * 37) % 140, 8, 0x202020);
    if (client.width == 0)
        return d;
    // Rounded to whole pixels: at a scale of 1.5 the frame is 12 wide and the caption 35 high.
    int frame = int(8 * frameScale + 0.5), caption = int(23 * frameScale + 0.5);
    OtherWindow(d, x - frame, y - frame - caption, client.width + 2 * frame, client.height + 2 * frame + caption,
                0xFFFFFF);
    // OtherWindow's caption is 22 rows at any scale, so it is painted over at the scaled height.
    // At scale 1 the two coincide.
    Fill(d, x - frame + 1, y - frame - caption + 1, client.width + 2 * frame - 2, caption - 1, 0x2B5797);
    // The client may hang over the desktop's edges, negative x or y included; what falls outside
    // is dropped.
    for (int j = 0; j < client.height; j++)
        for (int i = 0; i < client.width; i++)
            if (x + i >= 0 && y + j >= 0 && x + i < d.width && y + j < d.height)
                d.SetPixel(x + i, y + j, client.Pixel(i, j));
    return d;
}

RgbImage OnWallpaper(const RgbImage &client, int x, int y, bool photo, uint32_t plain)
{
    RgbImage d(1280, 800);
    // A fixed seed makes the wallpaper the same on every run.
    uint32_t seed = 2024;
    for (int j = 0; j < d.height; j++)
        for (int i = 0; i < d.width; i++) {
            if (!photo) {
                d.SetPixel(i, j, plain);
                continue;
            }
            seed = seed * 1103515245 + 12345;
            // The top five bits of the generator, 0 to 31, become noise from -16 to 15, shared by
            // the pixel's three channels.
            int noise = int(seed >> 27) - 16;
            // Slow waves plus noise. The waves add at most 100 either way, so values stay between
            // 12 and 243 and the clamp is only a guard. Each channel gets its own frequencies, so
            // hues vary across the picture.
            auto channel = [&](double a, double b, double c) {
                double v = 128 + 60 * std::sin(i * a + j * b) + 40 * std::cos(i * c - j * a) + noise;
                return uint32_t(std::clamp(int(v), 0, 255));
            };
            d.SetPixel(i, j, channel(0.011, 0.017, 0.023) << 16 | channel(0.019, 0.007, 0.013) << 8 |
                                 channel(0.005, 0.029, 0.031));
        }
    // The frame is 4 pixels at the sides and bottom and 27 above; the caption's 22 rows leave 4
    // rows of frame between it and the client.
    Fill(d, x - 4, y - 27, client.width + 8, client.height + 31, 0xF0F0F0);
    Fill(d, x - 3, y - 26, client.width + 6, 22, 0x2B5797);
    // Unlike Desktop, this copy does no clipping of its own, so the client has to lie wholly
    // inside the 1280 by 800 picture.
    for (int j = 0; j < client.height; j++)
        for (int i = 0; i < client.width; i++)
            d.SetPixel(x + i, y + j, client.Pixel(i, j));
    return d;
}

RgbImage FramedByLine(const RgbImage &client, int x, int y, uint32_t line, uint32_t frame, uint32_t desktop)
{
    RgbImage d(1280, 800);
    Fill(d, 0, 0, d.width, d.height, desktop);
    Fill(d, x - 5, y - 29, client.width + 10, client.height + 34, frame);
    Fill(d, x - 4, y - 28, client.width + 8, 22, 0x2B5797);
    // Filled as a solid rectangle one pixel larger on each side. The client copied over it leaves
    // just the ring, so the line must be drawn after the frame and before the client.
    Fill(d, x - 1, y - 1, client.width + 2, client.height + 2, line);
    for (int j = 0; j < client.height; j++)
        for (int i = 0; i < client.width; i++)
            d.SetPixel(x + i, y + j, client.Pixel(i, j));
    return d;
}

// Works on a copy, so `img` can be reused for other covers. The cover may extend past the image's
// edges.
RgbImage CoveredBy(const RgbImage &img, int x, int y, int w, int h, Cover kind)
{
    RgbImage out = img;
    if (kind == Cover::Plain) {
        Fill(out, x, y, w, h, 0xA0A0A0);
        Fill(out, x + 1, y + 1, w - 2, h - 2, 0xFFFFFF);
        return out;
    }
    if (kind == Cover::Framed) {
        Fill(out, x, y, w, h, 0xF0F0F0);
        // The caption is a sixth of the height but at least 4 rows. For h = 60 it takes 10, the
        // white area starts 12 rows down and is 45 high, and 3 rows of frame remain below.
        Fill(out, x + 1, y + 1, w - 2, std::max(h / 6, 4), 0x2B5797);
        Fill(out, x + 3, y + 2 + std::max(h / 6, 4), w - 6, h - 5 - std::max(h / 6, 4), 0xFFFFFF);
        return out;
    }
    // Inside the ellipse of radii a, b around the centre, by the distance
    // of a pixel's centre from it in units of the radii.
    double cx = x + w / 2.0, cy = y + h / 2.0, a = w / 2.0, b = h / 2.0;
    for (int j = std::max(0, y); j < std::min(out.height, y + h); j++)
        for (int i = std::max(0, x); i < std::min(out.width, x + w); i++) {
            double dx = (i + 0.5 - cx) / a, dy = (j + 0.5 - cy) / b, r = std::sqrt(dx * dx + dy * dy);
            if (r > 1)
                continue;
            // Distances in units of a pupil's radii, 0.18 of the ellipse's. The pupils sit 2.2
            // such units left and right of the centre, about 0.4 of a, and a tenth of b below it.
            double px = (i + 0.5 - cx) / (a * 0.18), py = (j + 0.5 - cy - b * 0.1) / (b * 0.18);
            bool pupil = std::min(std::hypot(px + 2.2, py), std::hypot(px - 2.2, py)) < 1;
            // The black outline is about 4 pixels thick along the shorter radius: with a radius of
            // 40 there, it covers r above 0.9.
            out.SetPixel(i, j, r > 1 - 4 / std::min(a, b) || pupil ? 0x000000 : 0xFFFFFF);
        }
    return out;
}

}  // namespace verdicttest
