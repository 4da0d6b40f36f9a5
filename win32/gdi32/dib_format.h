// dib_format.h - a DIB as a program describes it to GDI: a BITMAPINFO
// (header and colour table) beside a pointer to its rows, checked once and
// seen as Pixels.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "base/result.h"
#include "gdi32/gdi_objects.h"

namespace w32::gdi {

// The formats GDI here takes from a program: BI_RGB at 1, 4, 8, 24 or 32
// bits per pixel, bottom-up or top-down, with DIB_RGB_COLORS (there are no
// palettes to index).
struct DibFormat {
    BITMAPINFOHEADER header = {};  // its first 40 bytes, as given
    int width = 0;
    int height = 0;  // rows, positive
    bool bottomUp = true;
    int bpp = 0;
    size_t stride = 0;  // bytes per row, a DWORD multiple
    std::vector<RGBQUAD> colours;  // bpp 8 or less: biClrUsed entries, or 2^bpp
};

// The format `bmi` describes, or why it is refused. The colour table is
// read only when `withColours`.
Result<DibFormat> ReadDibFormat(const BITMAPINFO *bmi, UINT usage, bool withColours = true);

// Read a BITMAPINFOHEADER from a program: biSize first, and the rest only
// when biSize says there is a whole one (a 12-byte BITMAPCOREHEADER is not
// read past). False, with `*h` holding biSize alone, when there is not.
bool ReadInfoHeader(const void *p, BITMAPINFOHEADER *h);

// The format of a header alone (biBitCount and the rest checked as above).
Result<DibFormat> ReadDibHeader(const BITMAPINFOHEADER &h);

// The scan lines [firstScan, firstScan + lines) of a DIB of format `f`,
// stored at `bits` in the DIB's own order, as Pixels whose row 0 is the
// topmost of them; `*top` gets that row's place from the top of the whole
// DIB. The rows must lie within the DIB.
Pixels DibPixels(const DibFormat &f, const void *bits, int firstScan, int lines, int *top);

}  // namespace w32::gdi
