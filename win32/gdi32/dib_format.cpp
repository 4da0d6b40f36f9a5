// dib_format.cpp - checking a program's BITMAPINFO before a pixel of it is
// read: every size is worked out in 64 bits and bounded.
#include "gdi32/dib_format.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace w32::gdi {

// Turns a caller's BITMAPINFO into a DibFormat, and that into a Pixels view of its rows.
// ReadDibFormat copies the header out through ReadInfoHeader, has ReadDibHeader bound its fields,
// and only then sizes and copies a colour table. DibPixels checks nothing itself, and its view
// borrows both the caller's rows and the DibFormat's colours, so both must outlive it.
Result<DibFormat> ReadDibHeader(const BITMAPINFOHEADER &h)
{
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124)  // up to a BITMAPV5HEADER
        return Fail("biSize is " + std::to_string(h.biSize));
    if (h.biPlanes != 1)
        return Fail("biPlanes is " + std::to_string(h.biPlanes));
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return Fail("biBitCount is " + std::to_string(bpp));
    if (h.biCompression != BI_RGB)
        return Fail("biCompression is " + std::to_string(h.biCompression));
    // Widened before the negation, since the most negative 32-bit height has no positive
    // counterpart in 32 bits.
    int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (h.biWidth <= 0 || h.biWidth > kMaxBitmapSide || rows == 0 || rows > kMaxBitmapSide)
        return Fail("it is " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight));
    // Rounds up to whole DWORDs: 10 pixels at 24 bpp are 240 bits, and 271 / 32 * 4 gives 32
    // bytes.
    uint64_t stride = (uint64_t(h.biWidth) * uint64_t(bpp) + 31) / 32 * 4;
    if (stride * uint64_t(rows) > kMaxBitmapBytes)
        return Fail("its rows would take more than " + std::to_string(kMaxBitmapBytes) + " bytes");
    // Bounds the table copy in ReadDibFormat; above 8 bpp the count is ignored.
    if (bpp <= 8 && h.biClrUsed > (1u << bpp))
        return Fail("biClrUsed is " + std::to_string(h.biClrUsed));
    DibFormat f;
    f.header = h;
    f.width = int(h.biWidth);
    f.height = int(rows);
    f.bottomUp = h.biHeight > 0;
    f.bpp = bpp;
    f.stride = size_t(stride);
    return f;
}

bool ReadInfoHeader(const void *p, BITMAPINFOHEADER *h)
{
    std::memset(h, 0, sizeof *h);
    std::memcpy(&h->biSize, p, sizeof h->biSize);
    if (h->biSize < sizeof *h)
        return false;
    std::memcpy(h, p, sizeof *h);
    return true;
}

Result<DibFormat> ReadDibFormat(const BITMAPINFO *bmi, UINT usage, bool withColours)
{
    if (bmi == nullptr)
        return Fail("there is no BITMAPINFO");
    if (usage != DIB_RGB_COLORS)
        return Fail("its colours are palette indexes, and there is no palette");
    BITMAPINFOHEADER h;
    // The result can be dropped: a short header leaves its small biSize in h, which ReadDibHeader
    // refuses.
    ReadInfoHeader(bmi, &h);
    Result<DibFormat> f = ReadDibHeader(h);
    if (!f || !withColours || f->bpp > 8)
        return f;
    // Zero means a full table, so 4 bpp gives 16 entries.
    size_t count = h.biClrUsed ? h.biClrUsed : size_t(1) << f->bpp;
    f->colours.resize(count);
    // The table follows the header, whatever its version's size.
    std::memcpy(f->colours.data(), reinterpret_cast<const uint8_t *>(bmi) + h.biSize, count * sizeof(RGBQUAD));
    return f;
}

Pixels DibPixels(const DibFormat &f, const void *bits, int firstScan, int lines, int *top)
{
    Pixels p;
    p.width = f.width;
    p.height = lines;
    p.bpp = f.bpp;
    uint8_t *first = static_cast<uint8_t *>(const_cast<void *>(bits));
    if (f.bottomUp) {
        // Scan line 0 is the bottom row: the band's top row is stored last.
        *top = f.height - firstScan - lines;
        p.data = first + ptrdiff_t(lines - 1) * ptrdiff_t(f.stride);
        p.stride = -ptrdiff_t(f.stride);
    } else {
        *top = firstScan;
        p.data = first;
        p.stride = ptrdiff_t(f.stride);
    }
    if (f.bpp <= 8) {
        p.colours = f.colours.data();
        p.colourCount = int(f.colours.size());
    }
    return p;
}

}  // namespace w32::gdi
