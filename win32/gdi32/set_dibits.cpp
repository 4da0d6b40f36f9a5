// set_dibits.cpp - a program's DIB drawn by GDI: CreateDIBitmap,
// SetDIBitsToDevice and StretchDIBits.
//
// The DIB's pixels take the colours its colour table gives them (never the
// DC's text and background colours), and reach a monochrome bitmap by
// brightness. Its rows are where the program says; GDI reads only the scan
// lines it was told are there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/out_of_memory.h"
#include "gdi32/dib_format.h"
#include "gdi32/gdi_objects.h"
#include "gdi32/pixel_access.h"
#include "gdi32/raster.h"
#include "kernel32/last_error.h"
#include "trace/trace.h"

namespace w32::gdi {
namespace {

constexpr unsigned kSrcCopy = 0xC;

int ClampToInt(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The rows of the source rectangle from the top of the DIB: (x, y) is its
// lower-left corner in a bottom-up DIB, as the documentation has it, and
// its upper-left in a top-down one.
int64_t SourceTop(const DibFormat &f, int64_t y, int64_t height)
{
    return f.bottomUp ? int64_t(f.height) - y - height : y;
}

// The pixels of a destination block `w` x `h`, scaled from the source
// block at (sx, sy) of `sw` x `sh` (rows from the top), the nearest pixel
// for each. Samples outside the DIB keep what `dst` shows there.
std::vector<uint32_t> ScaledBlock(const Pixels &src, const Pixels &dst, const RECT &block, int64_t x, int64_t y,
                                  int64_t w, int64_t h, int64_t sx, int64_t sy, int64_t sw, int64_t sh)
{
    int bw = int(block.right - block.left), bh = int(block.bottom - block.top);
    std::vector<uint32_t> out(size_t(bw) * size_t(bh));
    for (int j = 0; j < bh; j++) {
        int64_t v = sy + ((block.top + j - y) * sh) / h;
        for (int i = 0; i < bw; i++) {
            int64_t u = sx + ((block.left + i - x) * sw) / w;
            uint32_t &p = out[size_t(j) * size_t(bw) + size_t(i)];
            if (u >= 0 && v >= 0 && u < src.width && v < src.height)
                p = ColourOfRaw(src, RawAt(src, int(u), int(v)));
            else
                p = ColourOfRaw(dst, RawAt(dst, block.left + i, int(block.top + j)));
        }
    }
    return out;
}

}  // namespace
}  // namespace w32::gdi

using namespace w32;
using namespace w32::gdi;

// The bitmap has the format of what `hdc` draws on (monochrome for a
// memory DC holding a monochrome bitmap, colour otherwise; NULL is the
// screen), the size `pbmih` gives; CBM_INIT draws the DIB `pjBits` and
// `pbmi` describe into it.
HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                              const BITMAPINFO *pbmi, UINT iUsage)
try {
    W32_TRACE_AS(trace::New<HBITMAP>, CreateDIBitmap, hdc, trace::In<BITMAPINFOHEADER>{pbmih},
                 trace::DibInit{flInit}, pjBits, trace::In<BITMAPINFO>{pbmi}, trace::DibUsage{iUsage});
    FlushBatch();
    Dc *dc = hdc ? FindDc(hdc) : nullptr;
    if ((hdc && !dc) || !pbmih) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    BITMAPINFOHEADER h;
    bool whole = ReadInfoHeader(pbmih, &h);
    int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    Result<DibFormat> f = Fail("nothing to draw");
    if (flInit & CBM_INIT) {
        f = ReadDibFormat(pbmi, iUsage);
        if (!f || !pjBits) {
            k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
            return NULL;
        }
    }
    if (!whole || h.biWidth <= 0 || rows == 0 || rows > kMaxBitmapSide) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    int bpp = dc && TargetOf(*dc).IsMonoDdb() ? 1 : 32;
    uintptr_t made = NewBitmap(int(h.biWidth), int(rows), bpp);
    if (!made) {
        k32::SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    if (f) {
        Dc onto;  // draws on the new bitmap, in no handle table
        onto.bitmap = made;
        int top;
        Pixels dib = DibPixels(*f, pjBits, 0, f->height, &top);
        BlitOnto(onto, 0, 0, int(h.biWidth), int(rows), &dib, nullptr, 0, 0, kSrcCopy);
    }
    return AsHandle<HBITMAP>(made);
}
W32_OUT_OF_MEMORY(CreateDIBitmap, nullptr)

// The w x h block of the DIB at (xSrc, ySrc) to (xDest, yDest), 1:1. Only
// scan lines StartScan to StartScan + cLines - 1 are at lpvBits. Returns
// the number of scan lines given that lie in the DIB, 0 on failure.
int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const void *lpvBits, const BITMAPINFO *lpbmi, UINT ColorUse)
try {
    W32_TRACE(SetDIBitsToDevice, hdc, xDest, yDest, w, h, xSrc, ySrc, StartScan, cLines, lpvBits,
              trace::In<BITMAPINFO>{lpbmi}, trace::DibUsage{ColorUse});
    FlushBatch();
    Dc *dc = FindDc(hdc);
    Result<DibFormat> f = ReadDibFormat(lpbmi, ColorUse);
    if (!dc || !f || !lpvBits) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (StartScan >= UINT(f->height) || cLines == 0)
        return 0;
    int lines = int(std::min<int64_t>(cLines, int64_t(f->height) - StartScan));
    int top;
    Pixels band = DibPixels(*f, lpvBits, int(StartScan), lines, &top);
    int width = ClampToInt(w), height = ClampToInt(h);
    int64_t rectTop = SourceTop(*f, ySrc, height);
    BlitOnto(*dc, xDest, yDest, width, height, &band, nullptr, xSrc, ClampToInt(rectTop - top), kSrcCopy);
    return lines;
}
W32_OUT_OF_MEMORY(SetDIBitsToDevice, 0)

// The SrcWidth x SrcHeight block of the DIB at (xSrc, ySrc) onto the
// DestWidth x DestHeight block at (xDest, yDest): 1:1 as BitBlt draws,
// other sizes the nearest source pixel for each. Mirroring (a negative
// size) and raster operations with a brush are refused. Returns the number
// of source scan lines, 0 on failure.
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void *lpBits, const BITMAPINFO *lpbmi, UINT iUsage,
                         DWORD rop)
try {
    W32_TRACE(StretchDIBits, hdc, xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight, lpBits,
              trace::In<BITMAPINFO>{lpbmi}, trace::DibUsage{iUsage}, trace::Rop{rop});
    FlushBatch();
    Dc *dc = FindDc(hdc);
    Result<DibFormat> f = ReadDibFormat(lpbmi, iUsage);
    unsigned index = (rop >> 16) & 0xFF;
    bool usesPattern = (index >> 4) != (index & 0xF);
    if (!dc || !f || !lpBits || usesPattern || DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int top;
    Pixels dib = DibPixels(*f, lpBits, 0, f->height, &top);
    int64_t srcTop = SourceTop(*f, ySrc, SrcHeight);
    if (DestWidth == SrcWidth && DestHeight == SrcHeight) {
        BlitOnto(*dc, xDest, yDest, DestWidth, DestHeight, &dib, nullptr, xSrc, ClampToInt(srcTop), index & 0xF);
        return SrcHeight;
    }
    // Scaled: the part of the destination block the target has, resampled
    // into colour pixels, then blitted 1:1.
    Pixels target = TargetOf(*dc);
    RECT block = RectIntersect(RECT{xDest, yDest, ClampToInt(int64_t(xDest) + DestWidth),
                                    ClampToInt(int64_t(yDest) + DestHeight)},
                               RECT{0, 0, target.width, target.height});
    if (RectIsEmpty(block))
        return SrcHeight;
    std::vector<uint32_t> scaled =
        ScaledBlock(dib, target, block, xDest, yDest, DestWidth, DestHeight, xSrc, srcTop, SrcWidth, SrcHeight);
    Pixels colour;
    colour.width = int(block.right - block.left);
    colour.height = int(block.bottom - block.top);
    colour.bpp = 32;
    colour.stride = ptrdiff_t(colour.width) * 4;
    colour.data = reinterpret_cast<uint8_t *>(scaled.data());
    BlitOnto(*dc, block.left, block.top, colour.width, colour.height, &colour, nullptr, 0, 0, index & 0xF);
    return SrcHeight;
}
W32_OUT_OF_MEMORY(StretchDIBits, 0)
