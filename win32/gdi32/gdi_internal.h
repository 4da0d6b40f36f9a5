// gdi_internal.h - what the rest of the layer asks of gdi32.
//
// user32 paints windows through DCs that draw into a window's surface, and
// LoadBitmapA hands decoded pixels over as a new bitmap object.
#pragma once

#include <windows.h>

#include <cstddef>

#include "base/region.h"
#include "base/surface.h"

namespace w32::gdi {

// A DC drawing into `surface`, clipped to `clip` (client coordinates) and
// to the surface. It stays valid until ReleaseSurfaceDC; the surface must
// outlive it.
HDC CreateSurfaceDC(Surface *surface, const Region &clip);
BOOL ReleaseSurfaceDC(HDC hdc);

// A DC for the whole screen, what GetDC(NULL) gives: it has the screen's
// 32-bit format (CreateCompatibleBitmap on it gives a colour bitmap), but
// the screen has no pixels a program reaches here, so drawing on it
// changes nothing and reading it gives CLR_INVALID. ReleaseScreenDC takes
// only such a DC; TRUE when it was one.
HDC CreateScreenDC();
BOOL ReleaseScreenDC(HDC hdc);

// A DIB section holding a copy of the DIB whose header and colour table
// are at `info` and whose rows are at `bits`, in its own format (1, 4, 8,
// 24 or 32 bits, BI_RGB) or, with `monochrome`, in black and white at one
// bit per pixel. NULL for another format or when memory is short.
HBITMAP DibSectionFromDib(const BITMAPINFO *info, const void *bits, bool monochrome);

// Fill everything the DC may draw on with one colour (the window erase).
BOOL FillClip(HDC hdc, COLORREF color);

// A new bitmap object from pixel rows, top row first.
//   bpp 1:  packed bits, most significant bit leftmost, 1 = white, rows of
//           `stride` bytes;
//   bpp 32: 0x00RRGGBB pixels, rows of `stride` bytes.
// `rows` NULL gives a bitmap of zeros. NULL if the sizes are not positive,
// `stride` is shorter than a row, bpp is neither 1 nor 32, or memory is
// short.
HBITMAP CreateBitmapFromRows(int width, int height, int bpp, const void *rows, size_t stride);

// GDI objects the program created and has not deleted (DCs and bitmaps;
// stock objects excluded).
size_t LiveObjectCount();

// With W32_GDI_REPORT set, say how many there are; ExitProcess calls it.
void ReportLiveObjects();

}  // namespace w32::gdi
