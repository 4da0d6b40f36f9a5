// get_dibits.cpp - GetDIBits: a bitmap's format, or its pixels as a DIB of
// 1, 24 or 32 bits per pixel.
//
// The three ways of asking: bits NULL and biBitCount 0 fill the header
// alone with the bitmap's own format; bits NULL with a bit count fill
// biSizeImage and the colour table; bits given also copy the scan lines
// asked for, in the order the sign of biHeight gives. A bitmap selected
// into a DC is refused, as the documentation requires it not to be.
#include <cstring>
#include <vector>

#include "base/out_of_memory.h"
#include "gdi32/dib_format.h"
#include "gdi32/gdi_objects.h"
#include "gdi32/pixel_access.h"
#include "kernel32/last_error.h"
#include "trace/trace.h"

namespace w32::gdi {
namespace {

DWORD DibStride(int width, int bpp)
{
    return DWORD((uint64_t(width) * uint64_t(bpp) + 31) / 32 * 4);
}

// The header of the bitmap's own format.
void OwnFormat(const Bitmap &bm, BITMAPINFOHEADER *h)
{
    DWORD size = h->biSize;
    std::memset(h, 0, sizeof *h);
    h->biSize = size;
    h->biWidth = bm.width;
    h->biHeight = bm.height;
    h->biPlanes = 1;
    h->biBitCount = WORD(bm.bpp);
    h->biCompression = BI_RGB;
    h->biSizeImage = DibStride(bm.width, bm.bpp) * DWORD(bm.height);
}

// The colour table of a 1-bit result: a 1-bit bitmap's own (black and
// white for a monochrome DDB), else black and white.
std::vector<RGBQUAD> OneBitColours(const Bitmap &bm)
{
    if (bm.dib && bm.bpp == 1) {
        std::vector<RGBQUAD> own = bm.dib->colours;
        own.resize(2, RGBQUAD{0, 0, 0, 0});
        return own;
    }
    return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
}

// Scan line `scan` of the wanted DIB from row `row` of the bitmap.
void CopyRow(const Pixels &from, int row, const DibFormat &f, uint8_t *out)
{
    std::memset(out, 0, f.stride);
    Pixels line;
    line.width = f.width;
    line.height = 1;
    line.bpp = f.bpp;
    line.stride = ptrdiff_t(f.stride);
    line.data = out;
    bool sameBits = f.bpp == 1 && from.bpp == 1;
    for (int x = 0; x < f.width && x < from.width; x++) {
        uint32_t raw = RawAt(from, x, row);
        if (sameBits)
            SetRawAt(line, x, 0, raw);
        else if (f.bpp == 1)  // the white side of middle grey is white
            SetRawAt(line, x, 0, RawOfColour(Pixels{.bpp = 1}, ColourOfRaw(from, raw)));
        else
            SetRawAt(line, x, 0, ColourOfRaw(from, raw));
    }
}

}  // namespace
}  // namespace w32::gdi

using namespace w32;
using namespace w32::gdi;

// Returns the number of scan lines copied when bits are asked for, the
// bitmap's height (nonzero) when only the header or the colour table is,
// 0 on failure.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage)
try {
    W32_TRACE(GetDIBits, hdc, hbm, start, cLines, lpvBits, trace::InfoHeaderOut{lpbmi},
              trace::DibUsage{usage});
    FlushBatch();
    Bitmap *bm = FindBitmap(hbm);
    BITMAPINFOHEADER h = {};
    bool whole = lpbmi && ReadInfoHeader(lpbmi, &h);
    if (!FindDc(hdc) || !bm || bm->selectedIn || !whole || h.biSize > 124) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (lpvBits == nullptr && h.biBitCount == 0) {
        OwnFormat(*bm, &h);
        std::memcpy(lpbmi, &h, sizeof h);
        return bm->height;
    }
    Result<DibFormat> f = ReadDibFormat(lpbmi, usage, false);
    if (!f || (f->bpp != 1 && f->bpp != 24 && f->bpp != 32)) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    h.biSizeImage = DWORD(f->stride) * DWORD(f->height);
    std::memcpy(lpbmi, &h, sizeof h);
    if (f->bpp == 1) {
        std::vector<RGBQUAD> colours = OneBitColours(*bm);
        std::memcpy(reinterpret_cast<uint8_t *>(lpbmi) + h.biSize, colours.data(), 2 * sizeof(RGBQUAD));
    }
    if (lpvBits == nullptr)
        return bm->height;
    // Scan line s is row s from the top of the bitmap in a top-down DIB,
    // from its bottom in a bottom-up one.
    Pixels from = PixelsOf(*bm);
    int lines = 0;
    for (int64_t s = start; s < int64_t(start) + cLines && s < f->height && s < bm->height; s++, lines++) {
        int row = f->bottomUp ? bm->height - 1 - int(s) : int(s);
        CopyRow(from, row, *f, static_cast<uint8_t *>(lpvBits) + size_t(lines) * f->stride);
    }
    return lines;
}
W32_OUT_OF_MEMORY(GetDIBits, 0)
