// blit_test.cpp - BitBlt checked against a per-pixel model of the blit.
//
// The model reads each source pixel straight from the bytes the test wrote
// (a bottom-up 1-bpp DIB, or top-down 0x00RRGGBB pixels) and converts it by
// the documented rule, one pixel at a time:
//   mono to colour: 0 takes the destination's text colour, 1 its background;
//   colour to mono: the source DC's background colour gives 1, others 0.
// A destination pixel may change only inside the destination rectangle, the
// clip region, the destination's bounds, and where the source pixel exists.
// Sizes and clips sit around every edge, so row order, bit order, row
// padding and clipping faults each break some case.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "gdi32/gdi_internal.h"
#include "gdi_test_support.h"
#include "user32/dib.h"

namespace {

using namespace gditest;
using testsupport::Image;
using testsupport::ImagesEqual;

// Distinct colours, no two channels alike, so a swapped or wrong colour shows.
constexpr COLORREF kText = RGB(0x10, 0x80, 0xF0);
constexpr COLORREF kBk = RGB(0xE0, 0x30, 0x05);
constexpr COLORREF kSrcText = RGB(0x77, 0x00, 0xCC);
constexpr COLORREF kSrcBk = RGB(0x22, 0x99, 0x44);

constexpr RECT kEverywhere = {-100000, -100000, 100000, 100000};

struct BlitCase {
    const char *name;
    int srcW, srcH;
    int dstW, dstH;
    int x, y, cx, cy;
    int x1, y1;
    std::vector<RECT> clip;  // of a surface destination; memory DCs have none
};

const BlitCase kCases[] = {
    // The card's own size: 71 pixels leave 25 padding bits per DIB row.
    {"WholeCard", 71, 96, 80, 100, 0, 0, 71, 96, 0, 0, {kEverywhere}},
    {"CardFromColumn1", 71, 12, 80, 16, 2, 1, 71, 12, 1, 0, {kEverywhere}},
    // Widths around the byte, word and DWORD boundaries of a row.
    {"Width1", 1, 5, 8, 8, 2, 1, 1, 5, 0, 0, {kEverywhere}},
    {"Width7", 7, 3, 12, 6, 1, 1, 7, 3, 0, 0, {kEverywhere}},
    {"Width8", 8, 3, 12, 6, 1, 1, 8, 3, 0, 0, {kEverywhere}},
    {"Width9", 9, 3, 12, 6, 1, 1, 9, 3, 0, 0, {kEverywhere}},
    {"Width15", 15, 3, 20, 6, 1, 1, 15, 3, 0, 0, {kEverywhere}},
    {"Width16", 16, 3, 20, 6, 1, 1, 16, 3, 0, 0, {kEverywhere}},
    {"Width17", 17, 3, 20, 6, 1, 1, 17, 3, 0, 0, {kEverywhere}},
    {"Width31", 31, 3, 36, 6, 1, 1, 31, 3, 0, 0, {kEverywhere}},
    {"Width32", 32, 3, 36, 6, 1, 1, 32, 3, 0, 0, {kEverywhere}},
    {"Width33", 33, 3, 36, 6, 1, 1, 33, 3, 0, 0, {kEverywhere}},
    {"Width65", 65, 2, 70, 4, 0, 1, 65, 2, 0, 0, {kEverywhere}},
    // Source origins inside a byte, on a byte, across bytes.
    {"SourceX3", 40, 24, 48, 40, 4, 4, 20, 10, 3, 2, {kEverywhere}},
    {"SourceX8", 40, 24, 48, 40, 4, 4, 20, 10, 8, 2, {kEverywhere}},
    {"SourceX13", 40, 24, 48, 40, 4, 4, 27, 10, 13, 5, {kEverywhere}},
    // The destination rectangle past each edge of the destination.
    {"OffLeft", 40, 24, 48, 40, -5, 3, 40, 24, 0, 0, {kEverywhere}},
    {"OffTop", 40, 24, 48, 40, 2, -7, 40, 24, 0, 0, {kEverywhere}},
    {"OffRight", 40, 24, 48, 40, 30, 3, 40, 24, 0, 0, {kEverywhere}},
    {"OffBottom", 40, 24, 48, 40, 2, 30, 40, 24, 0, 0, {kEverywhere}},
    {"OffAllSides", 64, 56, 48, 40, -9, -7, 64, 56, 0, 0, {kEverywhere}},
    // Source rectangles past the source bitmap: those parts draw nothing.
    {"PastSourceRight", 40, 24, 48, 40, 0, 0, 48, 10, 30, 0, {kEverywhere}},
    {"PastSourceBottom", 40, 24, 48, 40, 0, 0, 20, 40, 0, 20, {kEverywhere}},
    {"NegativeSourceOrigin", 40, 24, 48, 40, 6, 5, 20, 10, -4, -3, {kEverywhere}},
    // Clip regions.
    {"ClipTwoRects", 40, 24, 48, 40, 0, 0, 40, 24, 0, 0, {{2, 2, 10, 10}, {20, 5, 30, 25}}},
    {"ClipOverlapping", 40, 24, 48, 40, 0, 0, 40, 24, 0, 0, {{0, 0, 20, 20}, {10, 10, 30, 30}}},
    {"ClipPastSurface", 40, 24, 48, 40, -4, -4, 60, 50, 0, 0, {{-10, -10, 60, 5}, {40, -3, 70, 50}}},
    {"ClipEmpty", 40, 24, 48, 40, 0, 0, 40, 24, 0, 0, {}},
    // Empty, far and huge rectangles.
    {"ZeroWidth", 40, 24, 48, 40, 1, 1, 0, 10, 0, 0, {kEverywhere}},
    {"NegativeWidth", 40, 24, 48, 40, 20, 1, -10, 10, 0, 0, {kEverywhere}},
    {"NegativeHeight", 40, 24, 48, 40, 1, 20, 10, -4, 0, 0, {kEverywhere}},
    {"FarOutside", 40, 24, 48, 40, 5000, 5000, 40, 24, 0, 0, {kEverywhere}},
    {"HugeExtent", 40, 24, 48, 40, 3, 2, INT_MAX, INT_MAX, 0, 0, {kEverywhere}},
    {"ExtremeOrigin", 40, 24, 48, 40, -2147483000, -2147483000, INT_MAX, INT_MAX, -2147483000, -2147483000,
     {kEverywhere}},
};

void PrintTo(const BlitCase &c, std::ostream *os) { *os << c.name; }

// The DIB sections: the memory is read and written by the test itself, by
// the DIB's own layout (row order, DWORD rows, blue-green-red bytes, a
// 1-bit DIB's colour table), never through GDI.
enum class Pairing {
    MonoToSurface,
    MonoToColour,
    MonoToMono,
    ColourToSurface,
    ColourToColour,
    ColourToMono,
    MonoToDib32,    // bottom-up 32-bit DIB section
    MonoToDib24,    // top-down 24-bit DIB section
    ColourToDib24,  // bottom-up 24-bit DIB section
    Dib1ToColour,   // a bottom-up 1-bit DIB section: its own two colours, not the DC's
    Dib24ToMono,    // a top-down 24-bit DIB section
};

const char *PairingName(Pairing p)
{
    switch (p) {
    case Pairing::MonoToSurface: return "MonoToSurface";
    case Pairing::MonoToColour: return "MonoToColour";
    case Pairing::MonoToMono: return "MonoToMono";
    case Pairing::ColourToSurface: return "ColourToSurface";
    case Pairing::ColourToColour: return "ColourToColour";
    case Pairing::ColourToMono: return "ColourToMono";
    case Pairing::MonoToDib32: return "MonoToDib32";
    case Pairing::MonoToDib24: return "MonoToDib24";
    case Pairing::ColourToDib24: return "ColourToDib24";
    case Pairing::Dib1ToColour: return "Dib1ToColour";
    case Pairing::Dib24ToMono: return "Dib24ToMono";
    }
    return "?";
}

const Pairing kPairings[] = {Pairing::MonoToSurface, Pairing::MonoToColour,  Pairing::MonoToMono,
                             Pairing::ColourToSurface, Pairing::ColourToColour, Pairing::ColourToMono,
                             Pairing::MonoToDib32,   Pairing::MonoToDib24,    Pairing::ColourToDib24,
                             Pairing::Dib1ToColour,  Pairing::Dib24ToMono};

bool MonoSource(Pairing p)
{
    return p == Pairing::MonoToSurface || p == Pairing::MonoToColour || p == Pairing::MonoToMono ||
           p == Pairing::MonoToDib32 || p == Pairing::MonoToDib24;
}
bool MonoDest(Pairing p) { return p == Pairing::MonoToMono || p == Pairing::ColourToMono || p == Pairing::Dib24ToMono; }
bool SurfaceDest(Pairing p) { return p == Pairing::MonoToSurface || p == Pairing::ColourToSurface; }

// A DIB section's format: bits per pixel and whether the bottom row comes
// first in memory; bpp 0 for none.
struct DibShape {
    int bpp = 0;
    bool bottomUp = true;
};
DibShape DibDest(Pairing p)
{
    switch (p) {
    case Pairing::MonoToDib32: return {32, true};
    case Pairing::MonoToDib24: return {24, false};
    case Pairing::ColourToDib24: return {24, true};
    default: return {};
    }
}
DibShape DibSource(Pairing p)
{
    switch (p) {
    case Pairing::Dib1ToColour: return {1, true};
    case Pairing::Dib24ToMono: return {24, false};
    default: return {};
    }
}

// A 1-bit DIB section's colour table: two colours no DC here uses.
constexpr uint32_t kTableZero = 0x3366CC, kTableOne = 0xCC9933;

// A DIB section of w x h in this shape, its bits at *bits.
HBITMAP MakeDibSection(int w, int h, DibShape shape, uint8_t **bits)
{
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } info = {};
    info.h.biSize = sizeof info.h;
    info.h.biWidth = w;
    info.h.biHeight = shape.bottomUp ? h : -h;
    info.h.biPlanes = 1;
    info.h.biBitCount = WORD(shape.bpp);
    info.h.biCompression = BI_RGB;
    info.colours[0] = RGBQUAD{uint8_t(kTableZero), uint8_t(kTableZero >> 8), uint8_t(kTableZero >> 16), 0};
    info.colours[1] = RGBQUAD{uint8_t(kTableOne), uint8_t(kTableOne >> 8), uint8_t(kTableOne >> 16), 0};
    void *p = nullptr;
    HBITMAP hbm = CreateDIBSection(NULL, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &p, NULL, 0);
    *bits = static_cast<uint8_t *>(p);
    return hbm;
}

// Where pixel (x, y), y from the top, starts in a DIB's memory.
uint8_t *DibPixelAt(uint8_t *bits, int w, int h, DibShape shape, int x, int y)
{
    size_t row = size_t(shape.bottomUp ? h - 1 - y : y) * size_t(DibStride(w, shape.bpp));
    return bits + row + size_t(x) * size_t(shape.bpp / 8);
}

uint32_t ReadDibColour(uint8_t *bits, int w, int h, DibShape shape, int x, int y)
{
    const uint8_t *p = DibPixelAt(bits, w, h, shape, x, y);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void WriteDibColour(uint8_t *bits, int w, int h, DibShape shape, int x, int y, uint32_t colour)
{
    uint8_t *p = DibPixelAt(bits, w, h, shape, x, y);
    p[0] = uint8_t(colour);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour >> 16);
}

using RopFn = uint32_t (*)(uint32_t s, uint32_t d);

// One blit set up from the test's own bytes, and its model.
class BlitRig {
public:
    BlitRig(const BlitCase &c, Pairing p) : c_(c), p_(p), rnd_(Seed(std::string(c.name) + PairingName(p)))
    {
        MakeSource();
        MakeDestination();
    }

    ~BlitRig()
    {
        if (srcOld_)
            SelectObject(srcDc_, srcOld_);
        DeleteDC(srcDc_);
        DeleteObject(srcBm_);
        if (surfaceDc_)
            w32::gdi::ReleaseSurfaceDC(surfaceDc_);
        if (dstOld_)
            SelectObject(dstDc_, dstOld_);
        if (dstDc_ != surfaceDc_)
            DeleteDC(dstDc_);
        DeleteObject(dstBm_);
    }

    HDC Source() const { return srcDc_; }
    HDC Destination() const { return dstDc_; }

    // What the destination holds now (a DIB section's once GDI has done).
    Image Actual() const
    {
        if (DibDest(p_).bpp) {
            EXPECT_TRUE(GdiFlush());
            Image img(c_.dstW, c_.dstH);
            for (int y = 0; y < c_.dstH; y++)
                for (int x = 0; x < c_.dstW; x++)
                    img.At(x, y) = ReadDibColour(dstBits_, c_.dstW, c_.dstH, DibDest(p_), x, y);
            return img;
        }
        if (!SurfaceDest(p_))
            return ReadDc(dstDc_, c_.dstW, c_.dstH);
        Image img(surface_.width, surface_.height);
        img.px.assign(surface_.pixels.begin(), surface_.pixels.end());
        return img;
    }

    // What the destination should hold after the blit with `rop`.
    Image Expected(RopFn rop, bool usesSource) const
    {
        Image img = prior_;
        for (int Y = 0; Y < c_.dstH; Y++)
            for (int X = 0; X < c_.dstW; X++) {
                int64_t sx = int64_t(X) - c_.x + c_.x1, sy = int64_t(Y) - c_.y + c_.y1;
                bool inside = X >= c_.x && X < int64_t(c_.x) + c_.cx && Y >= c_.y && Y < int64_t(c_.y) + c_.cy;
                if (usesSource)
                    inside = inside && sx >= 0 && sx < c_.srcW && sy >= 0 && sy < c_.srcH;
                if (SurfaceDest(p_))
                    inside = inside && InClip(X, Y);
                if (!inside)
                    continue;
                uint32_t s = usesSource ? Converted(int(sx), int(sy)) : 0;
                img.At(X, Y) = rop(s, img.At(X, Y)) & 0xFFFFFF;
            }
        return img;
    }

private:
    void MakeSource()
    {
        DibShape dib = DibSource(p_);
        if (dib.bpp == 1) {
            srcBm_ = MakeDibSection(c_.srcW, c_.srcH, dib, &srcBits_);
            dibPixels_ = rnd_.Bytes(size_t(DibStride(c_.srcW, 1)) * c_.srcH);
            std::copy(dibPixels_.begin(), dibPixels_.end(), srcBits_);
        } else if (dib.bpp == 24) {
            srcBm_ = MakeDibSection(c_.srcW, c_.srcH, dib, &srcBits_);
            FillColourPixels();
            for (int y = 0; y < c_.srcH; y++)
                for (int x = 0; x < c_.srcW; x++)
                    WriteDibColour(srcBits_, c_.srcW, c_.srcH, dib, x, y, colourPixels_[size_t(y) * c_.srcW + x]);
        } else if (MonoSource(p_)) {
            dibPixels_ = rnd_.Bytes(size_t(DibStride(c_.srcW, 1)) * c_.srcH);
            DibHeader h;
            h.width = c_.srcW;
            h.height = c_.srcH;
            std::vector<uint8_t> dib = PackDib(h, {Quad(0, 0, 0), Quad(255, 255, 255)}, dibPixels_);
            std::string why;
            srcBm_ = testsupport::ValueOr<HBITMAP>(w32::user::BitmapFromPackedDib(dib.data(), dib.size()), nullptr, &why);
        } else {
            FillColourPixels();
            srcBm_ = CreateBitmap(c_.srcW, c_.srcH, 1, 32, colourPixels_.data());
        }
        srcDc_ = CreateCompatibleDC(NULL);
        srcOld_ = SelectObject(srcDc_, srcBm_);
        SetBkColor(srcDc_, kSrcBk);
        SetTextColor(srcDc_, kSrcText);
    }

    // Random colour pixels with many of the source's background colour and
    // its near misses.
    void FillColourPixels()
    {
        const uint32_t bk = Rgb(kSrcBk);
        const uint32_t choices[] = {bk, bk ^ 0x000001, bk ^ 0x010000, bk ^ 0x000100, 0x000000, 0xFFFFFF};
        colourPixels_.resize(size_t(c_.srcW) * c_.srcH);
        for (uint32_t &px : colourPixels_) {
            uint32_t r = rnd_.Next();
            px = (r & 1) ? bk : (r >> 8) % 8 < 6 ? choices[(r >> 8) % 8] : (r >> 8) & 0xFFFFFF;
        }
    }

    void MakeDestination()
    {
        prior_ = Image(c_.dstW, c_.dstH);
        if (DibShape dib = DibDest(p_); dib.bpp) {
            dstBm_ = MakeDibSection(c_.dstW, c_.dstH, dib, &dstBits_);
            std::vector<uint8_t> noise = rnd_.Bytes(size_t(DibStride(c_.dstW, dib.bpp)) * c_.dstH);
            std::copy(noise.begin(), noise.end(), dstBits_);
            for (int y = 0; y < c_.dstH; y++)
                for (int x = 0; x < c_.dstW; x++)
                    prior_.At(x, y) = ReadDibColour(dstBits_, c_.dstW, c_.dstH, dib, x, y);
        } else if (SurfaceDest(p_)) {
            surface_.Resize(c_.dstW, c_.dstH);
            for (uint32_t &px : surface_.pixels)
                px = rnd_.Next() & 0xFFFFFF;
            prior_.px.assign(surface_.pixels.begin(), surface_.pixels.end());
            w32::Region clip;
            for (const RECT &r : c_.clip)
                clip.Add(r);
            surfaceDc_ = dstDc_ = w32::gdi::CreateSurfaceDC(&surface_, clip);
        } else if (MonoDest(p_)) {
            int stride = (c_.dstW + 15) / 16 * 2;
            std::vector<uint8_t> bits = rnd_.Bytes(size_t(stride) * c_.dstH);
            for (int y = 0; y < c_.dstH; y++)
                for (int x = 0; x < c_.dstW; x++)
                    prior_.At(x, y) = (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
            dstBm_ = CreateBitmap(c_.dstW, c_.dstH, 1, 1, bits.data());
        } else {
            std::vector<uint32_t> px(size_t(c_.dstW) * c_.dstH);
            for (uint32_t &p : px)
                p = rnd_.Next() & 0xFFFFFF;
            prior_.px = px;
            dstBm_ = CreateBitmap(c_.dstW, c_.dstH, 1, 32, px.data());
        }
        if (!SurfaceDest(p_)) {
            dstDc_ = CreateCompatibleDC(NULL);
            dstOld_ = SelectObject(dstDc_, dstBm_);
        }
        SetBkColor(dstDc_, kBk);
        SetTextColor(dstDc_, kText);
    }

    bool InClip(int x, int y) const
    {
        for (const RECT &r : c_.clip)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return true;
        return false;
    }

    // Source pixel (x, y) in the destination's format.
    uint32_t Converted(int x, int y) const
    {
        if (DibSource(p_).bpp == 1) {
            int bit = DibBit(dibPixels_, c_.srcW, c_.srcH, x, y);
            return bit ? kTableOne : kTableZero;
        }
        if (MonoSource(p_)) {
            int bit = DibBit(dibPixels_, c_.srcW, c_.srcH, x, y);
            if (MonoDest(p_))
                return bit ? 0xFFFFFF : 0;
            return bit ? Rgb(kBk) : Rgb(kText);
        }
        uint32_t px = colourPixels_[size_t(y) * c_.srcW + x];
        if (MonoDest(p_))
            return px == Rgb(kSrcBk) ? 0xFFFFFF : 0;
        return px;
    }

    const BlitCase &c_;
    Pairing p_;
    Random rnd_;
    std::vector<uint8_t> dibPixels_;
    std::vector<uint32_t> colourPixels_;
    uint8_t *srcBits_ = nullptr, *dstBits_ = nullptr;  // a DIB section's memory
    HBITMAP srcBm_ = NULL, dstBm_ = NULL;
    HDC srcDc_ = NULL, dstDc_ = NULL, surfaceDc_ = NULL;
    HGDIOBJ srcOld_ = NULL, dstOld_ = NULL;
    w32::Surface surface_;
    Image prior_;
};

uint32_t Copy(uint32_t s, uint32_t) { return s; }

std::string CaseName(const BlitCase &c, Pairing p) { return std::string(c.name) + "_" + PairingName(p); }

class BlitModel : public ::testing::TestWithParam<std::tuple<BlitCase, Pairing>> {};

TEST_P(BlitModel, SrcCopyMatchesModel)
{
    const auto &[c, p] = GetParam();
    size_t live = w32::gdi::LiveObjectCount();
    {
        BlitRig rig(c, p);
        ASSERT_TRUE(BitBlt(rig.Destination(), c.x, c.y, c.cx, c.cy, rig.Source(), c.x1, c.y1, SRCCOPY));
        EXPECT_TRUE(ImagesEqual("blit_" + CaseName(c, p), rig.Expected(Copy, true), rig.Actual()));
    }
    EXPECT_EQ(w32::gdi::LiveObjectCount(), live);
}

// Every source bit offset with every width up to two bytes and a bit: each
// way a row can start and end inside a byte.
TEST(BlitModelSweep, EveryBitOffsetAndWidth)
{
    for (Pairing p : {Pairing::MonoToColour, Pairing::MonoToMono})
        for (int x1 = 0; x1 < 9; x1++)
            for (int cx = 1; cx <= 17; cx++) {
                std::string name = std::string("sweep_") + PairingName(p) + "_" + std::to_string(x1) + "_" + std::to_string(cx);
                BlitCase c{name.c_str(), 32, 2, 24, 3, 3, 1, cx, 2, x1, 0, {kEverywhere}};
                BlitRig rig(c, p);
                ASSERT_TRUE(BitBlt(rig.Destination(), c.x, c.y, c.cx, c.cy, rig.Source(), c.x1, c.y1, SRCCOPY));
                ASSERT_TRUE(ImagesEqual(name, rig.Expected(Copy, true), rig.Actual()));
            }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlitModel, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kPairings)),
                         [](const auto &info) { return CaseName(std::get<0>(info.param), std::get<1>(info.param)); });

// ---- raster operations ------------------------------------------------------

struct RopCase {
    const char *name;
    DWORD rop;
    RopFn f;
    bool usesSource;
};

void PrintTo(const RopCase &r, std::ostream *os) { *os << r.name; }

const RopCase kRops[] = {
    {"SRCCOPY", SRCCOPY, [](uint32_t s, uint32_t) { return s; }, true},
    {"SRCPAINT", SRCPAINT, [](uint32_t s, uint32_t d) { return s | d; }, true},
    {"SRCAND", SRCAND, [](uint32_t s, uint32_t d) { return s & d; }, true},
    {"SRCINVERT", SRCINVERT, [](uint32_t s, uint32_t d) { return s ^ d; }, true},
    {"SRCERASE", SRCERASE, [](uint32_t s, uint32_t d) { return s & ~d; }, true},
    {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t s, uint32_t) { return ~s; }, true},
    {"NOTSRCERASE", NOTSRCERASE, [](uint32_t s, uint32_t d) { return ~(s | d); }, true},
    {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t d) { return ~d; }, false},
    {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t) { return 0u; }, false},
    {"WHITENESS", WHITENESS, [](uint32_t, uint32_t) { return 0xFFFFFFu; }, false},
    // Not in the header, but another brushless operation.
    {"MERGEPAINT", 0x00BB0226, [](uint32_t s, uint32_t d) { return ~s | d; }, true},
};

// Off the left edge, past the source's bottom, through overlapping clip
// rectangles: an operation applied twice to one pixel (SRCINVERT, DSTINVERT)
// or to the wrong pixels shows.
const BlitCase kRopGeometry = {"Rop", 40, 24, 48, 40, -3, 4, 30, 30, 5, 1, {{0, 0, 20, 20}, {10, 10, 30, 30}}};

class BlitRop : public ::testing::TestWithParam<std::tuple<RopCase, Pairing>> {};

TEST_P(BlitRop, MatchesModel)
{
    const auto &[r, p] = GetParam();
    const BlitCase &c = kRopGeometry;
    BlitRig rig(c, p);
    ASSERT_TRUE(BitBlt(rig.Destination(), c.x, c.y, c.cx, c.cy, rig.Source(), c.x1, c.y1, r.rop));
    EXPECT_TRUE(ImagesEqual(std::string("rop_") + r.name + "_" + PairingName(p), rig.Expected(r.f, r.usesSource),
                            rig.Actual()));
}

INSTANTIATE_TEST_SUITE_P(Rops, BlitRop, ::testing::Combine(::testing::ValuesIn(kRops), ::testing::ValuesIn(kPairings)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + PairingName(std::get<1>(info.param));
                         });

// Operations that read no source need no source DC.
TEST(BlitRopWithoutSource, NullSourceDcIsFine)
{
    for (const RopCase &r : kRops) {
        if (r.usesSource)
            continue;
        SCOPED_TRACE(r.name);
        BlitRig rig(kRopGeometry, Pairing::MonoToSurface);
        const BlitCase &c = kRopGeometry;
        ASSERT_TRUE(BitBlt(rig.Destination(), c.x, c.y, c.cx, c.cy, NULL, 0, 0, r.rop));
        EXPECT_TRUE(ImagesEqual(std::string("nosource_") + r.name, rig.Expected(r.f, false), rig.Actual()));
    }
}

// Anything that needs a brush fails and leaves the destination alone.
TEST(BlitRopWithPattern, FailsAndDrawsNothing)
{
    const DWORD kPatternRops[] = {
        0x00F00021,  // PATCOPY
        0x005A0049,  // PATINVERT
        0x00C000CA,  // MERGECOPY
        0x00FB0A09,  // PATPAINT
    };
    for (DWORD rop : kPatternRops) {
        SCOPED_TRACE(rop);
        BlitRig rig(kRopGeometry, Pairing::MonoToSurface);
        const BlitCase &c = kRopGeometry;
        Image before = rig.Actual();
        EXPECT_FALSE(BitBlt(rig.Destination(), c.x, c.y, c.cx, c.cy, rig.Source(), c.x1, c.y1, rop));
        EXPECT_TRUE(ImagesEqual("pattern_rop", before, rig.Actual()));
    }
}

// ---- a blit within one bitmap ----------------------------------------------

// Overlapping source and destination in one bitmap read the pixels as they
// were before the blit, in both directions.
TEST(BlitWithinOneBitmap, OverlapReadsPixelsOfBefore)
{
    struct Shift {
        int x, y, x1, y1;
    };
    for (Shift s : {Shift{3, 2, 0, 0}, Shift{0, 0, 3, 2}, Shift{5, 0, 0, 0}, Shift{0, 3, 0, 0}}) {
        for (int bpp : {1, 32}) {
            SCOPED_TRACE(testing::Message() << bpp << " bpp, to " << s.x << "," << s.y << " from " << s.x1 << "," << s.y1);
            const int w = 20, h = 10, cw = 15, ch = 7;
            Random rnd(Seed("overlap") + bpp + s.x);
            std::vector<uint32_t> px(size_t(w) * h);
            for (uint32_t &p : px)
                p = rnd.Next() & 0xFFFFFF;
            Image before(w, h);
            std::vector<uint8_t> bits(size_t((w + 15) / 16 * 2) * h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    bool white = px[size_t(y) * w + x] & 1;
                    if (white)
                        bits[size_t(y) * ((w + 15) / 16 * 2) + x / 8] |= uint8_t(0x80 >> (x % 8));
                    before.At(x, y) = bpp == 1 ? (white ? 0xFFFFFF : 0) : px[size_t(y) * w + x];
                }
            HBITMAP hbm = CreateBitmap(w, h, 1, bpp, bpp == 1 ? static_cast<const void *>(bits.data()) : px.data());
            HDC dc = CreateCompatibleDC(NULL);
            HGDIOBJ old = SelectObject(dc, hbm);

            Image expected = before;
            for (int y = 0; y < ch; y++)
                for (int x = 0; x < cw; x++)
                    expected.At(s.x + x, s.y + y) = before.At(s.x1 + x, s.y1 + y);
            ASSERT_TRUE(BitBlt(dc, s.x, s.y, cw, ch, dc, s.x1, s.y1, SRCCOPY));
            EXPECT_TRUE(ImagesEqual("overlap", expected, ReadDc(dc, w, h)));

            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(hbm);
        }
    }
}

// ---- colours the blit takes ------------------------------------------------

// The conversion reads the destination's colours for mono to colour and the
// source's background for colour to mono, as they are at the time of the blit.
TEST(BlitColours, TakenFromTheRightDcAtBlitTime)
{
    const uint8_t monoBits[2] = {0x80, 0};  // white, black
    const uint32_t colourPx[2] = {0x123456, 0x654321};
    HBITMAP mono = CreateBitmap(2, 1, 1, 1, monoBits);
    HBITMAP colour = CreateBitmap(2, 1, 1, 32, colourPx);
    HDC monoDc = CreateCompatibleDC(NULL), colourDc = CreateCompatibleDC(NULL);
    HGDIOBJ monoOld = SelectObject(monoDc, mono);
    HGDIOBJ colourOld = SelectObject(colourDc, colour);

    // Colour to mono: the source's background colour decides, the
    // destination's does not.
    SetBkColor(monoDc, RGB(0x12, 0x34, 0x56));     // pixel 0, were it used
    SetBkColor(colourDc, RGB(0x65, 0x43, 0x21));   // pixel 1
    ASSERT_TRUE(BitBlt(monoDc, 0, 0, 2, 1, colourDc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(monoDc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(monoDc, 1, 0), RGB(255, 255, 255));

    // Mono (now black, white) to colour: the destination's colours as last
    // set; the source's play no part.
    SetTextColor(monoDc, RGB(1, 2, 3));
    SetBkColor(monoDc, RGB(4, 5, 6));
    SetTextColor(colourDc, RGB(9, 9, 9));
    SetBkColor(colourDc, RGB(8, 8, 8));
    SetTextColor(colourDc, RGB(0x11, 0x22, 0x33));
    SetBkColor(colourDc, RGB(0x44, 0x55, 0x66));
    ASSERT_TRUE(BitBlt(colourDc, 0, 0, 2, 1, monoDc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(colourDc, 0, 0), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(GetPixel(colourDc, 1, 0), RGB(0x44, 0x55, 0x66));

    SelectObject(monoDc, monoOld);
    SelectObject(colourDc, colourOld);
    DeleteDC(monoDc);
    DeleteDC(colourDc);
    DeleteObject(mono);
    DeleteObject(colour);
}

}  // namespace
