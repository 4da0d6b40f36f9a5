// raster.h - the block transfer every drawing call that copies pixels
// comes down to (BitBlt, SetDIBitsToDevice, StretchDIBits, CreateDIBitmap),
// and BitBlt's own run, which the batch calls when it runs a queued one.
#pragma once

#include <windows.h>

#include "gdi32/gdi_objects.h"

namespace w32::gdi {

// Copy the cx x cy block of `src` at (x1, y1) onto the DC's target at
// (x, y) through raster operation `rop` (its S-and-D truth table, 0..15),
// clipped to both. `src` is NULL for an operation without a source. With
// `srcDc`, the pixels are that DC's (a monochrome DDB's 0 and 1 take the
// destination's text and background colours; a colour source reaches a
// monochrome DDB by the source's background colour); without it they are
// a program's DIB (they reach a monochrome DDB by brightness).
void BlitOnto(const Dc &dstDc, int x, int y, int cx, int cy, const Pixels *src, const Dc *srcDc, int x1, int y1,
              unsigned rop);

// BitBlt's work on destination `dst` (NULL when its handle is not a DC):
// FALSE for no destination, a raster operation with a pattern, or a source
// DC that is not one.
BOOL RunBitBlt(Dc *dst, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);

// Whether what the DC draws on is a DIB section (so BitBlt onto it is
// queued).
bool DrawsOnDibSection(const Dc &dc);

// Queue a BitBlt onto a DIB section's DC (batch.cpp); TRUE, as a queued
// call returns.
BOOL QueueBitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);

}  // namespace w32::gdi
