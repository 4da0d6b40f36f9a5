// dib_fuzz.cpp - fuzz target: packed DIBs, as LoadBitmapA hands them to the
// decoder, all the way to gdi32 bitmap objects.
//
// Besides what the sanitizers catch, every input is held to what the
// decoder promises (user32/dib.h):
//   - damaged: no object, and a reason;
//   - sound: exactly one bitmap of the header's size, monochrome exactly when
//     the DIB is 1 bpp black and white, whose pixels are the colours the DIB
//     stores, as a plain per-pixel reading of the bytes finds them (depths
//     whose colours need no channel scaling);
//   - drawn anywhere, in colour and in monochrome, it touches nothing
//     outside either bitmap; deleted, it leaves no object behind.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/check.h"
#include "gdi32/gdi_internal.h"
#include "user32/dib.h"

namespace {

uint32_t Dword(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The header fields the model needs, read straight from the bytes.
struct Header {
    int width, height;  // height counted positive
    bool bottomUp;
    int bpp;
    uint32_t compression, colours;
    size_t table, pixels, stride;
};

Header ReadHeader(const uint8_t *d)
{
    Header h;
    h.width = int32_t(Dword(d + 4));
    int32_t height = int32_t(Dword(d + 8));
    h.height = height < 0 ? -height : height;
    h.bottomUp = height > 0;
    h.bpp = d[14] | d[15] << 8;
    h.compression = Dword(d + 16);
    uint32_t clrUsed = Dword(d + 32);
    h.colours = h.bpp <= 8 && clrUsed == 0 ? 1u << h.bpp : clrUsed;
    h.table = 40 + (h.compression == BI_BITFIELDS ? 12 : 0);
    h.pixels = h.table + size_t(h.colours) * 4;
    h.stride = (size_t(h.width) * size_t(h.bpp) + 31) / 32 * 4;
    return h;
}

uint32_t Rgb(const uint8_t *q) { return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]; }

// Pixel (x, y), y from the top, as 0x00RRGGBB, for 1, 4, 8, 24 and BI_RGB 32
// bits per pixel; an index past the colour table is black.
uint32_t ModelPixel(const uint8_t *d, const Header &h, int x, int y)
{
    const uint8_t *row = d + h.pixels + size_t(h.bottomUp ? h.height - 1 - y : y) * h.stride;
    if (h.bpp == 24)
        return Rgb(row + 3 * x);
    if (h.bpp == 32)
        return Rgb(row + 4 * x);
    int bitPos = x * h.bpp;
    unsigned index = (row[bitPos / 8] >> (8 - h.bpp - bitPos % 8)) & ((1u << h.bpp) - 1);
    return index < h.colours ? Rgb(d + h.table + 4 * index) : 0;
}

bool BlackAndWhite(const uint8_t *d, const Header &h)
{
    if (h.bpp != 1 || h.colours != 2)
        return false;
    uint32_t a = Rgb(d + h.table), b = Rgb(d + h.table + 4);
    return (a == 0 && b == 0xFFFFFF) || (a == 0xFFFFFF && b == 0);
}

uint32_t RgbOf(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Blits of the whole bitmap and of offset parts of it into a colour and a
// monochrome bitmap, with clipping on every side.
void DrawEverywhere(HDC src, int w, int h)
{
    HBITMAP colour = CreateBitmap(37, 29, 1, 32, NULL), mono = CreateBitmap(35, 19, 1, 1, NULL);
    HDC dst = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dst, colour);
    SetBkColor(dst, RGB(255, 0, 0));
    SetTextColor(dst, RGB(0, 255, 0));
    const int at[][4] = {{0, 0, 0, 0}, {-5, -3, 0, 0}, {30, 20, 0, 0}, {1, 2, 3, 5}, {-2, 7, 9, -4}};
    for (const auto &a : at) {
        CHECK(BitBlt(dst, a[0], a[1], w + 10, h + 10, src, a[2], a[3], SRCCOPY));
        CHECK(BitBlt(dst, a[1], a[0], w, h, src, a[3], a[2], SRCINVERT));
    }
    SelectObject(dst, mono);
    for (const auto &a : at)
        CHECK(BitBlt(dst, a[0], a[1], w, h, src, a[2], a[3], NOTSRCCOPY));
    SelectObject(dst, old);
    CHECK(DeleteDC(dst));
    CHECK(DeleteObject(colour));
    CHECK(DeleteObject(mono));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t live = w32::gdi::LiveObjectCount();
    w32::Result<HBITMAP> decoded = w32::user::BitmapFromPackedDib(data, size);
    if (!decoded) {
        CHECK(!decoded.why().empty());
        CHECK(w32::gdi::LiveObjectCount() == live);
        return 0;
    }
    HBITMAP bm = *decoded;
    CHECK(bm != NULL);  // the decoder never runs out of memory on inputs this small
    CHECK(w32::gdi::LiveObjectCount() == live + 1);
    CHECK(size >= 40);
    Header h = ReadHeader(data);
    BITMAP info{};
    CHECK(GetObjectA(bm, sizeof info, &info) == int(sizeof info));
    CHECK(info.bmWidth == h.width && info.bmHeight == h.height);
    CHECK(info.bmBitsPixel == (BlackAndWhite(data, h) ? 1 : 32));
    CHECK(h.pixels + h.stride * size_t(h.height) <= size);

    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bm);
    CHECK(old != NULL);
    bool modelled = h.compression == BI_RGB && h.bpp != 16;
    if (modelled)
        for (int y = 0; y < h.height; y++)
            for (int x = 0; x < h.width; x++)
                CHECK(RgbOf(GetPixel(dc, x, y)) == ModelPixel(data, h, x, y));
    DrawEverywhere(dc, h.width, h.height);
    SelectObject(dc, old);
    CHECK(DeleteDC(dc));
    CHECK(DeleteObject(bm));
    CHECK(w32::gdi::LiveObjectCount() == live);
    return 0;
}
