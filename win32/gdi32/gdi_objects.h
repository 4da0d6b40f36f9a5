// gdi_objects.h - gdi32's object model: bitmaps, DCs and the handle table
// that holds them.
//
// Bitmaps come in two formats: monochrome (1 bit per pixel, most significant
// bit leftmost, 1 = white, rows padded to a 16-bit word as in a Windows DDB)
// and colour (32-bit 0x00RRGGBB pixels). Rows are stored top row first.
//
// A DC is either a memory DC, which draws into the bitmap selected into it,
// or a surface DC, which draws into a window's surface through a clip region.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/handle_table.h"
#include "base/region.h"
#include "base/surface.h"

namespace w32::gdi {

// Larger bitmaps are refused rather than allocated.
constexpr int kMaxBitmapSide = 32767;
constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 28;

struct Object {
    virtual ~Object() = default;
};

struct Bitmap : Object {
    int width = 0;
    int height = 0;
    int bpp = 0;            // 1 or 32
    size_t stride = 0;      // bytes per row
    std::vector<uint8_t> bits;
    uintptr_t selectedIn = 0;  // memory DC holding it, or 0 (never set for stock)
    bool stock = false;

    uint8_t *Row(int y) { return bits.data() + size_t(y) * stride; }
    const uint8_t *Row(int y) const { return bits.data() + size_t(y) * stride; }
};

struct Dc : Object {
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    uintptr_t bitmap = 0;        // memory DC: the selected bitmap (the stock one at first)
    Surface *surface = nullptr;  // surface DC: where it draws, clipped to `clip`
    Region clip;

    bool IsMemory() const { return surface == nullptr; }
};

// Where a DC's pixels are, as the raster code sees them.
struct Pixels {
    int width = 0;
    int height = 0;
    int bpp = 0;
    size_t stride = 0;
    uint8_t *data = nullptr;

    uint8_t *Row(int y) const { return data + size_t(y) * stride; }
};

// ---- objects.cpp: the handle table and bitmaps ----

HandleTable<Object> &Objects();

// Typed lookups: nullptr for NULL, stale or foreign handles.
Bitmap *FindBitmap(const void *h);

// The 1x1 monochrome bitmap every memory DC starts with.
uintptr_t StockBitmap();

// A new bitmap of this format, zero-filled; 0 when the size is refused or
// memory is short.
uintptr_t NewBitmap(int width, int height, int bpp);

// Delete a bitmap that no DC holds; a stock bitmap stays. FALSE for
// anything else.
BOOL DeleteBitmap(uintptr_t h);

// ---- dc.cpp: DCs, over the bitmaps above ----

Dc *FindDc(const void *h);        // memory or surface DC
Dc *FindMemoryDc(const void *h);

// Delete a memory DC, giving its bitmap back. FALSE for anything else.
BOOL DeleteMemoryDc(uintptr_t h);

// The DC's drawing target. `dc` must be valid.
Pixels TargetOf(const Dc &dc);

// Call f(rect) for each rectangle the DC may draw on: the clip region cut to
// the surface, or the whole selected bitmap. The rectangles are disjoint.
template <class F>
void ForEachDrawableRect(const Dc &dc, const Pixels &target, F f)
{
    RECT bounds{0, 0, target.width, target.height};
    if (dc.IsMemory()) {
        f(bounds);
        return;
    }
    for (const RECT &r : dc.clip.Rects()) {
        RECT c = RectIntersect(r, bounds);
        if (!RectIsEmpty(c))
            f(c);
    }
}

inline uintptr_t HandleValue(const void *h) { return reinterpret_cast<uintptr_t>(h); }
template <class H>
inline H AsHandle(uintptr_t v)
{
    return reinterpret_cast<H>(v);
}

// Colours of the two formats: COLORREF to a 0x00RRGGBB pixel, and to a
// monochrome bit by brightness (white side of the middle grey is 1).
inline uint32_t PixelOf(COLORREF c) { return PixelFromColorref(c & 0x00FFFFFF); }
inline int MonoBitOf(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) >= 383 ? 1 : 0; }

}  // namespace w32::gdi
