// surface.h - the pixels of one window's client area.
//
// The layer draws into these itself; a display driver only shows parts of
// them. Pixels are 32-bit 0x00RRGGBB, the layout of a depth-24 X visual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace w32 {

// The allocator of surface pixels: the nothrow operator new, with a failure
// thrown here as std::bad_alloc. So a failed allocation reaches
// Surface::Resize the same way in every build; under AddressSanitizer the
// throwing operator new ends the process instead of throwing.
template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U> &) {}
    T *allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void *p = ::operator new(n * sizeof(T), std::nothrow);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) { ::operator delete(p); }
    friend bool operator==(const PixelAllocator &, const PixelAllocator &) { return true; }
};

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t, PixelAllocator<uint32_t>> pixels;  // row-major, width pixels per row

    uint32_t *Row(int y) { return pixels.data() + size_t(y) * size_t(width); }
    const uint32_t *Row(int y) const { return pixels.data() + size_t(y) * size_t(width); }

    // Change the size, keeping the content anchored at the top-left corner;
    // new pixels are 0. False, with the surface as it was, when the memory
    // for the new size cannot be had.
    bool Resize(int w, int h);
};

// 0x00BBGGRR (COLORREF) to 0x00RRGGBB and back.
inline uint32_t PixelFromColorref(uint32_t c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline uint32_t ColorrefFromPixel(uint32_t p)
{
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

}  // namespace w32
