// surface.cpp - resizing a window surface.
#include "surface.h"

#include <algorithm>
#include <cstring>

namespace w32 {

void Surface::Resize(int w, int h)
{
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    if (w == width && h == height)
        return;
    std::vector<uint32_t> next(size_t(w) * size_t(h), 0);
    int keepW = std::min(w, width), keepH = std::min(h, height);
    for (int y = 0; y < keepH; y++)
        std::memcpy(&next[size_t(y) * w], Row(y), size_t(keepW) * sizeof(uint32_t));
    pixels.swap(next);
    width = w;
    height = h;
}

}  // namespace w32
