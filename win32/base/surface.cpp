// surface.cpp - resizing a window surface.
#include "surface.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace w32 {

bool Surface::Resize(int w, int h)
{
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    if (w == width && h == height)
        return true;
    // Past this check assign can only fail for want of memory.
    decltype(pixels) next;
    if (uint64_t(w) * uint64_t(h) > next.max_size())
        return false;
    try {
        next.assign(size_t(w) * size_t(h), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    int keepW = std::min(w, width), keepH = std::min(h, height);
    for (int y = 0; y < keepH; y++)
        std::memcpy(&next[size_t(y) * w], Row(y), size_t(keepW) * sizeof(uint32_t));
    pixels.swap(next);
    width = w;
    height = h;
    return true;
}

}  // namespace w32
