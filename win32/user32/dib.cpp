// dib.cpp - decoding packed DIBs into monochrome or 32-bit pixel rows.
//
// Every size is worked out in 64 bits and checked against the data before
// anything is read, so no header value can make the decoder read past the
// end or allocate without bound.
#include "user32/dib.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/env.h"
#include "base/say.h"
#include "gdi32/gdi_internal.h"

namespace w32::user {
namespace {

// Turns the bytes of a packed DIB into pixel rows, stored top row first, and from those into a
// bitmap. ReadLayout comes first on both ways in: it checks the header against the byte count and
// yields a Layout, whose offsets and stride the later steps use without checking them again.
// DecodePackedDib then chooses between one-bit rows, for a black and white table, and 32-bit rows
// for everything else. BitmapFromPackedDib hands the decoded rows to gdi, reducing them to one bit
// first when asked, while SplitPackedDib stops after the layout and only points into the data.
constexpr size_t kHeaderSize = 40;

// Why the DIB is damaged, as printf would write it.
Error Damage(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
Error Damage(const char *fmt, ...)
{
    // vsnprintf cuts a longer message at 159 characters and still ends it with a zero.
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return Error{text};
}

// One colour channel of a BI_BITFIELDS (or 5-5-5) pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // the mask's value range, shifted down

    explicit Channel(uint32_t m = 0) : mask(m)
    {
        // Leaves shift and max at 0, because __builtin_ctz is undefined for 0. Scale would divide
        // by that max, so a zero mask must be refused through Contiguous before any pixel is
        // scaled.
        if (!m)
            return;
        shift = __builtin_ctz(m);
        max = m >> shift;
    }
    // A single run of bits shifted down is one less than a power of two, so it shares no bit with
    // its successor: 0x7C00 gives 31, and 31 & 32 is 0. A mask with a gap such as 0x5000 gives 5,
    // and 5 & 6 is 4.
    bool Contiguous() const { return mask && (max & (max + 1)) == 0; }
    uint32_t Scale(uint32_t v) const
    {
        uint32_t c = (v & mask) >> shift;
        // Channels wider than 8 bits keep their top 8: a 10-bit one has max 1023, 22 leading
        // zeros, and so shifts right by 2.
        if (max > 255)
            return c >> (32 - __builtin_clz(max) - 8);
        // Adding half of max rounds to nearest: 16 in a 5-bit channel gives (4080 + 15) / 31 =
        // 132, and 31 gives exactly 255.
        return (c * 255 + max / 2) / max;
    }
};

struct Layout {
    int width = 0;
    int height = 0;  // rows, always positive
    bool bottomUp = true;
    int bpp = 0;
    bool bitfields = false;
    uint32_t colours = 0;    // colour table entries present
    size_t tableOffset = 0;  // where the colour table starts
    size_t pixelOffset = 0;
    size_t stride = 0;       // of a DIB row
};

// Check the header against the data: the layout, when it is sound.
Result<Layout> ReadLayout(const BYTE *data, size_t size)
{
    if (data == nullptr || size < kHeaderSize)
        return Damage("it is %zu bytes long, shorter than its 40-byte header", data ? size : 0);
    uint32_t biSize = ReadDword(data);
    int32_t width = int32_t(ReadDword(data + 4));
    int32_t height = int32_t(ReadDword(data + 8));
    uint16_t planes = ReadWord(data + 12);
    uint16_t bpp = ReadWord(data + 14);
    uint32_t compression = ReadDword(data + 16);
    uint32_t sizeImage = ReadDword(data + 20);
    uint32_t clrUsed = ReadDword(data + 32);

    // The offsets of the masks, the colour table and the pixels all count from a 40-byte header,
    // so no other header size is accepted.
    if (biSize != kHeaderSize)
        return Damage("biSize is %u", biSize);
    if (width <= 0 || width > kMaxDibSide)
        return Damage("biWidth is %d", width);
    // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
    // bits. A negative height means the rows are stored top first.
    int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
    if (rows == 0 || rows > kMaxDibSide)
        return Damage("biHeight is %d", height);
    if (uint64_t(width) * uint64_t(rows) > kMaxDibPixels)
        return Damage("%d x %d pixels is more than a bitmap resource may hold", width, int(rows));
    if (planes != 1)
        return Damage("biPlanes is %u", unsigned(planes));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Damage("biBitCount is %u", unsigned(bpp));
    bool bitfields = compression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
    if (compression != BI_RGB && !bitfields)
        return Damage("biCompression is %u with %u bits per pixel", compression, unsigned(bpp));
    // This bound also keeps the table within the 256 palette entries DecodeColour fills.
    if (bpp <= 8 && clrUsed > (1u << bpp))
        return Damage("biClrUsed is %u, more than %u bits per pixel can index", clrUsed, unsigned(bpp));

    // Zero means a full table at 8 bits or less, so 16 entries at 4 bits. Above 8 bits the count
    // is taken as given: those entries are never looked up, but the pixels start after them.
    uint32_t colours = bpp <= 8 && clrUsed == 0 ? 1u << bpp : clrUsed;
    uint64_t tableOffset = kHeaderSize + (bitfields ? 12 : 0);
    uint64_t pixelOffset = tableOffset + uint64_t(colours) * 4;
    if (bitfields && tableOffset > size)
        return Damage("its BI_BITFIELDS masks run past the end of its %zu bytes", size);
    if (pixelOffset > size)
        return Damage("its colour table ends at byte %llu, after the end of its %zu bytes",
                    (unsigned long long)pixelOffset, size);
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, 12 bytes.
    uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    uint64_t needed = stride * uint64_t(rows);
    if (sizeImage != 0 && sizeImage < needed)
        return Damage("biSizeImage is %u, its rows need %llu bytes", sizeImage, (unsigned long long)needed);
    // The subtraction cannot wrap, because pixelOffset was found to be no greater than size above.
    if (needed > size - pixelOffset)
        return Damage("its rows need %llu bytes, only %llu follow the colour table", (unsigned long long)needed,
                    (unsigned long long)(size - pixelOffset));

    Layout l;
    l.width = width;
    l.height = int(rows);
    l.bottomUp = height > 0;
    l.bpp = bpp;
    l.bitfields = bitfields;
    l.colours = colours;
    l.tableOffset = size_t(tableOffset);
    l.pixelOffset = size_t(pixelOffset);
    l.stride = size_t(stride);
    return l;
}

// Reads three bytes and never the fourth, so it serves both colour table entries and 24-bit
// pixels, where the last pixel of a row may be the last bytes of the data.
uint32_t PixelOfQuad(const BYTE *q) { return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]; }

// The two colours are black and white, in some order. rgbReserved takes
// part only when the rule says it counts.
bool IsBlackAndWhite(const BYTE *table, uint32_t colours, RgbReserved rule)
{
    if (colours != 2)
        return false;
    uint32_t c0 = PixelOfQuad(table), c1 = PixelOfQuad(table + 4);
    if (rule == RgbReserved::Counts) {
        c0 = ReadDword(table);
        c1 = ReadDword(table + 4);
    }
    return (c0 == 0 && c1 == 0xFFFFFF) || (c0 == 0xFFFFFF && c1 == 0);
}

// `y` counts from the top of the picture. With 10 bottom-up rows, row 0 is stored as the tenth.
const BYTE *DibRow(const BYTE *data, const Layout &l, int y)
{
    int stored = l.bottomUp ? l.height - 1 - y : y;
    return data + l.pixelOffset + size_t(stored) * l.stride;
}

void DecodeMono(const BYTE *data, const Layout &l, DecodedDib *out)
{
    // In the result a 1 bit is white, so rows are copied as they are when black comes first and
    // inverted otherwise. Whole strides are processed, so the padding bits are inverted too.
    bool whiteFirst = PixelOfQuad(data + l.tableOffset) != 0;  // then a 0 bit is white
    out->bpp = 1;
    out->stride = l.stride;
    out->rows.resize(l.stride * size_t(l.height));
    size_t n = l.stride;
    for (int y = 0; y < l.height; y++) {
        const BYTE *src = DibRow(data, l, y);
        uint8_t *dst = out->rows.data() + size_t(y) * n;
        if (!whiteFirst) {
            std::memcpy(dst, src, n);
            continue;
        }
        for (size_t i = 0; i < n; i++)
            dst[i] = uint8_t(~src[i]);
    }
}

// Pixels of `l.bpp` bits to 0x00RRGGBB, one row. Indices past the colour
// table give black.
void DecodeColourRow(const BYTE *src, const Layout &l, const uint32_t *palette, const Channel *rgb, uint32_t *dst)
{
    switch (l.bpp) {
    case 1:
    case 4:
    case 8: {
        unsigned perByte = 8 / l.bpp, mask = (1u << l.bpp) - 1;
        for (int x = 0; x < l.width; x++) {
            // The leftmost pixel sits in the highest bits: at 4 bits per pixel, x = 0 shifts by 4
            // and x = 1 by 0.
            unsigned shift = 8 - l.bpp * (x % perByte + 1);
            dst[x] = palette[(src[x / perByte] >> shift) & mask];
        }
        break;
    }
    case 16:
        for (int x = 0; x < l.width; x++) {
            uint32_t v = ReadWord(src + 2 * x);
            dst[x] = rgb[0].Scale(v) << 16 | rgb[1].Scale(v) << 8 | rgb[2].Scale(v);
        }
        break;
    case 24:
        for (int x = 0; x < l.width; x++)
            dst[x] = PixelOfQuad(src + 3 * x);
        break;
    case 32:
        for (int x = 0; x < l.width; x++) {
            uint32_t v = ReadDword(src + 4 * x);
            dst[x] = l.bitfields ? rgb[0].Scale(v) << 16 | rgb[1].Scale(v) << 8 | rgb[2].Scale(v) : v & 0x00FFFFFF;
        }
        break;
    }
}

// The channel masks of a 16- or 32-bit DIB into `rgb`, unless they are
// unusable.
Result<void> ReadMasks(const BYTE *data, const Layout &l, Channel *rgb)
{
    if (!l.bitfields) {
        rgb[0] = Channel(0x7C00);
        rgb[1] = Channel(0x03E0);
        rgb[2] = Channel(0x001F);
        return {};
    }
    // Each mask must lie within the pixel, be one unbroken run and share no bit with those before
    // it. The order of the runs is free, so blue may sit above red.
    uint32_t limit = l.bpp == 16 ? 0xFFFF : 0xFFFFFFFF, seen = 0;
    for (int i = 0; i < 3; i++) {
        rgb[i] = Channel(ReadDword(data + kHeaderSize + 4 * i));
        if (!rgb[i].Contiguous() || (rgb[i].mask & ~limit) || (rgb[i].mask & seen))
            return Damage("its BI_BITFIELDS masks %08X %08X %08X are not three separate runs of bits",
                        ReadDword(data + 40), ReadDword(data + 44), ReadDword(data + 48));
        seen |= rgb[i].mask;
    }
    return {};
}

Result<void> DecodeColour(const BYTE *data, const Layout &l, DecodedDib *out)
{
    Channel rgb[3];
    if (l.bpp >= 16)
        if (Result<void> masks = ReadMasks(data, l, rgb); !masks)
            return Error{masks.why()};
    // Zeroed in full, so an index beyond a short table finds black rather than stray memory.
    uint32_t palette[256] = {};
    if (l.bpp <= 8)
        for (uint32_t i = 0; i < l.colours; i++)
            palette[i] = PixelOfQuad(data + l.tableOffset + 4 * i);
    out->bpp = 32;
    out->stride = size_t(l.width) * 4;
    out->rows.resize(out->stride * size_t(l.height));
    for (int y = 0; y < l.height; y++)
        DecodeColourRow(DibRow(data, l, y), l, palette, rgb,
                        reinterpret_cast<uint32_t *>(out->rows.data() + size_t(y) * out->stride));
    return {};
}

}  // namespace

// W32_RGBRESERVED: "ignored" (the default) or "counts". Read on first use;
// another value is reported once on stderr and ignored.
static RgbReserved RgbReservedSetting()
{
    // The lambda runs once, at the first call, so a later change to the environment has no effect.
    static const RgbReserved rule = [] {
        const char *v = std::getenv("W32_RGBRESERVED");
        if (v == nullptr || *v == 0 || std::strcmp(v, "ignored") == 0)
            return RgbReserved::Ignored;
        if (std::strcmp(v, "counts") == 0)
            return RgbReserved::Counts;
        Say("W32_RGBRESERVED=%s is neither ignored nor counts, so the reserved byte is ignored.", Quoted(v).c_str());
        return RgbReserved::Ignored;
    }();
    return rule;
}

Result<DecodedDib> DecodePackedDib(const BYTE *data, size_t size, RgbReserved rule)
{
    Result<Layout> l = ReadLayout(data, size);
    if (!l)
        return Error{l.why()};
    DecodedDib out;
    out.width = l->width;
    out.height = l->height;
    // A 1-bit DIB with any other table, even one of a single colour, goes through DecodeColour and
    // comes out with 32 bits per pixel. Callers must go by bpp in the result.
    if (l->bpp == 1 && IsBlackAndWhite(data + l->tableOffset, l->colours, rule)) {
        DecodeMono(data, *l, &out);
        return out;
    }
    if (Result<void> colour = DecodeColour(data, *l, &out); !colour)
        return Error{colour.why()};
    return out;
}

// Colour rows made black and white: the white side of middle grey is 1.
static void MakeMonochrome(DecodedDib *dib)
{
    // These rows are padded to 2 bytes, not the 4 of a DIB: 17 pixels take 4 bytes, 16 take 2.
    // They start zeroed, so only white pixels need a bit set.
    size_t stride = size_t(dib->width + 15) / 16 * 2;
    std::vector<uint8_t> rows(stride * size_t(dib->height), 0);
    for (int y = 0; y < dib->height; y++) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(dib->rows.data() + size_t(y) * dib->stride);
        uint8_t *dst = rows.data() + size_t(y) * stride;
        for (int x = 0; x < dib->width; x++) {
            uint32_t p = src[x];
            // The channels add up to at most 765, and 383 is the first whole number above half:
            // grey 127 sums to 381 and turns black, grey 128 sums to 384 and turns white.
            if ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) >= 383)
                dst[x >> 3] = uint8_t(dst[x >> 3] | 0x80 >> (x & 7));
        }
    }
    // Changed only now, because the loop above still finds its source rows through the old buffer
    // and stride.
    dib->rows.swap(rows);
    dib->stride = stride;
    dib->bpp = 1;
}

Result<HBITMAP> BitmapFromPackedDib(const BYTE *data, size_t size, bool monochrome)
{
    try {
        Result<DecodedDib> dib = DecodePackedDib(data, size, RgbReservedSetting());
        if (!dib)
            return Error{dib.why()};
        if (monochrome && dib->bpp != 1)
            MakeMonochrome(&*dib);
        return gdi::CreateBitmapFromRows(dib->width, dib->height, dib->bpp, dib->rows.data(), dib->stride);
    } catch (const std::bad_alloc &) {
        // Running out of memory is not reported as damage: the caller gets a null handle instead
        // of an Error, and has to test for both.
        return HBITMAP(nullptr);
    }
}

// Nothing is copied: info and rows point into `data`, which must outlive the parts. The rows stay
// in their stored order, so the sign of the height in info still matters.
Result<PackedDibParts> SplitPackedDib(const BYTE *data, size_t size)
{
    Result<Layout> l = ReadLayout(data, size);
    if (!l)
        return Error{l.why()};
    PackedDibParts parts;
    parts.info = reinterpret_cast<const BITMAPINFO *>(data);
    parts.rows = data + l->pixelOffset;
    parts.bpp = l->bpp;
    parts.bitfields = l->bitfields;
    return parts;
}

}  // namespace w32::user
