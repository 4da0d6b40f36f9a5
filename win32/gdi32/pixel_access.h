// pixel_access.h - one pixel of any format the raster code meets, read as
// a colour and written from one: the slow path under the blits' fast ones,
// and what GetPixel, SetPixel and the DIB conversions use.
//
// A pixel's raw value is what its format stores: a bit, an index, or
// 0x00RRGGBB (24- and 32-bit pixels both, blue in the lowest byte).
#pragma once

#include <windows.h>

#include <cstdint>

#include "gdi32/gdi_objects.h"

namespace w32::gdi {

inline uint32_t PixelOfQuad(const RGBQUAD &q)
{
    return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
}

inline uint32_t RawAt(const Pixels &p, int x, int y)
{
    const uint8_t *row = p.Row(y);
    switch (p.bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 24: return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    default: return reinterpret_cast<const uint32_t *>(row)[x] & 0x00FFFFFF;
    }
}

inline void SetRawAt(const Pixels &p, int x, int y, uint32_t v)
{
    uint8_t *row = p.Row(y);
    switch (p.bpp) {
    case 1: {
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = uint8_t(v & 1 ? row[x >> 3] | mask : row[x >> 3] & ~mask);
        break;
    }
    case 4: {
        int shift = x & 1 ? 0 : 4;
        row[x >> 1] = uint8_t((row[x >> 1] & ~(0xF << shift)) | (v & 0xF) << shift);
        break;
    }
    case 8: row[x] = uint8_t(v); break;
    case 24:
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v >> 16);
        break;
    default: reinterpret_cast<uint32_t *>(row)[x] = v & 0x00FFFFFF;
    }
}

// The colour a raw value stands for, 0x00RRGGBB: a monochrome DDB's 0 is
// black and 1 white; an index past the colour table is black.
inline uint32_t ColourOfRaw(const Pixels &p, uint32_t raw)
{
    if (p.bpp > 8)
        return raw;
    if (p.colours == nullptr)
        return raw ? 0xFFFFFF : 0;
    return int(raw) < p.colourCount ? PixelOfQuad(p.colours[raw]) : 0;
}

// The raw value that shows `colour` best: a monochrome DDB's bit by
// brightness (the white side of middle grey is 1), the nearest entry of a
// colour table, the colour itself for 24 and 32 bits.
inline uint32_t RawOfColour(const Pixels &p, uint32_t colour)
{
    int r = int(colour >> 16 & 0xFF), g = int(colour >> 8 & 0xFF), b = int(colour & 0xFF);
    if (p.bpp > 8)
        return colour & 0x00FFFFFF;
    if (p.colours == nullptr)
        return r + g + b >= 383 ? 1 : 0;
    uint32_t best = 0;
    long bestDistance = -1;
    for (int i = 0; i < p.colourCount; i++) {
        int dr = p.colours[i].rgbRed - r, dg = p.colours[i].rgbGreen - g, db = p.colours[i].rgbBlue - b;
        long d = long(dr) * dr + long(dg) * dg + long(db) * db;
        if (bestDistance < 0 || d < bestDistance) {
            best = uint32_t(i);
            bestDistance = d;
        }
    }
    return best;
}

// The bits a raw value has in its format.
inline uint32_t RawMask(const Pixels &p)
{
    return p.bpp >= 24 ? 0x00FFFFFF : (1u << p.bpp) - 1;
}

}  // namespace w32::gdi
