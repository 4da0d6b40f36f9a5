// gdi_test_support.h - what the gdi32 tests share: packed DIBs written
// byte by byte, bits read straight back out of such bytes, a small random
// source, and reading a DC's pixels into an Image.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/image.h"
#include "support/result.h"

namespace gditest {

// Header fields of a packed DIB; sizeImage 0 is written as 0.
struct DibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 1;
    uint32_t compression = BI_RGB;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// An RGBQUAD as the DWORD it is in the file: blue, green, red, reserved.
inline uint32_t Quad(uint8_t r, uint8_t g, uint8_t b, uint8_t reserved = 0)
{
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(reserved) << 24;
}

inline void PutWord(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void PutDword(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Header, then `table` (colour table entries or BI_BITFIELDS masks), then
// the pixel bytes as stored.
inline std::vector<uint8_t> PackDib(const DibHeader &h, const std::vector<uint32_t> &table,
                                    const std::vector<uint8_t> &pixels)
{
    std::vector<uint8_t> out;
    PutDword(out, h.size);
    PutDword(out, uint32_t(h.width));
    PutDword(out, uint32_t(h.height));
    PutWord(out, h.planes);
    PutWord(out, h.bitCount);
    PutDword(out, h.compression);
    PutDword(out, h.sizeImage);
    PutDword(out, 2835);
    PutDword(out, 2835);
    PutDword(out, h.clrUsed);
    PutDword(out, h.clrImportant);
    for (uint32_t q : table)
        PutDword(out, q);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A BITMAPINFO with room for a whole colour table.
struct Info {
    BITMAPINFOHEADER h;
    RGBQUAD colours[256];
};

// The header of a BI_RGB DIB, its first two colours black and white.
inline Info Header(int width, int height, int bpp)
{
    Info info = {};
    info.h.biSize = sizeof info.h;
    info.h.biWidth = width;
    info.h.biHeight = height;
    info.h.biPlanes = 1;
    info.h.biBitCount = WORD(bpp);
    info.h.biCompression = BI_RGB;
    info.colours[0] = RGBQUAD{0, 0, 0, 0};
    info.colours[1] = RGBQUAD{255, 255, 255, 0};
    return info;
}

inline BITMAPINFO *AsInfo(Info &i) { return reinterpret_cast<BITMAPINFO *>(&i); }

// Bytes per stored DIB row: padded to 32 bits.
inline int DibStride(int width, int bpp) { return (width * bpp + 31) / 32 * 4; }

// Bit (x, y) of a bottom-up 1-bpp DIB pixel array, y counted from the top
// of the picture and x from the left, most significant bit first.
inline int DibBit(const std::vector<uint8_t> &pixels, int width, int height, int x, int y)
{
    size_t row = size_t(height - 1 - y) * DibStride(width, 1);
    return (pixels[row + x / 8] >> (7 - x % 8)) & 1;
}

// Deterministic pseudo-random numbers (xorshift32).
class Random {
public:
    explicit Random(uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    std::vector<uint8_t> Bytes(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (uint8_t &b : v)
            b = uint8_t(Next() >> 24);
        return v;
    }

private:
    uint32_t s_;
};

inline uint32_t Seed(const std::string &name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

// COLORREF 0x00BBGGRR to an Image pixel 0x00RRGGBB.
inline uint32_t Rgb(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// The DC's pixels through GetPixel; a refused read shows as magenta-ish
// 0x00FE01FE, a colour no test draws.
inline testsupport::Image ReadDc(HDC hdc, int width, int height)
{
    testsupport::Image img(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            COLORREF c = GetPixel(hdc, x, y);
            img.At(x, y) = c == CLR_INVALID ? 0xFE01FE : Rgb(c);
        }
    return img;
}

// A bitmap's pixels, read through a memory DC it is selected into.
inline testsupport::Image BitmapPixels(HBITMAP bm, int width, int height)
{
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bm);
    testsupport::Image img = ReadDc(dc, width, height);
    SelectObject(dc, old);
    DeleteDC(dc);
    return img;
}

}  // namespace gditest
