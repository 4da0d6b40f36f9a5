// dib_transfer_test.cpp - pixels between a program's DIBs and GDI's
// bitmaps: GetDIBits out, CreateDIBitmap, SetDIBitsToDevice and
// StretchDIBits in.
//
// What a DIB holds is read and written here by its own layout (DWORD rows,
// bottom row first for a positive height, blue-green-red bytes, the most
// significant bit leftmost); the card's pixels come from its glyph tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "gdi32/gdi_internal.h"
#include "gdi_test_support.h"
#include "support/card_picture.h"
#include "support/image.h"

namespace {

using namespace gditest;
using testsupport::CardPicture;
using testsupport::Image;
using testsupport::ImagesEqual;

// The card as a bottom-up 1-bit DIB written from the glyph tables, with the
// two colours given.
struct CardDib {
    Info info;
    std::vector<uint8_t> rows;
    CardDib(uint32_t zero = 0x000000, uint32_t one = 0xFFFFFF, bool topDown = false)
        : info(Header(71, topDown ? -96 : 96, 1)), rows(12 * 96, 0)
    {
        info.colours[0] = RGBQUAD{uint8_t(zero), uint8_t(zero >> 8), uint8_t(zero >> 16), 0};
        info.colours[1] = RGBQUAD{uint8_t(one), uint8_t(one >> 8), uint8_t(one >> 16), 0};
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 71; x++)
                if (!CardPicture().Black(x, y))
                    rows[size_t(topDown ? y : 95 - y) * 12 + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
};

// The card's picture in two colours, `ink` where it is black.
Image CardImage(uint32_t ink, uint32_t face, int scale = 1)
{
    Image img(71 * scale, 96 * scale);
    for (int y = 0; y < 96 * scale; y++)
        for (int x = 0; x < 71 * scale; x++)
            img.At(x, y) = CardPicture().Black(x / scale, y / scale) ? ink : face;
    return img;
}

// A bottom-up 32-bit DIB section filled with a sentinel, selected into a DC,
// and read back from its memory.
class Target {
public:
    Target(int w, int h) : w_(w), h_(h)
    {
        Info info = Header(w, h, 32);
        void *p = nullptr;
        hbm_ = CreateDIBSection(NULL, AsInfo(info), DIB_RGB_COLORS, &p, NULL, 0);
        bits_ = static_cast<uint32_t *>(p);
        dc_ = CreateCompatibleDC(NULL);
        old_ = SelectObject(dc_, hbm_);
        // Colours no DIB may take: a DIB's pixels take its colour table's.
        SetTextColor(dc_, RGB(0, 255, 0));
        SetBkColor(dc_, RGB(255, 0, 0));
        for (int i = 0; i < w * h; i++)
            bits_[i] = kSentinel;
    }
    ~Target()
    {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(hbm_);
    }
    HDC Dc() const { return dc_; }
    Image Pixels() const
    {
        GdiFlush();
        Image img(w_, h_);
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++)
                img.At(x, y) = bits_[size_t(h_ - 1 - y) * w_ + x] & 0xFFFFFF;
        return img;
    }
    static constexpr uint32_t kSentinel = 0x123456;

private:
    int w_, h_;
    HBITMAP hbm_;
    uint32_t *bits_;
    HDC dc_;
    HGDIOBJ old_;
};

// ---- GetDIBits --------------------------------------------------------------

// A 5 x 3 colour bitmap of distinct pixels, top row first, with a bright
// and a dark half so that its 1-bit form is known.
constexpr int kW = 5, kH = 3;
uint32_t PatternPixel(int x, int y)
{
    uint32_t base = (x + y) % 2 ? 0xF0E0D0 : 0x102030;
    return base ^ uint32_t(x << 16 | y << 8 | (x * 3 + y));
}

HBITMAP PatternBitmap()
{
    std::vector<uint32_t> px(kW * kH);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            px[size_t(y) * kW + x] = PatternPixel(x, y);
    return CreateBitmap(kW, kH, 1, 32, px.data());
}

// The three ways of asking, and each bit count and row order of the bits.
TEST(GetDIBits, GivesTheFormatTheColourTableAndTheBitsInEitherRowOrder)
{
    HBITMAP hbm = PatternBitmap();
    HDC screen = GetDC(NULL);
    Info info = Header(0, 0, 0);
    info.colours[0] = RGBQUAD{1, 2, 3, 4};
    EXPECT_NE(GetDIBits(screen, hbm, 0, kH, NULL, AsInfo(info), DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.h.biWidth, kW);
    EXPECT_EQ(info.h.biHeight, kH);
    EXPECT_EQ(info.h.biBitCount, 32);
    EXPECT_EQ(info.h.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(info.h.biSizeImage, DWORD(kW * 4 * kH));
    EXPECT_EQ(info.colours[0].rgbReserved, 4) << "the header alone is written";

    struct Case {
        int bpp, height;
    };
    for (Case c : {Case{1, kH}, Case{1, -kH}, Case{24, kH}, Case{24, -kH}, Case{32, kH}, Case{32, -kH}}) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp, biHeight " << c.height);
        int stride = DibStride(kW, c.bpp);
        std::vector<uint8_t> bits(size_t(stride) * kH + 16, 0xEE);
        Info want = Header(kW, c.height, c.bpp);
        ASSERT_EQ(GetDIBits(screen, hbm, 0, kH, bits.data(), AsInfo(want), DIB_RGB_COLORS), kH);
        EXPECT_EQ(want.h.biSizeImage, DWORD(stride * kH));
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const uint8_t *row = bits.data() + size_t(c.height > 0 ? kH - 1 - y : y) * stride;
                uint32_t p = PatternPixel(x, y);
                if (c.bpp == 1) {
                    int bright = (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) >= 383;
                    EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, bright) << x << "," << y;
                } else {
                    const uint8_t *q = row + x * (c.bpp / 8);
                    EXPECT_EQ(uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0], p) << x << "," << y;
                }
            }
        EXPECT_EQ(bits[size_t(stride) * kH], 0xEE) << "written past the last row";
        if (c.bpp == 1) {
            uint32_t c0, c1;
            std::memcpy(&c0, &want.colours[0], 4);
            std::memcpy(&c1, &want.colours[1], 4);
            EXPECT_EQ(c0, 0x00000000u);
            EXPECT_EQ(c1, 0x00FFFFFFu);
        }
    }
    ReleaseDC(NULL, screen);
    DeleteObject(hbm);
}

// Scan lines count from the bottom of a bottom-up DIB: lines 1 and 2 of 3
// are the middle and top rows, and nothing else is written.
TEST(GetDIBits, CopiesOnlyTheScanLinesAskedFor)
{
    HBITMAP hbm = PatternBitmap();
    HDC screen = GetDC(NULL);
    std::vector<uint8_t> bits(4 * kW * 3, 0xEE);
    Info want = Header(kW, kH, 32);
    ASSERT_EQ(GetDIBits(screen, hbm, 1, 5, bits.data(), AsInfo(want), DIB_RGB_COLORS), 2) << "only two lie in it";
    uint32_t first, second;
    std::memcpy(&first, bits.data(), 4);
    std::memcpy(&second, bits.data() + 4 * kW, 4);
    EXPECT_EQ(first & 0xFFFFFF, PatternPixel(0, 1));
    EXPECT_EQ(second & 0xFFFFFF, PatternPixel(0, 0));
    EXPECT_EQ(bits[8 * kW], 0xEE);
    ReleaseDC(NULL, screen);
    DeleteObject(hbm);
}

// A 1-bit DIB section gives its own colour table; a bitmap selected into a
// DC is refused, as are what GetDIBits cannot give.
TEST(GetDIBits, GivesAOneBitSectionsOwnColoursAndRefusesASelectedBitmap)
{
    Info info = Header(8, 2, 1);
    info.colours[0] = RGBQUAD{0xCC, 0x66, 0x33, 0x11};
    info.colours[1] = RGBQUAD{0x33, 0x99, 0xCC, 0x22};
    void *p;
    HBITMAP section = CreateDIBSection(NULL, AsInfo(info), DIB_RGB_COLORS, &p, NULL, 0);
    static_cast<uint8_t *>(p)[0] = 0xA5;
    HDC screen = GetDC(NULL);
    Info want = Header(8, 2, 1);
    uint8_t bits[8] = {};
    ASSERT_EQ(GetDIBits(screen, section, 0, 2, bits, AsInfo(want), DIB_RGB_COLORS), 2);
    EXPECT_EQ(bits[0], 0xA5) << "the same indexes";
    EXPECT_EQ(std::memcmp(want.colours, info.colours, 8), 0) << "its own table, reserved bytes and all";

    HBITMAP hbm = PatternBitmap();
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, hbm);
    Info query = Header(0, 0, 0);
    SetLastError(0);
    EXPECT_EQ(GetDIBits(screen, hbm, 0, kH, NULL, AsInfo(query), DIB_RGB_COLORS), 0) << "selected into a DC";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SelectObject(dc, old);
    EXPECT_NE(GetDIBits(screen, hbm, 0, kH, NULL, AsInfo(query), DIB_RGB_COLORS), 0) << "once it is out again";

    struct Refused {
        const char *what;
        int bpp;
        DWORD size;
        UINT usage;
    };
    std::vector<uint8_t> big(4096);
    for (Refused r : {Refused{"16 bits", 16, 40, DIB_RGB_COLORS}, Refused{"8 bits", 8, 40, DIB_RGB_COLORS},
                      Refused{"a core header", 32, 12, DIB_RGB_COLORS}, Refused{"palette indexes", 1, 40, DIB_PAL_COLORS}}) {
        SCOPED_TRACE(r.what);
        Info bad = Header(kW, kH, r.bpp);
        bad.h.biSize = r.size;
        EXPECT_EQ(GetDIBits(screen, hbm, 0, kH, big.data(), AsInfo(bad), r.usage), 0);
    }
    EXPECT_EQ(GetDIBits(screen, hbm, 0, kH, big.data(), NULL, DIB_RGB_COLORS), 0);
    DeleteDC(dc);
    ReleaseDC(NULL, screen);
    DeleteObject(hbm);
    DeleteObject(section);
}

// ---- CreateDIBitmap ----------------------------------------------------------

// The bitmap takes the format of the DC: a new memory DC holds a monochrome
// bitmap, so what is made from it is monochrome; the screen's is colour.
TEST(CreateDIBitmap, MakesTheFormatOfTheDcAndDrawsTheDib)
{
    CardDib card;
    HDC memory = CreateCompatibleDC(NULL);
    HDC screen = GetDC(NULL);
    struct Case {
        HDC dc;
        int bpp;
    };
    for (Case c : {Case{memory, 1}, Case{screen, 32}, Case{NULL, 32}}) {
        SCOPED_TRACE(c.bpp);
        HBITMAP hbm = CreateDIBitmap(c.dc, &card.info.h, CBM_INIT, card.rows.data(), AsInfo(card.info), DIB_RGB_COLORS);
        ASSERT_NE(hbm, nullptr);
        BITMAP bm;
        GetObjectA(hbm, sizeof bm, &bm);
        EXPECT_EQ(bm.bmBitsPixel, c.bpp);
        EXPECT_TRUE(ImagesEqual("createdibitmap_" + std::to_string(c.bpp), CardImage(0x000000, 0xFFFFFF),
                                BitmapPixels(hbm, 71, 96)));
        DeleteObject(hbm);
    }
    HBITMAP blank = CreateDIBitmap(screen, &card.info.h, 0, NULL, NULL, DIB_RGB_COLORS);
    EXPECT_TRUE(ImagesEqual("createdibitmap_blank", Image(71, 96), BitmapPixels(blank, 71, 96)));
    DeleteObject(blank);
    EXPECT_EQ(CreateDIBitmap(screen, NULL, 0, NULL, NULL, DIB_RGB_COLORS), nullptr);
    EXPECT_EQ(CreateDIBitmap(screen, &card.info.h, CBM_INIT, NULL, AsInfo(card.info), DIB_RGB_COLORS), nullptr);
    EXPECT_EQ(CreateDIBitmap(screen, &card.info.h, CBM_INIT, card.rows.data(), NULL, DIB_RGB_COLORS), nullptr);
    ReleaseDC(NULL, screen);
    DeleteDC(memory);
}

// ---- SetDIBitsToDevice and StretchDIBits ----------------------------------------

// The DIB's own colours, not the DC's, in either row order, 1:1 by both.
TEST(SetDIBitsToDevice, DrawsTheDibInItsOwnColours)
{
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        CardDib card(0x3366CC, 0xCC9933, topDown);
        Image want = CardImage(0x3366CC, 0xCC9933);
        Target a(71, 96), b(71, 96);
        EXPECT_EQ(SetDIBitsToDevice(a.Dc(), 0, 0, 71, 96, 0, 0, 0, 96, card.rows.data(), AsInfo(card.info),
                                    DIB_RGB_COLORS),
                  96);
        EXPECT_TRUE(ImagesEqual("setdibits", want, a.Pixels()));
        EXPECT_EQ(StretchDIBits(b.Dc(), 0, 0, 71, 96, 0, 0, 71, 96, card.rows.data(), AsInfo(card.info),
                                DIB_RGB_COLORS, SRCCOPY),
                  96);
        EXPECT_TRUE(ImagesEqual("stretchdibits", want, b.Pixels()));
    }
}

// A block: (xSrc, ySrc) is its lower-left corner in a bottom-up DIB, so
// the block 30 x 40 at (10, 20) is rows 36 to 75 from the top. Given in two
// bands of scan lines, the same picture; past the target's edges, clipped.
TEST(SetDIBitsToDevice, TakesItsBlockFromTheLowerLeftInBandsAndClips)
{
    CardDib card;
    Image full = CardImage(0x000000, 0xFFFFFF);
    {
        Target t(30, 40);
        EXPECT_EQ(SetDIBitsToDevice(t.Dc(), 0, 0, 30, 40, 10, 20, 0, 96, card.rows.data(), AsInfo(card.info),
                                    DIB_RGB_COLORS),
                  96);
        Image want(30, 40);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 30; x++)
                want.At(x, y) = full.At(10 + x, 36 + y);
        EXPECT_TRUE(ImagesEqual("setdibits_block", want, t.Pixels()));
    }
    {
        Target t(71, 96);
        // Scan lines 0 to 47 are the bottom half; 48 to 95, stored after them, the top.
        EXPECT_EQ(SetDIBitsToDevice(t.Dc(), 0, 0, 71, 96, 0, 0, 0, 48, card.rows.data(), AsInfo(card.info),
                                    DIB_RGB_COLORS),
                  48);
        EXPECT_EQ(SetDIBitsToDevice(t.Dc(), 0, 0, 71, 96, 0, 0, 48, 48, card.rows.data() + 48 * 12, AsInfo(card.info),
                                    DIB_RGB_COLORS),
                  48);
        EXPECT_TRUE(ImagesEqual("setdibits_bands", full, t.Pixels()));
    }
    {
        Target t(40, 40);
        EXPECT_NE(SetDIBitsToDevice(t.Dc(), -20, 10, 71, 96, 0, 0, 0, 96, card.rows.data(), AsInfo(card.info),
                                    DIB_RGB_COLORS),
                  0);
        Image want(40, 40);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++)
                want.At(x, y) = y < 10 || x + 20 >= 71 ? Target::kSentinel : full.At(x + 20, y - 10);
        EXPECT_TRUE(ImagesEqual("setdibits_clipped", want, t.Pixels()));
    }
}

// Other sizes: the nearest source pixel for each; a raster operation; and
// what it refuses.
TEST(StretchDIBits, ScalesToTheNearestPixelAndRefusesMirroring)
{
    CardDib card;
    {
        Target t(142, 192);
        EXPECT_EQ(StretchDIBits(t.Dc(), 0, 0, 142, 192, 0, 0, 71, 96, card.rows.data(), AsInfo(card.info),
                                DIB_RGB_COLORS, SRCCOPY),
                  96);
        EXPECT_TRUE(ImagesEqual("stretch_double", CardImage(0x000000, 0xFFFFFF, 2), t.Pixels()));
    }
    {
        Target t(71, 96);
        EXPECT_EQ(StretchDIBits(t.Dc(), 0, 0, 71, 96, 0, 0, 71, 96, card.rows.data(), AsInfo(card.info),
                                DIB_RGB_COLORS, NOTSRCCOPY),
                  96);
        EXPECT_TRUE(ImagesEqual("stretch_inverted", CardImage(0xFFFFFF, 0x000000), t.Pixels()));
        Image before = t.Pixels();
        EXPECT_EQ(StretchDIBits(t.Dc(), 71, 0, -71, 96, 0, 0, 71, 96, card.rows.data(), AsInfo(card.info),
                                DIB_RGB_COLORS, SRCCOPY),
                  0);
        EXPECT_EQ(StretchDIBits(t.Dc(), 0, 0, 71, 96, 0, 0, 71, 96, card.rows.data(), AsInfo(card.info),
                                DIB_RGB_COLORS, PATCOPY),
                  0);
        EXPECT_EQ(StretchDIBits(t.Dc(), 0, 0, 71, 96, 0, 0, 71, 96, NULL, AsInfo(card.info), DIB_RGB_COLORS, SRCCOPY),
                  0);
        EXPECT_TRUE(ImagesEqual("stretch_refused", before, t.Pixels()));
    }
}

// Onto a monochrome bitmap a DIB goes by brightness: dark colours are 0.
TEST(SetDIBitsToDevice, ReachesAMonochromeBitmapByBrightness)
{
    CardDib card(0x202020, 0xE0E0E0);
    HBITMAP mono = CreateBitmap(71, 96, 1, 1, NULL);
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, mono);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 71, 96, 0, 0, 0, 96, card.rows.data(), AsInfo(card.info), DIB_RGB_COLORS),
              96);
    EXPECT_TRUE(ImagesEqual("setdibits_mono", CardImage(0x000000, 0xFFFFFF), ReadDc(dc, 71, 96)));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(mono);
}

}  // namespace

namespace {

// A 12-byte BITMAPCOREHEADER, which GDI here does not take, ending where
// the readable memory ends: a call that read a whole BITMAPINFOHEADER
// before looking at biSize would fault. Each refuses it.
TEST(DibHeaders, AreReadNoFurtherThanTheirBiSize)
{
    long page = sysconf(_SC_PAGESIZE);
    uint8_t *mem = static_cast<uint8_t *>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect(mem + page, size_t(page), PROT_NONE), 0);
    uint8_t *core = mem + page - 12;
    const uint32_t coreHeader[3] = {12, 8 | 4u << 16, 1 | 1u << 16};  // 8 x 4, 1 plane, 1 bit
    std::memcpy(core, coreHeader, 12);
    BITMAPINFO *info = reinterpret_cast<BITMAPINFO *>(core);
    uint8_t rows[16] = {};
    void *bits = rows;
    HDC screen = GetDC(NULL);
    HBITMAP hbm = CreateBitmap(8, 4, 1, 1, NULL);
    EXPECT_EQ(CreateDIBSection(NULL, info, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    EXPECT_EQ(GetDIBits(screen, hbm, 0, 4, rows, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen, hbm, 0, 4, NULL, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(CreateDIBitmap(screen, &info->bmiHeader, 0, NULL, NULL, DIB_RGB_COLORS), nullptr);
    EXPECT_EQ(SetDIBitsToDevice(screen, 0, 0, 8, 4, 0, 0, 0, 4, rows, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(StretchDIBits(screen, 0, 0, 8, 4, 0, 0, 8, 4, rows, info, DIB_RGB_COLORS, SRCCOPY), 0);
    DeleteObject(hbm);
    ReleaseDC(NULL, screen);
    munmap(mem, size_t(page) * 2);
}

}  // namespace
