// grey.h - screenshots as brightness pictures for the search: shrunk by
// area averaging and matched with the card's pattern by normalised
// cross-correlation.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "verdict/image_file.h"

namespace zantbug::verdict {

// A brightness picture, row by row.
struct Grey {
    int w = 0, h = 0;
    std::vector<float> v;
    Grey() = default;
    Grey(int w_, int h_, float fill = 0) : w(w_), h(h_), v(size_t(w_) * size_t(h_), fill) {}
    float *Row(int y) { return v.data() + size_t(y) * size_t(w); }
    const float *Row(int y) const { return v.data() + size_t(y) * size_t(w); }
    float &At(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
    float At(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)]; }
    double Mean() const
    {
        double sum = 0;
        for (float f : v)
            sum += f;
        return v.empty() ? 0 : sum / double(v.size());
    }
};

// `src` resized to w x h by area averaging: each new pixel the mean of the
// old ones it covers, in part or whole.
Grey Resize(const Grey &src, int w, int h);

// `g` with `padW` columns and `padH` rows of `fill` around it.
Grey Padded(const Grey &g, int padW, int padH, float fill);

// Normalised cross-correlation of `templ` at every place in `img` where it
// lies whole, or only in its first `rows` rows and, across, in `spans`
// (column ranges [first, end)); 0 where the image is flat, where the
// correlation means nothing, and no work is spent there.
using Spans = std::vector<std::pair<int, int>>;
Grey Correlate(const Grey &img, const Grey &templ, int rows = 1 << 30, const Spans &spans = {});

// The screenshot's brightness shrunk to w x h in one pass over its rows,
// each image pixel added to the one shrunk pixel its centre falls in: no
// full-size copy of a screenshot that may have 33 million pixels.
Grey ShrunkBrightness(const RgbImage &img, int w, int h);

}  // namespace zantbug::verdict
