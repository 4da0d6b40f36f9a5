// picture.h - an RGB image in memory, for the pictures tests and benchmarks
// compare. It needs nothing beyond the C++ library; image.h adds PNG files
// and GoogleTest comparison.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // The w x h part of this image at (x, y); in image.cpp.
    Image Crop(int x, int y, int w, int h) const;
};

}  // namespace testsupport
