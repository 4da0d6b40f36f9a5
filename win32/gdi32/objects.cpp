// objects.cpp - the GDI handle table and bitmap objects: creation, query,
// deletion. DCs (dc.cpp) build on this file, never the other way round.
//
// W32_GDI_REPORT=1 makes a program say, once its WinMain has returned, how
// many GDI objects it left alive (a leak check for tests and for people).
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/env.h"
#include "base/out_of_memory.h"
#include "base/say.h"
#include "gdi32/gdi_internal.h"
#include "gdi32/gdi_objects.h"
#include "trace/trace.h"

namespace w32::gdi {

namespace {

// What gdi32 remembers: its objects and the stock bitmap. Made on first
// use, so that any caller finds it made. (bitblt.cpp keeps a table of two
// colours as a cache of its own.)
struct Gdi32State {
    HandleTable<Object> objects;
    uintptr_t stockBitmap = 0;
};

Gdi32State &Gdi32()
{
    static Gdi32State state;
    return state;
}

}  // namespace

HandleTable<Object> &Objects()
{
    return Gdi32().objects;
}

Bitmap *FindBitmap(const void *h)
{
    return static_cast<Bitmap *>(Objects().Find(HandleValue(h), HandleType::Bitmap));
}

static size_t StrideOf(int width, int bpp)
{
    return bpp == 1 ? size_t((width + 15) / 16) * 2 : size_t(width) * 4;
}

// A zero-filled bitmap object, or nullptr when refused or out of memory.
static std::unique_ptr<Bitmap> MakeBitmap(int width, int height, int bpp)
{
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide || (bpp != 1 && bpp != 32))
        return nullptr;
    size_t stride = StrideOf(width, bpp);
    if (uint64_t(stride) * uint64_t(height) > kMaxBitmapBytes)
        return nullptr;
    std::unique_ptr<Bitmap> bm(new (std::nothrow) Bitmap);
    if (!bm)
        return nullptr;
    try {
        bm->bits.assign(stride * size_t(height), 0);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    bm->width = width;
    bm->height = height;
    bm->bpp = bpp;
    bm->stride = stride;
    return bm;
}

uintptr_t NewBitmap(int width, int height, int bpp)
{
    std::unique_ptr<Bitmap> bm = MakeBitmap(width, height, bpp);
    return bm ? Objects().Insert(HandleType::Bitmap, std::move(bm)) : 0;
}

uintptr_t StockBitmap()
{
    if (!Objects().Find(Gdi32().stockBitmap, HandleType::Bitmap)) {
        std::unique_ptr<Bitmap> bm = MakeBitmap(1, 1, 1);
        if (!bm)
            return 0;
        bm->stock = true;
        Gdi32().stockBitmap = Objects().Insert(HandleType::Bitmap, std::move(bm));
    }
    return Gdi32().stockBitmap;
}

// Copy `height` rows of `srcStride` bytes each into a new bitmap (zeros
// when `rows` is NULL); monochrome rows lose whatever bits lie past the
// width, colour pixels their top byte.
HBITMAP CreateBitmapFromRows(int width, int height, int bpp, const void *rows, size_t srcStride)
{
    size_t used = width <= 0 ? 0 : bpp == 1 ? size_t(width + 7) / 8 : size_t(width) * 4;
    if (rows && srcStride < used)
        return nullptr;
    std::unique_ptr<Bitmap> bm = MakeBitmap(width, height, bpp);
    if (!bm)
        return nullptr;
    if (rows) {
        // A DDB's rows are top row first.
        const uint8_t *src = static_cast<const uint8_t *>(rows);
        uint8_t *dst = bm->bits.data();
        const size_t stride = bm->stride;
        for (int y = 0; y < height; y++, dst += stride) {
            std::memcpy(dst, src + size_t(y) * srcStride, used);
            if (bpp == 1 && width % 8)
                dst[used - 1] &= uint8_t(0xFF << (8 - width % 8));
        }
        if (bpp == 32)
            for (uint8_t *p = bm->bits.data() + 3; p < bm->bits.data() + bm->bits.size(); p += 4)
                *p = 0;
    }
    return AsHandle<HBITMAP>(Objects().Insert(HandleType::Bitmap, std::move(bm)));
}

BOOL DeleteBitmap(uintptr_t h)
{
    FlushBatch();
    Bitmap *bm = FindBitmap(AsHandle<void *>(h));
    if (!bm || bm->selectedIn)
        return FALSE;
    if (!bm->stock)
        Objects().Remove(h);
    return TRUE;
}

size_t LiveObjectCount()
{
    return Objects().LiveCount() - (Objects().Find(Gdi32().stockBitmap, HandleType::Bitmap) ? 1 : 0);
}

void ReportLiveObjects()
{
    if (EnvSwitch("W32_GDI_REPORT"))
        Say("%zu GDI objects were still alive at exit.", LiveObjectCount());
}

}  // namespace w32::gdi

using namespace w32;
using namespace w32::gdi;

// Rows in lpBits are word-aligned, top row first. A zero width or height
// gives the stock 1x1 monochrome bitmap, as on Windows.
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits)
try {
    W32_TRACE_AS(trace::New<HBITMAP>, CreateBitmap, nWidth, nHeight, nPlanes, nBitCount, lpBits);
    FlushBatch();
    if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 32) || nWidth < 0 || nHeight < 0)
        return NULL;
    if (nWidth == 0 || nHeight == 0)
        return AsHandle<HBITMAP>(StockBitmap());
    return CreateBitmapFromRows(nWidth, nHeight, int(nBitCount), lpBits, StrideOf(nWidth, int(nBitCount)));
}
W32_OUT_OF_MEMORY(CreateBitmap, nullptr)

// Bitmaps only. A DIB section gives a DIBSECTION when there is room for
// one, else its BITMAP, and either has the address of its bits; any other
// bitmap gives its BITMAP without them.
int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv)
try {
    W32_TRACE(GetObjectA, trace::GdiObject{h}, c, trace::Out<BITMAP, trace::When::NonZero>{static_cast<BITMAP *>(pv)});
    FlushBatch();
    Bitmap *bm = FindBitmap(h);
    if (!bm)
        return 0;
    if (!pv)
        return int(bm->dib ? sizeof(DIBSECTION) : sizeof(BITMAP));
    if (c < int(sizeof(BITMAP)) || HandleValue(pv) % 4 != 0)
        return 0;
    DIBSECTION out{};
    out.dsBm.bmType = 0;
    out.dsBm.bmWidth = bm->width;
    out.dsBm.bmHeight = bm->height;
    out.dsBm.bmWidthBytes = LONG(bm->stride);
    out.dsBm.bmPlanes = 1;
    out.dsBm.bmBitsPixel = WORD(bm->bpp);
    out.dsBm.bmBits = bm->dib ? bm->bits.data() : NULL;
    if (!bm->dib || c < int(sizeof(DIBSECTION))) {
        std::memcpy(pv, &out.dsBm, sizeof out.dsBm);
        return int(sizeof(BITMAP));
    }
    out.dsBmih = bm->dib->header;
    out.dshSection = NULL;
    out.dsOffset = 0;
    std::memcpy(pv, &out, sizeof out);
    return int(sizeof(DIBSECTION));
}
W32_OUT_OF_MEMORY(GetObjectA, 0)
