// image.h - RGB images for exact pixel tests: PNG in and out, comparison
// that leaves NAME.out.png and NAME.diff.png behind on a mismatch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> px;  // 0x00RRGGBB, top row first

    Image() = default;
    Image(int w, int h, uint32_t fill = 0) : width(w), height(h), px(size_t(w) * size_t(h), fill) {}
    uint32_t &At(int x, int y) { return px[size_t(y) * width + x]; }
    uint32_t At(int x, int y) const { return px[size_t(y) * width + x]; }
    // The w x h part of this image at (x, y).
    Image Crop(int x, int y, int w, int h) const;
};

bool ReadPng(const std::string &path, Image *out);
bool WritePng(const std::string &path, const Image &img);

// Where a test may write files: TEST_OUTPUT_DIR/<name>.
std::string OutputPath(const std::string &name);

// Exact comparison. On a mismatch writes <name>.out.png (actual) and
// <name>.diff.png (differing pixels in magenta) to the output folder and
// reports the first differing pixel and the count.
::testing::AssertionResult ImagesEqual(const std::string &name, const Image &expected, const Image &actual);

}  // namespace testsupport
