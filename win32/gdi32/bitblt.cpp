// bitblt.cpp - BitBlt: block transfers between monochrome and 32-bit
// pixels, clipped, with the raster operations that need no brush.
//
// A raster operation's index byte is its truth table over pattern, source
// and destination (bit P*4 + S*2 + D). Without brushes only the operations
// that ignore the pattern can be done; each is a function of S and D,
// applied bitwise to the source after conversion to the destination format.
//
// The conversion is picked once per blit:
//   mono to colour: 0 bits take the destination's text colour, 1 bits its
//                   background colour (a 1-bit DIB's two colours are its
//                   colour table's);
//   colour to mono: pixels equal to the source's background colour give 1,
//                   others 0;
//   same format:    copied as they are;
//   anything else (24 bits, colour tables): pixel by pixel, through the
//                   colour each stands for.
// BitBlt onto a DIB section's DC is queued (batch.cpp) and runs here later.
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/out_of_memory.h"
#include "gdi32/gdi_objects.h"
#include "gdi32/pixel_access.h"
#include "gdi32/raster.h"
#include "trace/trace.h"

namespace w32::gdi {
namespace {

constexpr unsigned kCopy = 0xC;  // S: the S-and-D truth table of SRCCOPY

// Truth table `rop` (bit S*2 + D) applied to raw values, whole words at
// a time.
constexpr uint32_t CombineAny(unsigned rop, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    if (rop & 1)
        r |= ~s & ~d;
    if (rop & 2)
        r |= ~s & d;
    if (rop & 4)
        r |= s & ~d;
    if (rop & 8)
        r |= s & d;
    return r;
}

// The same with the table fixed, for the rows' loops.
template <unsigned F>
inline uint32_t Combine(uint32_t s, uint32_t d)
{
    return CombineAny(F, s, d);
}

template <unsigned F>
void CombineRow32(uint32_t *d, const uint32_t *s, int n)
{
    for (int i = 0; i < n; i++)
        d[i] = Combine<F>(s[i], d[i]) & 0x00FFFFFF;
}

using CombineRowFn = void (*)(uint32_t *, const uint32_t *, int);
template <size_t... F>
constexpr std::array<CombineRowFn, 16> MakeCombineRows(std::index_sequence<F...>)
{
    return {CombineRow32<F>...};
}
constexpr std::array<CombineRowFn, 16> kCombineRow32 = MakeCombineRows(std::make_index_sequence<16>{});

// Monochrome bits to pixels: each source byte gives eight pixels at once
// from a 256-entry table of the two colours. The table outlives the blit
// and is built again only when the colours change, which in a program that
// paints with fixed colours is once (the layer runs on one thread).
class MonoExpander {
public:
    static const MonoExpander &For(uint32_t zero, uint32_t one)
    {
        static MonoExpander cache;
        if (!cache.built_ || cache.zero_ != zero || cache.one_ != one)
            cache.Build(zero, one);
        return cache;
    }

    // `count` pixels from bit `bit` of `row` (bit 0 is the top bit of byte 0);
    // reads no byte that holds none of the bits.
    void Expand(const uint8_t *row, int bit, int count, uint32_t *out) const
    {
        const uint8_t *p = row + bit / 8;
        int shift = bit % 8, whole = count / 8;
        if (shift == 0) {
            for (int i = 0; i < whole; i++, out += 8)
                std::memcpy(out, eight_[p[i]], 32);
        } else {
            for (int i = 0; i < whole; i++, out += 8)
                std::memcpy(out, eight_[uint8_t(p[i] << shift | p[i + 1] >> (8 - shift))], 32);
        }
        ExpandRest(p + whole, shift, count % 8, out);
    }

    // `rows` rows of `count` pixels each, source rows `srcStride` bytes and
    // destination rows `dstStride` pixels apart: the SRCCOPY case, straight
    // into the destination.
    void ExpandRows(const uint8_t *s, ptrdiff_t srcStride, int bit, int count, uint32_t *d, ptrdiff_t dstStride,
                    int rows) const
    {
        for (int y = 0; y < rows; y++, s += srcStride, d += dstStride)
            Expand(s, bit, count, d);
    }

private:
    // The last count % 8 pixels: the bits from p[0] on, `shift` bits in.
    void ExpandRest(const uint8_t *p, int shift, int rest, uint32_t *out) const
    {
        if (rest == 0)
            return;
        unsigned b = uint8_t(p[0] << shift);
        if (shift + rest > 8)
            b |= p[1] >> (8 - shift);
        int i = 0;
        if (rest >= 4) {
            std::memcpy(out, eight_[b], 16);
            i = 4;
        }
        for (; i < rest; i++)
            out[i] = eight_[b][i];
    }

    void Build(uint32_t zero, uint32_t one)
    {
        const uint32_t lut[2] = {zero, one};
        uint32_t four[16][4];
        for (unsigned n = 0; n < 16; n++)
            for (unsigned i = 0; i < 4; i++)
                four[n][i] = lut[(n >> (3 - i)) & 1];
        for (unsigned n = 0; n < 256; n++) {
            std::memcpy(eight_[n], four[n >> 4], 16);
            std::memcpy(eight_[n] + 4, four[n & 15], 16);
        }
        zero_ = zero;
        one_ = one;
        built_ = true;
    }

    bool built_ = false;
    uint32_t zero_ = 0, one_ = 0;
    uint32_t eight_[256][8];
};

inline int MonoBit(const uint8_t *row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

inline void SetMonoBit(uint8_t *row, int x, int bit)
{
    uint8_t mask = uint8_t(0x80 >> (x & 7));
    row[x >> 3] = uint8_t(bit ? row[x >> 3] | mask : row[x >> 3] & ~mask);
}

struct Blit {
    Pixels dst;
    Pixels src;          // data is nullptr when the operation ignores the source
    int dx = 0, dy = 0;  // source position = destination position + (dx, dy)
    unsigned rop = kCopy;
    uint32_t monoZero = 0, monoOne = 0;  // 1-bit source on colour: the colours of 0 and 1
    uint32_t srcBk = 0;                  // colour source on mono: the pixel that gives 1
    bool byBrightness = false;           // colour source on mono: by brightness instead (a DIB)
};

// The raw value of the destination's format that source pixel (sx, sy)
// gives.
uint32_t SourceRaw(const Blit &b, int sx, int sy)
{
    uint32_t raw = RawAt(b.src, sx, sy);
    if (b.dst.IsMonoDdb()) {
        if (b.src.IsMonoDdb())
            return raw;
        uint32_t colour = ColourOfRaw(b.src, raw);
        return b.byBrightness ? RawOfColour(b.dst, colour) : colour == b.srcBk;
    }
    if (b.src.bpp == 1)
        return RawOfColour(b.dst, raw ? b.monoOne : b.monoZero);
    return RawOfColour(b.dst, ColourOfRaw(b.src, raw));
}

// One rectangle, pixel by pixel: the formats no fast path takes.
void BlitAny(const Blit &b, const RECT &r)
{
    uint32_t mask = RawMask(b.dst);
    for (LONG y = r.top; y < r.bottom; y++)
        for (LONG x = r.left; x < r.right; x++) {
            uint32_t s = b.src.data ? SourceRaw(b, x + b.dx, y + b.dy) : 0;
            SetRawAt(b.dst, x, y, CombineAny(b.rop, s, RawAt(b.dst, x, y)) & mask);
        }
}

// One rectangle of a 32-bit destination.
void BlitToColour(const Blit &b, const RECT &r, std::vector<uint32_t> &scratch)
{
    int n = r.right - r.left;
    ptrdiff_t dstStride = b.dst.stride / 4;
    uint32_t *d = reinterpret_cast<uint32_t *>(b.dst.Row(r.top)) + r.left;
    if (b.src.data && b.src.bpp == 1) {
        const MonoExpander &expander = MonoExpander::For(b.monoZero, b.monoOne);
        const uint8_t *s = b.src.Row(r.top + b.dy);
        int bit = r.left + b.dx;
        if (b.rop == kCopy) {  // the card's case: straight into the destination
            expander.ExpandRows(s, b.src.stride, bit, n, d, dstStride, int(r.bottom - r.top));
            return;
        }
        scratch.resize(size_t(n));
        for (LONG y = r.top; y < r.bottom; y++, d += dstStride, s += b.src.stride) {
            expander.Expand(s, bit, n, scratch.data());
            kCombineRow32[b.rop](d, scratch.data(), n);
        }
    } else if (b.src.data) {
        ptrdiff_t srcStride = b.src.stride / 4;
        const uint32_t *s = reinterpret_cast<const uint32_t *>(b.src.Row(r.top + b.dy)) + r.left + b.dx;
        for (LONG y = r.top; y < r.bottom; y++, d += dstStride, s += srcStride) {
            if (b.rop == kCopy)
                std::memcpy(d, s, size_t(n) * 4);
            else
                kCombineRow32[b.rop](d, s, n);
        }
    } else {
        scratch.assign(size_t(n), 0);
        for (LONG y = r.top; y < r.bottom; y++, d += dstStride)
            kCombineRow32[b.rop](d, scratch.data(), n);
    }
}

// One rectangle of a monochrome destination.
void BlitToMono(const Blit &b, const RECT &r)
{
    for (LONG y = r.top; y < r.bottom; y++) {
        uint8_t *d = b.dst.Row(y);
        const uint8_t *s = b.src.data ? b.src.Row(y + b.dy) : nullptr;
        for (LONG x = r.left; x < r.right; x++) {
            int sbit = 0;
            if (s && b.src.bpp == 1)
                sbit = MonoBit(s, x + b.dx);
            else if (s && b.byBrightness)
                sbit = int(RawOfColour(b.dst, reinterpret_cast<const uint32_t *>(s)[x + b.dx] & 0x00FFFFFF));
            else if (s)
                sbit = (reinterpret_cast<const uint32_t *>(s)[x + b.dx] & 0x00FFFFFF) == b.srcBk;
            int dbit = MonoBit(d, x);
            SetMonoBit(d, x, (b.rop >> (sbit * 2 + dbit)) & 1);
        }
    }
}

inline LONG Clamp(int64_t v)
{
    return LONG(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

}  // namespace

// The two colours a 1-bit source's 0 and 1 give on a colour target.
static void MonoColours(const Pixels &src, const Dc &dstDc, Blit *b)
{
    if (src.IsMonoDdb()) {
        b->monoZero = PixelOf(dstDc.textColor);
        b->monoOne = PixelOf(dstDc.bkColor);
        return;
    }
    b->monoZero = ColourOfRaw(src, 0);
    b->monoOne = ColourOfRaw(src, 1);
}

void BlitOnto(const Dc &dstDc, int x, int y, int cx, int cy, const Pixels *src, const Dc *srcDc, int x1, int y1,
              unsigned rop)
{
    if (cx <= 0 || cy <= 0)
        return;
    Blit b;
    b.dst = TargetOf(dstDc);
    b.rop = rop;
    RECT area{x, y, Clamp(int64_t(x) + cx), Clamp(int64_t(y) + cy)};
    std::vector<uint8_t> snapshot;
    if (src) {
        b.src = *src;
        b.dx = Clamp(int64_t(x1) - x);
        b.dy = Clamp(int64_t(y1) - y);
        // The source's bounds, in destination coordinates.
        RECT srcArea{Clamp(int64_t(x) - x1), Clamp(int64_t(y) - y1), Clamp(int64_t(x) - x1 + b.src.width),
                     Clamp(int64_t(y) - y1 + b.src.height)};
        area = RectIntersect(area, srcArea);
        if (b.src.Lowest() == b.dst.Lowest()) {  // a blit within one bitmap reads the pixels of before
            uint8_t *lowest = b.src.Lowest();
            snapshot.assign(lowest, lowest + b.src.Bytes());
            b.src.data = snapshot.data() + (b.src.data - lowest);
        }
        MonoColours(b.src, dstDc, &b);
        b.srcBk = srcDc ? PixelOf(srcDc->bkColor) : 0;
        b.byBrightness = srcDc == nullptr;
    }
    if (RectIsEmpty(area))
        return;
    bool fastColour = b.dst.bpp == 32 && (!src || b.src.bpp == 1 || b.src.bpp == 32);
    bool fastMono = b.dst.IsMonoDdb() && (!src || b.src.IsMonoDdb() || b.src.bpp == 32);
    std::vector<uint32_t> scratch;
    ForEachDrawableRect(dstDc, b.dst, [&](const RECT &clip) {
        RECT r = RectIntersect(clip, area);
        if (RectIsEmpty(r))
            return;
        if (fastColour)
            BlitToColour(b, r, scratch);
        else if (fastMono)
            BlitToMono(b, r);
        else
            BlitAny(b, r);
    });
}

BOOL RunBitBlt(Dc *dst, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    unsigned index = (rop >> 16) & 0xFF;
    bool usesPattern = (index >> 4) != (index & 0xF);
    bool usesSource = ((index >> 2) & 0x33) != (index & 0x33);
    Dc *src = usesSource ? FindDc(hdcSrc) : nullptr;
    if (!dst || usesPattern || (usesSource && !src))
        return FALSE;
    Pixels srcPixels;
    if (src)
        srcPixels = TargetOf(*src);
    BlitOnto(*dst, x, y, cx, cy, src ? &srcPixels : nullptr, src, x1, y1, index & 0xF);
    return TRUE;
}

}  // namespace w32::gdi

using namespace w32;
using namespace w32::gdi;

// Operations that use a brush fail; BLACKNESS, WHITENESS and DSTINVERT take
// no source DC. Onto a DIB section it is queued, and a failure shows only
// in GdiFlush's result.
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
try {
    W32_TRACE(BitBlt, hdc, x, y, cx, cy, hdcSrc, x1, y1, trace::Rop{rop});
    Dc *dst = FindDc(hdc);
    if (!dst)
        return FALSE;
    if (DrawsOnDibSection(*dst))
        return QueueBitBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop);
    return RunBitBlt(dst, x, y, cx, cy, hdcSrc, x1, y1, rop);
}
W32_OUT_OF_MEMORY(BitBlt, FALSE)
