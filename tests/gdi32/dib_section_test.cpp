// dib_section_test.cpp - CreateDIBSection's memory, GetObjectA on it, and
// GDI's batch: BitBlt onto a DIB section is held back until GdiFlush, the
// batch limit or a GDI call that does not return BOOL.
//
// Pixels are read from the section's memory by the DIB's own layout (the
// test's formulas: DWORD rows, bottom row first for a positive height,
// blue-green-red bytes, the most significant bit leftmost), never through
// GDI, and the card is checked against its glyph tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gdi32/gdi_internal.h"
#include "gdi_test_support.h"
#include "support/card_picture.h"

namespace {

using namespace gditest;
using testsupport::CardPicture;

HBITMAP Section(const Info &info, uint8_t **bits)
{
    void *p = reinterpret_cast<void *>(1);
    HBITMAP hbm = CreateDIBSection(NULL, reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS, &p, NULL, 0);
    *bits = static_cast<uint8_t *>(p);
    return hbm;
}

// A memory DC holding a bitmap, given back on destruction.
struct Selected {
    HDC dc;
    HGDIOBJ old;
    explicit Selected(HGDIOBJ bm) : dc(CreateCompatibleDC(NULL)), old(SelectObject(dc, bm)) {}
    ~Selected()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
    }
};

// Each format and row order: GetObjectA's DIBSECTION and BITMAP, and where
// one pixel SetPixel draws lands in the memory, byte for byte.
TEST(CreateDIBSection, GivesDibMemoryInEachFormatAndRowOrder)
{
    struct Case {
        int bpp, height;
        LONG stride;
    };
    const Case cases[] = {
        {1, 96, 12}, {1, -96, 12}, {24, 96, 216}, {24, -96, 216}, {32, 96, 284}, {32, -96, 284},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp, biHeight " << c.height);
        uint8_t *bits = nullptr;
        Info info = Header(71, c.height, c.bpp);
        HBITMAP hbm = Section(info, &bits);
        ASSERT_NE(hbm, nullptr);
        ASSERT_NE(bits, nullptr);
        for (int i = 0; i < c.stride * 96; i++)
            ASSERT_EQ(bits[i], 0) << "at " << i;

        DIBSECTION ds;
        std::memset(&ds, 0xCD, sizeof ds);
        ASSERT_EQ(GetObjectA(hbm, sizeof ds, &ds), int(sizeof(DIBSECTION)));
        EXPECT_EQ(GetObjectA(hbm, 0, NULL), int(sizeof(DIBSECTION)));
        EXPECT_EQ(ds.dsBm.bmType, 0);
        EXPECT_EQ(ds.dsBm.bmWidth, 71);
        EXPECT_EQ(ds.dsBm.bmHeight, 96);
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
        EXPECT_EQ(ds.dsBm.bmPlanes, 1);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bpp);
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBmih.biSize, 40u);
        EXPECT_EQ(ds.dsBmih.biHeight, c.height);
        EXPECT_EQ(ds.dsBmih.biBitCount, c.bpp);
        EXPECT_EQ(ds.dsBmih.biSizeImage, DWORD(c.stride * 96));
        EXPECT_EQ(ds.dshSection, nullptr);
        EXPECT_EQ(ds.dsOffset, 0u);
        BITMAP bm;
        ASSERT_EQ(GetObjectA(hbm, sizeof bm, &bm), int(sizeof(BITMAP)));
        EXPECT_EQ(bm.bmBits, bits);
        EXPECT_EQ(bm.bmWidthBytes, c.stride);

        // (70, 2): the last pixel of the third row from the top.
        Selected s(hbm);
        COLORREF set = SetPixel(s.dc, 70, 2, RGB(0xFF, 0x80, 0x01));
        size_t row = size_t(c.height > 0 ? 95 - 2 : 2) * size_t(c.stride);
        if (c.bpp == 1) {
            EXPECT_EQ(set, RGB(255, 255, 255));  // the nearer of the table's two
            EXPECT_EQ(bits[row + 70 / 8], 0x80 >> (70 % 8));
        } else {
            EXPECT_EQ(set, RGB(0xFF, 0x80, 0x01));
            const uint8_t *px = bits + row + 70 * (c.bpp / 8);
            EXPECT_EQ(px[0], 0x01);  // blue first
            EXPECT_EQ(px[1], 0x80);
            EXPECT_EQ(px[2], 0xFF);
        }
        EXPECT_EQ(GetPixel(s.dc, 70, 2), c.bpp == 1 ? RGB(255, 255, 255) : RGB(0xFF, 0x80, 0x01));
        SelectObject(s.dc, s.old);
        EXPECT_TRUE(DeleteObject(hbm));
    }
}

// What CreateDIBSection cannot make: NULL, the bits pointer NULL, and a
// last error; nothing is left behind.
TEST(CreateDIBSection, RefusesWhatItCannotMake)
{
    struct Case {
        const char *what;
        std::function<void(Info &)> change;
        UINT usage;
        HANDLE section;
    };
    static int mapping;
    const Case cases[] = {
        {"two planes", [](Info &i) { i.h.biPlanes = 2; }, DIB_RGB_COLORS, NULL},
        {"16 bits", [](Info &i) { i.h.biBitCount = 16; }, DIB_RGB_COLORS, NULL},
        {"BI_BITFIELDS", [](Info &i) { i.h.biBitCount = 32, i.h.biCompression = BI_BITFIELDS; }, DIB_RGB_COLORS, NULL},
        {"BI_RLE8", [](Info &i) { i.h.biBitCount = 8, i.h.biCompression = BI_RLE8; }, DIB_RGB_COLORS, NULL},
        {"width 0", [](Info &i) { i.h.biWidth = 0; }, DIB_RGB_COLORS, NULL},
        {"negative width", [](Info &i) { i.h.biWidth = -5; }, DIB_RGB_COLORS, NULL},
        {"height 0", [](Info &i) { i.h.biHeight = 0; }, DIB_RGB_COLORS, NULL},
        {"a BITMAPCOREHEADER", [](Info &i) { i.h.biSize = 12; }, DIB_RGB_COLORS, NULL},
        {"a huge biSize", [](Info &i) { i.h.biSize = 0x7FFFFFFF; }, DIB_RGB_COLORS, NULL},
        {"too many colours", [](Info &i) { i.h.biClrUsed = 3; }, DIB_RGB_COLORS, NULL},
        {"too large", [](Info &i) { i.h.biWidth = 30000, i.h.biHeight = 30000, i.h.biBitCount = 32; }, DIB_RGB_COLORS,
         NULL},
        {"palette indexes", [](Info &) {}, DIB_PAL_COLORS, NULL},
        {"a file mapping", [](Info &) {}, DIB_RGB_COLORS, &mapping},
    };
    size_t live = w32::gdi::LiveObjectCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Info info = Header(8, 8, 1);
        c.change(info);
        void *bits = &mapping;
        SetLastError(0);
        EXPECT_EQ(CreateDIBSection(NULL, reinterpret_cast<BITMAPINFO *>(&info), c.usage, &bits, c.section, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
        EXPECT_NE(GetLastError(), 0u);
    }
    void *bits = &mapping;
    EXPECT_EQ(CreateDIBSection(NULL, NULL, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(w32::gdi::LiveObjectCount(), live);
}

// A DC holding a DIB section makes DIB sections of its format.
TEST(CreateDIBSection, CompatibleBitmapOfItsDcIsADibSectionToo)
{
    uint8_t *bits;
    Info info = Header(4, -4, 24);
    HBITMAP hbm = Section(info, &bits);
    Selected s(hbm);
    HBITMAP like = CreateCompatibleBitmap(s.dc, 10, 3);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectA(like, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBmih.biHeight, -3);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 32);
    EXPECT_NE(ds.dsBm.bmBits, nullptr);
    DeleteObject(like);
    SelectObject(s.dc, s.old);
    DeleteObject(hbm);
}

// The card as ZantBug draws it, into 32-bit DIB memory: ink green, face
// red, as 0x00RRGGBB DWORDs (blue in the lowest byte), bottom row first.
// A COLORREF is 0x00BBGGRR; a layer that wrote one would put blue where
// red belongs.
TEST(CreateDIBSection, TakesTheCardInTheDestinationsTextAndBackgroundColours)
{
    for (int id : {101, 102}) {
        SCOPED_TRACE(id);
        HBITMAP card = LoadBitmapA(GetModuleHandleA(NULL), MAKEINTRESOURCE(id));
        ASSERT_NE(card, nullptr);
        BITMAP bm;
        ASSERT_EQ(GetObjectA(card, sizeof bm, &bm), int(sizeof bm));
        EXPECT_EQ(bm.bmBitsPixel, 1);
        EXPECT_EQ(bm.bmWidthBytes, 10);  // a monochrome DDB's rows are word-aligned
        uint8_t *bits;
        HBITMAP target = Section(Header(71, 96, 32), &bits);
        {
            Selected dst(target), src(card);
            SetTextColor(dst.dc, RGB(0, 255, 0));
            SetBkColor(dst.dc, RGB(255, 0, 0));
            ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 71, 96, src.dc, 0, 0, SRCCOPY));
            ASSERT_TRUE(GdiFlush());
        }
        const uint32_t *px = reinterpret_cast<const uint32_t *>(bits);
        int wrong = 0;
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 71; x++) {
                uint32_t want = CardPicture().Black(x, y) ? 0x0000FF00 : 0x00FF0000;
                if ((px[(95 - y) * 71 + x] & 0x00FFFFFF) != want && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel at (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
        DeleteObject(target);
        DeleteObject(card);
    }
}

// ---- the batch --------------------------------------------------------------

// A 4 x 1 DIB section filled with a sentinel, and a white source: a BitBlt
// that has run writes the background colour over it.
class Batch : public ::testing::Test {
protected:
    void SetUp() override
    {
        target_ = Section(Header(4, 1, 32), &bits_);
        dst_ = CreateCompatibleDC(NULL);
        dstOld_ = SelectObject(dst_, target_);
        SetBkColor(dst_, RGB(255, 0, 0));
        const uint8_t white[2] = {0xF0, 0};
        source_ = CreateBitmap(4, 1, 1, 1, white);
        src_ = CreateCompatibleDC(NULL);
        srcOld_ = SelectObject(src_, source_);
        Fill();
    }
    void TearDown() override
    {
        GdiSetBatchLimit(0);
        SelectObject(dst_, dstOld_);
        SelectObject(src_, srcOld_);
        DeleteDC(dst_);
        DeleteDC(src_);
        DeleteObject(target_);
        DeleteObject(source_);
    }
    void Fill()
    {
        GdiFlush();
        for (int i = 0; i < 4; i++)
            Pixel(i) = 0x00123456;
    }
    uint32_t &Pixel(int i) { return reinterpret_cast<uint32_t *>(bits_)[i]; }
    bool Drawn() { return (Pixel(0) & 0xFFFFFF) == 0xFF0000 && (Pixel(3) & 0xFFFFFF) == 0xFF0000; }
    bool Untouched() { return Pixel(0) == 0x00123456 && Pixel(3) == 0x00123456; }
    BOOL Blit() { return BitBlt(dst_, 0, 0, 4, 1, src_, 0, 0, SRCCOPY); }

    uint8_t *bits_ = nullptr;
    HBITMAP target_ = NULL, source_ = NULL;
    HDC dst_ = NULL, src_ = NULL;
    HGDIOBJ dstOld_ = NULL, srcOld_ = NULL;
};

// Held back until a flush: each of these runs what is queued first.
TEST_F(Batch, RunsAtGdiFlushAndAtEveryCallThatDoesNotReturnBool)
{
    struct Trigger {
        const char *what;
        std::function<void(HDC dst, HDC src)> call;
    };
    const Trigger triggers[] = {
        {"GdiFlush", [](HDC, HDC) { EXPECT_TRUE(GdiFlush()); }},
        {"SetTextColor", [](HDC dst, HDC) { SetTextColor(dst, RGB(1, 2, 3)); }},
        {"SetBkColor of another DC", [](HDC, HDC src) { SetBkColor(src, RGB(1, 2, 3)); }},
        {"GetPixel", [](HDC dst, HDC) { GetPixel(dst, 0, 0); }},
        {"GetObjectA", [](HDC, HDC) { GetObjectA(NULL, 0, NULL); }},
        {"CreateCompatibleDC", [](HDC, HDC) { DeleteDC(CreateCompatibleDC(NULL)); }},
        {"GdiSetBatchLimit", [](HDC, HDC) { GdiSetBatchLimit(0); }},
        {"deleting the source DC", [](HDC, HDC src) { DeleteDC(src); }},
    };
    for (const Trigger &t : triggers) {
        SCOPED_TRACE(t.what);
        Fill();
        ASSERT_TRUE(Blit());
        EXPECT_TRUE(Untouched()) << "drawn before any flush";
        t.call(dst_, src_);
        EXPECT_TRUE(Drawn());
    }
}

// Calls that return BOOL queue or leave the queue; the limit runs it, and
// a limit of 1 draws at once.
TEST_F(Batch, HoldsUntilTheBatchLimit)
{
    EXPECT_EQ(GdiSetBatchLimit(3), 20u);
    ASSERT_TRUE(Blit());
    ASSERT_TRUE(Blit());
    EXPECT_TRUE(Untouched());
    ASSERT_TRUE(Blit());
    EXPECT_TRUE(Drawn());

    Fill();
    EXPECT_EQ(GdiSetBatchLimit(1), 3u);
    ASSERT_TRUE(Blit());
    EXPECT_TRUE(Drawn());
}

// A queued call that fails returns TRUE; GdiFlush says it failed. Once
// another flush has run it, the failure is not reported.
TEST_F(Batch, OnlyGdiFlushReportsAQueuedFailure)
{
    ASSERT_TRUE(BitBlt(dst_, 0, 0, 4, 1, NULL, 0, 0, SRCCOPY));  // a source it does not have
    ASSERT_TRUE(Blit());
    EXPECT_FALSE(GdiFlush());
    EXPECT_TRUE(Drawn()) << "the good call ran all the same";
    EXPECT_TRUE(GdiFlush()) << "nothing left to fail";

    ASSERT_TRUE(BitBlt(dst_, 0, 0, 4, 1, src_, 0, 0, PATCOPY));
    GetPixel(dst_, 0, 0);
    EXPECT_TRUE(GdiFlush());
}

// Drawing onto anything but a DIB section is not held back.
TEST_F(Batch, DrawingOntoADdbIsNotQueued)
{
    HBITMAP ddb = CreateBitmap(4, 1, 1, 32, NULL);
    Selected dst(ddb);
    SetBkColor(dst.dc, RGB(255, 0, 0));
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, src_, 0, 0, SRCCOPY));
    EXPECT_TRUE(Untouched()) << "nothing for the DIB section was queued";
    SelectObject(dst.dc, dst.old);
    BITMAP bm;
    GetObjectA(ddb, sizeof bm, &bm);
    HDC reader = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(reader, ddb);
    EXPECT_EQ(GetPixel(reader, 3, 0), RGB(255, 0, 0));
    SelectObject(reader, old);
    DeleteDC(reader);
    DeleteObject(ddb);
}

}  // namespace
