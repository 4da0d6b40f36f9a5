// dib.h - the packed-DIB decoder behind LoadBitmapA.
//
// A bitmap resource is a packed DIB: a BITMAPINFOHEADER, the colour table
// (or the BI_BITFIELDS masks) and the pixel rows, with no file header. The
// decoder checks every header field against the data before it reads a
// pixel, and decides what kind of bitmap the DIB becomes:
//   - 1 bpp whose two colours are black and white, in either order (red,
//     green and blue compared; rgbReserved is reserved and takes no part):
//     a monochrome bitmap, white pixels 1;
//     with W32_RGBRESERVED=counts the reserved byte is compared too, as on
//     a platform that lets it decide: 00 00 00 00 and FF FF FF 00 only;
//   - anything else: a 32-bit colour bitmap with the DIB's colours.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"

namespace w32::user {

// Larger DIBs are called damaged rather than decoded.
constexpr int kMaxDibSide = 16384;
constexpr uint64_t kMaxDibPixels = uint64_t(1) << 24;

struct DecodedDib {
    int width = 0;
    int height = 0;
    int bpp = 0;        // 1 (monochrome, 1 = white) or 32 (0x00RRGGBB)
    size_t stride = 0;  // bytes per row
    std::vector<uint8_t> rows;  // top row first
};

// Whether rgbReserved takes part in telling a black-and-white colour table.
enum class RgbReserved { Ignored, Counts };

// Decode `size` bytes at `data`, telling black-and-white tables by `rule`;
// on damage, a short reason such as "biPlanes is 3".
Result<DecodedDib> DecodePackedDib(const BYTE *data, size_t size, RgbReserved rule);

// Decode by the rule W32_RGBRESERVED asks for and make a bitmap object: the
// bitmap, NULL when memory is short, or why the DIB is damaged. This is
// the loader's decision between a monochrome and a colour bitmap; with
// `monochrome` (LoadImageA's LR_MONOCHROME) a colour result is then made
// black and white, each pixel by its brightness.
Result<HBITMAP> BitmapFromPackedDib(const BYTE *data, size_t size, bool monochrome = false);

// Where a sound packed DIB's header (with its colour table or masks) and
// rows are, and its format; or why it is damaged.
struct PackedDibParts {
    const BITMAPINFO *info = nullptr;
    const BYTE *rows = nullptr;
    int bpp = 0;
    bool bitfields = false;
};
Result<PackedDibParts> SplitPackedDib(const BYTE *data, size_t size);

}  // namespace w32::user
