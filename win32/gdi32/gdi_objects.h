// gdi_objects.h - gdi32's object model: bitmaps, DCs and the handle table
// that holds them.
//
// A device-dependent bitmap (DDB) comes in two formats: monochrome (1 bit
// per pixel, most significant bit leftmost, 1 = white, rows padded to a
// 16-bit word as in a Windows DDB) and colour (32-bit 0x00RRGGBB pixels,
// which in memory is blue, green, red, 0). Rows are stored top row first.
//
// A DIB section is a bitmap whose bits are a DIB's, where the program can
// reach them: 1, 4 or 8 bits per pixel indexing its colour table, 24 (blue,
// green, red) or 32 (blue, green, red, unused); rows padded to a DWORD,
// bottom row first unless it was made top-down.
//
// A DC is either a memory DC, which draws into the bitmap selected into it,
// or a surface DC, which draws into a window's surface through a clip region.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A DIB section's header (as it was made: its biHeight keeps its sign) and
// colour table (bpp 8 or less).
struct DibSectionInfo {
    BITMAPINFOHEADER header = {};
    std::vector<RGBQUAD> colours;
};

struct Bitmap : Object {
    int width = 0;
    int height = 0;
    int bpp = 0;            // a DDB: 1 or 32; a DIB section: 1, 4, 8, 24 or 32
    size_t stride = 0;      // bytes per row
    std::vector<uint8_t> bits;
    uintptr_t selectedIn = 0;  // memory DC holding it, or 0 (never set for stock)
    bool stock = false;
    // A DIB section's own, NULL for a DDB (kept apart so that a DDB stays
    // small: LoadBitmapA makes one per card).
    std::unique_ptr<DibSectionInfo> dib;

    bool BottomUp() const { return dib && dib->header.biHeight > 0; }
};

struct Dc : Object {
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    uintptr_t bitmap = 0;        // memory DC: the selected bitmap (the stock one at first)
    Surface *surface = nullptr;  // surface DC: where it draws, clipped to `clip`
    Region clip;
    bool screen = false;         // the surface DC of GetDC(NULL)

    bool IsMemory() const { return surface == nullptr; }
};

// Where a DC's pixels are, as the raster code sees them, or a DIB's that
// the program passed in: rows from the top, `stride` bytes apart (negative
// when the bottom row comes first in memory). A 1-bit format without
// `colours` is a monochrome DDB, whose 0 and 1 take the destination's
// text and background colours on a colour target; with `colours`, each
// value up to 8 bits indexes them.
struct Pixels {
    int width = 0;
    int height = 0;
    int bpp = 0;
    ptrdiff_t stride = 0;
    uint8_t *data = nullptr;  // the top row
    const RGBQUAD *colours = nullptr;
    int colourCount = 0;

    uint8_t *Row(int y) const { return data + ptrdiff_t(y) * stride; }
    bool IsMonoDdb() const { return bpp == 1 && colours == nullptr; }
    // The memory the rows take, lowest address first.
    uint8_t *Lowest() const { return stride < 0 ? data + ptrdiff_t(height - 1) * stride : data; }
    size_t Bytes() const { return size_t(stride < 0 ? -stride : stride) * size_t(height); }
};

// The rows of a bitmap as Pixels.
Pixels PixelsOf(Bitmap &bm);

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

// ---- dib_section.cpp: DIB sections ----

// A DIB section of this header and colour table (the colours are for bpp 8
// or less: 2^bpp of them, or fewer), zero-filled; 0 when the format is
// refused or memory is short.
uintptr_t NewDibSection(const BITMAPINFOHEADER &header, const std::vector<RGBQUAD> &colours);

// A DIB section of `like`'s format at another size (what
// CreateCompatibleBitmap makes for a DC holding one).
uintptr_t NewDibSectionLike(const Bitmap &like, int width, int height);

// ---- batch.cpp: drawing queued on the calling thread ----

// BitBlt into a DIB section's DC is queued, as Windows queues BOOL calls;
// the queue runs at GdiFlush, at the batch limit, and at FlushBatch: every
// GDI call that does not return BOOL calls it first, and so does anything
// that deletes what a queued call may use. Inline, as ZantBug's painting
// passes it a dozen times with nothing queued.
extern thread_local constinit unsigned t_batchQueued;  // calls queued on this thread
void RunBatchedCalls();
inline void FlushBatch()
{
    if (t_batchQueued != 0) [[unlikely]]
        RunBatchedCalls();
}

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
