// image.cpp - PNG files through libpng's simplified API, and exact compare.
#include "support/image.h"

#include <png.h>

#include <cstdio>

namespace testsupport {

// Moves pictures between PNG files and 0x00RRGGBB pixels in memory, and compares two of them pixel
// by pixel. Reading and writing both go through a packed buffer of three bytes per pixel, red
// first, with no padding between rows. The comparison calls the writer only when the images
// differ, so a passing test leaves no pictures.
Image Image::Crop(int x, int y, int w, int h) const
{
    Image out(w, h);
    // At checks no bounds, so the caller must keep the whole rectangle inside this image.
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            out.At(i, j) = At(x + i, y + j);
    return out;
}

bool ReadPng(const std::string &path, Image *out)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGB;
    // The size macro reads png.format, so the format has to be set first; a 100 x 50 picture takes
    // 15000 bytes.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    *out = Image(int(png.width), int(png.height));
    for (size_t i = 0; i < out->px.size(); i++)
        out->px[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    return true;
}

bool WritePng(const std::string &path, const Image &img)
{
    std::vector<uint8_t> rgb(img.px.size() * 3);
    for (size_t i = 0; i < img.px.size(); i++) {
        rgb[3 * i] = uint8_t(img.px[i] >> 16);
        rgb[3 * i + 1] = uint8_t(img.px[i] >> 8);
        rgb[3 * i + 2] = uint8_t(img.px[i]);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

std::string OutputPath(const std::string &name)
{
    return std::string(TEST_OUTPUT_DIR) + "/" + name;
}

::testing::AssertionResult ImagesEqual(const std::string &name, const Image &expected, const Image &actual)
{
    // Pixels are compared at equal coordinates, so different sizes must end here, before At could
    // index outside the smaller image.
    if (expected.width != actual.width || expected.height != actual.height) {
        WritePng(OutputPath(name + ".out.png"), actual);
        return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                             << ", expected " << expected.width << "x" << expected.height;
    }
    long count = 0;
    int fx = -1, fy = -1;
    Image diff(expected.width, expected.height);
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++) {
            bool same = expected.At(x, y) == actual.At(x, y);
            // An equal pixel is dimmed to a quarter: 0xFFFFFF becomes 0x3F3F3F, the mask dropping
            // bits shifted in from the neighbouring channel.
            diff.At(x, y) = same ? (expected.At(x, y) >> 2) & 0x3F3F3F : 0xFF00FF;
            // count rises at differing pixels only; the first one met, row by row from the top,
            // sets fx and fy.
            if (!same && count++ == 0) {
                fx = x;
                fy = y;
            }
        }
    if (count == 0)
        return ::testing::AssertionSuccess();
    WritePng(OutputPath(name + ".out.png"), actual);
    WritePng(OutputPath(name + ".diff.png"), diff);
    char first[96];
    std::snprintf(first, sizeof first, "first at (%d,%d): 0x%06X, expected 0x%06X", fx, fy,
                  unsigned(actual.At(fx, fy)), unsigned(expected.At(fx, fy)));
    return ::testing::AssertionFailure() << name << ": " << count << " pixels differ, " << first << "; see "
                                         << OutputPath(name + ".diff.png");
}

}  // namespace testsupport
