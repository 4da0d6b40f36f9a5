// dc.cpp - device contexts: memory DCs with their selected bitmap, surface
// DCs over a window's pixels, colours, single pixels.
#include "base/out_of_memory.h"
#include "gdi32/gdi_internal.h"
#include "gdi32/gdi_objects.h"
#include "gdi32/pixel_access.h"
#include "trace/trace.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace w32::gdi {

Dc *FindDc(const void *h)
{
    HandleType t = Objects().TypeOf(HandleValue(h));
    if (t != HandleType::MemoryDC && t != HandleType::SurfaceDC)
        return nullptr;
    return static_cast<Dc *>(Objects().Find(HandleValue(h), t));
}

Dc *FindMemoryDc(const void *h)
{
    return static_cast<Dc *>(Objects().Find(HandleValue(h), HandleType::MemoryDC));
}

Pixels PixelsOf(Bitmap &bm)
{
    Pixels p;
    p.width = bm.width;
    p.height = bm.height;
    p.bpp = bm.bpp;
    // The top row, and the way to the next one: a bottom-up DIB section's
    // top row is its last in memory.
    p.stride = bm.BottomUp() ? -ptrdiff_t(bm.stride) : ptrdiff_t(bm.stride);
    p.data = bm.bits.data() + (bm.BottomUp() ? size_t(bm.height - 1) * bm.stride : 0);
    if (bm.dib && bm.bpp <= 8) {
        p.colours = bm.dib->colours.data();
        p.colourCount = int(bm.dib->colours.size());
    }
    return p;
}

Pixels TargetOf(const Dc &dc)
{
    Pixels p;
    if (dc.IsMemory()) {
        p = PixelsOf(*FindBitmap(AsHandle<void *>(dc.bitmap)));
    } else {
        p.width = dc.surface->width;
        p.height = dc.surface->height;
        p.bpp = 32;
        p.stride = ptrdiff_t(dc.surface->width) * 4;
        p.data = reinterpret_cast<uint8_t *>(dc.surface->pixels.data());
    }
    return p;
}

static uintptr_t InsertDc(HandleType type, std::unique_ptr<Dc> dc)
{
    return dc ? Objects().Insert(type, std::move(dc)) : 0;
}

BOOL DeleteMemoryDc(uintptr_t h)
{
    FlushBatch();
    Dc *dc = FindMemoryDc(AsHandle<void *>(h));
    if (!dc)
        return FALSE;
    if (Bitmap *bm = FindBitmap(AsHandle<void *>(dc->bitmap)))
        if (bm->selectedIn == h)
            bm->selectedIn = 0;
    Objects().Remove(h);
    return TRUE;
}

HDC CreateSurfaceDC(Surface *surface, const Region &clip)
{
    if (!surface)
        return NULL;
    std::unique_ptr<Dc> dc(new (std::nothrow) Dc);
    if (!dc)
        return NULL;
    dc->surface = surface;
    dc->clip = clip;
    return AsHandle<HDC>(InsertDc(HandleType::SurfaceDC, std::move(dc)));
}

BOOL ReleaseSurfaceDC(HDC hdc)
{
    uintptr_t h = HandleValue(hdc);
    FlushBatch();
    Dc *dc = static_cast<Dc *>(Objects().Find(h, HandleType::SurfaceDC));
    if (!dc || dc->screen)
        return FALSE;
    Objects().Remove(h);
    return TRUE;
}

HDC CreateScreenDC()
{
    static Surface screen;  // no pixels
    HDC hdc = CreateSurfaceDC(&screen, Region());
    if (Dc *dc = FindDc(hdc))
        dc->screen = true;
    return hdc;
}

BOOL ReleaseScreenDC(HDC hdc)
{
    uintptr_t h = HandleValue(hdc);
    FlushBatch();
    Dc *dc = static_cast<Dc *>(Objects().Find(h, HandleType::SurfaceDC));
    if (!dc || !dc->screen)
        return FALSE;
    Objects().Remove(h);
    return TRUE;
}

// Fill what the DC may draw on in a format other than 32 bits: a
// monochrome bitmap's bits, or each pixel of a DIB section.
static void FillOther(const Dc &dc, const Pixels &p, COLORREF color)
{
    // A monochrome bitmap's raw value is the colour's brightness bit.
    uint32_t raw = RawOfColour(p, PixelOf(color));
    ForEachDrawableRect(dc, p, [&](const RECT &r) {
        for (LONG y = r.top; y < r.bottom; y++)
            for (LONG x = r.left; x < r.right; x++)
                SetRawAt(p, x, y, raw);
    });
}

BOOL FillClip(HDC hdc, COLORREF color)
{
    Dc *dc = FindDc(hdc);
    if (!dc)
        return FALSE;
    Pixels p = TargetOf(*dc);
    if (p.bpp != 32) {
        FillOther(*dc, p, color);
        return TRUE;
    }
    uint32_t pixel = PixelOf(color);
    const ptrdiff_t stride = p.stride;
    ForEachDrawableRect(*dc, p, [&](const RECT &r) {
        // One row pixel by pixel, the others copied from it.
        size_t bytes = size_t(r.right - r.left) * 4;
        uint8_t *row = p.Row(r.top) + size_t(r.left) * 4;
        uint32_t *first = reinterpret_cast<uint32_t *>(row);
        std::fill(first, first + (r.right - r.left), pixel);
        for (LONG y = r.top + 1; y < r.bottom; y++)
            std::memcpy(row += stride, first, bytes);
    });
    return TRUE;
}

// Whether (x, y) is a pixel the DC may touch.
static bool Drawable(const Dc &dc, int x, int y)
{
    Pixels p = TargetOf(dc);
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return false;
    return dc.IsMemory() || dc.clip.Contains(x, y);
}

}  // namespace w32::gdi

using namespace w32;
using namespace w32::gdi;

// A memory DC with the stock 1x1 monochrome bitmap; `hdc`, when given, must
// be a DC, but every DC here draws on the same kind of screen.
HDC WINAPI CreateCompatibleDC(HDC hdc)
try {
    W32_TRACE_AS(trace::New<HDC>, CreateCompatibleDC, hdc);
    FlushBatch();
    if (hdc && !FindDc(hdc))
        return NULL;
    uintptr_t stock = StockBitmap();
    if (!stock)
        return NULL;
    std::unique_ptr<Dc> dc(new (std::nothrow) Dc);
    if (!dc)
        return NULL;
    dc->bitmap = stock;
    return AsHandle<HDC>(InsertDc(HandleType::MemoryDC, std::move(dc)));
}
W32_OUT_OF_MEMORY(CreateCompatibleDC, nullptr)

// The format of the DC's bitmap (a DIB section's gives a DIB section); a
// surface DC is the 32-bit screen.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy)
try {
    W32_TRACE_AS(trace::New<HBITMAP>, CreateCompatibleBitmap, hdc, cx, cy);
    FlushBatch();
    Dc *dc = FindDc(hdc);
    if (!dc)
        return NULL;
    Bitmap *selected = dc->IsMemory() ? FindBitmap(AsHandle<void *>(dc->bitmap)) : nullptr;
    if (selected && selected->dib)
        return AsHandle<HBITMAP>(NewDibSectionLike(*selected, cx, cy));
    return AsHandle<HBITMAP>(NewBitmap(cx, cy, TargetOf(*dc).bpp));
}
W32_OUT_OF_MEMORY(CreateCompatibleBitmap, nullptr)

// A memory DC may be deleted here too; a surface DC belongs to EndPaint.
// Deleting a stock object succeeds and does nothing.
BOOL WINAPI DeleteObject(HGDIOBJ ho)
try {
    W32_TRACE(DeleteObject, trace::GdiObject{ho});
    uintptr_t h = HandleValue(ho);
    if (Objects().TypeOf(h) == HandleType::MemoryDC)
        return DeleteMemoryDc(h);
    return DeleteBitmap(h);
}
W32_OUT_OF_MEMORY(DeleteObject, FALSE)

// Memory DCs only; a surface DC is released by EndPaint.
BOOL WINAPI DeleteDC(HDC hdc)
try {
    W32_TRACE(DeleteDC, hdc);
    return DeleteMemoryDc(HandleValue(hdc));
}
W32_OUT_OF_MEMORY(DeleteDC, FALSE)

// Bitmaps into memory DCs, one DC per bitmap (the stock bitmap excepted).
// Returns the bitmap selected before.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
try {
    W32_TRACE_AS(trace::GdiObject, SelectObject, hdc, trace::GdiObject{h});
    FlushBatch();
    Dc *dc = FindMemoryDc(hdc);
    Bitmap *bm = FindBitmap(h);
    if (!dc || !bm)
        return NULL;
    uintptr_t hdcValue = HandleValue(hdc), old = dc->bitmap;
    if (bm->selectedIn && bm->selectedIn != hdcValue)
        return NULL;
    if (Bitmap *oldBm = FindBitmap(AsHandle<void *>(old)))
        oldBm->selectedIn = 0;
    if (!bm->stock)
        bm->selectedIn = hdcValue;
    dc->bitmap = HandleValue(h);
    return AsHandle<HGDIOBJ>(old);
}
W32_OUT_OF_MEMORY(SelectObject, nullptr)

// Colours are kept as plain RGB: there are no palettes here, so the
// palette flags of the top byte mean nothing.
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color)
try {
    W32_TRACE_AS(trace::Color, SetBkColor, hdc, trace::Color{color});
    FlushBatch();
    Dc *dc = FindDc(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->bkColor;
    dc->bkColor = color & 0x00FFFFFF;
    return old;
}
W32_OUT_OF_MEMORY(SetBkColor, CLR_INVALID)

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color)
try {
    W32_TRACE_AS(trace::Color, SetTextColor, hdc, trace::Color{color});
    FlushBatch();
    Dc *dc = FindDc(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->textColor;
    dc->textColor = color & 0x00FFFFFF;
    return old;
}
W32_OUT_OF_MEMORY(SetTextColor, CLR_INVALID)

COLORREF WINAPI GetBkColor(HDC hdc)
try {
    W32_TRACE_AS(trace::Color, GetBkColor, hdc);
    FlushBatch();
    Dc *dc = FindDc(hdc);
    return dc ? dc->bkColor : CLR_INVALID;
}
W32_OUT_OF_MEMORY(GetBkColor, CLR_INVALID)

COLORREF WINAPI GetTextColor(HDC hdc)
try {
    W32_TRACE_AS(trace::Color, GetTextColor, hdc);
    FlushBatch();
    Dc *dc = FindDc(hdc);
    return dc ? dc->textColor : CLR_INVALID;
}
W32_OUT_OF_MEMORY(GetTextColor, CLR_INVALID)

COLORREF WINAPI GetPixel(HDC hdc, int x, int y)
try {
    W32_TRACE_AS(trace::Color, GetPixel, hdc, x, y);
    FlushBatch();
    Dc *dc = FindDc(hdc);
    if (!dc || !Drawable(*dc, x, y))
        return CLR_INVALID;
    Pixels p = TargetOf(*dc);
    return ColorrefFromPixel(ColourOfRaw(p, RawAt(p, x, y)));
}
W32_OUT_OF_MEMORY(GetPixel, CLR_INVALID)

// Returns the colour actually set: black or white on a monochrome bitmap,
// the nearest entry of a DIB section's colour table.
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color)
try {
    W32_TRACE_AS(trace::Color, SetPixel, hdc, x, y, trace::Color{color});
    FlushBatch();
    Dc *dc = FindDc(hdc);
    if (!dc || !Drawable(*dc, x, y))
        return CLR_INVALID;
    Pixels p = TargetOf(*dc);
    uint32_t raw = RawOfColour(p, PixelOf(color));
    SetRawAt(p, x, y, raw);
    return ColorrefFromPixel(ColourOfRaw(p, raw));
}
W32_OUT_OF_MEMORY(SetPixel, CLR_INVALID)
