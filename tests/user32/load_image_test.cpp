// load_image_test.cpp - LoadImageA on this program's own bitmaps
// (load_image_test.rc), with W32_RGBRESERVED=counts too, and the screen's
// DC from GetDC(NULL).
//
// A bitmap's format is read with GetObjectA and its pixels with GetDIBits
// or straight from a DIB section's memory; what they must be comes from the
// resource bytes, read here by the DIB's own layout.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/card_picture.h"

namespace {

using testsupport::CardPicture;

// A bitmap resource's bytes, as the module holds them.
std::vector<uint8_t> ResourceBytes(int id)
{
    HRSRC info = FindResourceA(NULL, MAKEINTRESOURCE(id), RT_BITMAP);
    const uint8_t *p = static_cast<const uint8_t *>(LockResource(LoadResource(NULL, info)));
    return p ? std::vector<uint8_t>(p, p + SizeofResource(NULL, info)) : std::vector<uint8_t>();
}

HBITMAP Load(int id, UINT flags)
{
    return static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, flags));
}

struct Format {
    int bpp = 0;
    bool dibSection = false;
};

Format FormatOf(HBITMAP hbm)
{
    DIBSECTION ds;
    int n = GetObjectA(hbm, sizeof ds, &ds);
    return Format{n ? int(ds.dsBm.bmBitsPixel) : 0, n == int(sizeof ds)};
}

// The card's 96 rows at 1 bpp as GetDIBits gives them, bottom row first,
// padding bits cleared: to be compared with the resource's rows.
std::vector<uint8_t> OneBitRows(HBITMAP hbm, RGBQUAD colours[2])
{
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } info = {};
    info.h.biSize = sizeof info.h;
    info.h.biWidth = 71;
    info.h.biHeight = 96;
    info.h.biPlanes = 1;
    info.h.biBitCount = 1;
    std::vector<uint8_t> rows(12 * 96);
    HDC screen = GetDC(NULL);
    int lines = GetDIBits(screen, hbm, 0, 96, rows.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
    ReleaseDC(NULL, screen);
    EXPECT_EQ(lines, 96);
    std::memcpy(colours, info.c, sizeof info.c);
    return rows;
}

std::vector<uint8_t> PaddingCleared(std::vector<uint8_t> rows)
{
    for (size_t r = 0; r < 96; r++) {
        rows[r * 12 + 8] &= 0xFE;  // pixel 71 onwards is padding
        std::memset(&rows[r * 12 + 9], 0, 3);
    }
    return rows;
}

// Each way LoadImageA makes a card: the format, and the pixels. A
// monochrome DDB's 1 is white; a DIB section copies the resource's rows
// and colour table as they are, the reserved byte included.
TEST(LoadImageA, MakesEachCardInTheFormatItsFlagsAskFor)
{
    struct Case {
        UINT flags;
        Format format;
    };
    const Case cases[] = {
        {LR_DEFAULTCOLOR, {1, false}},
        {LR_MONOCHROME, {1, false}},
        {LR_SHARED, {1, false}},
        {LR_CREATEDIBSECTION, {1, true}},
        {LR_CREATEDIBSECTION | LR_MONOCHROME, {1, true}},
    };
    for (int id : {101, 102}) {
        std::vector<uint8_t> res = ResourceBytes(id);
        ASSERT_EQ(res.size(), 1200u);
        std::vector<uint8_t> rows(res.begin() + 48, res.end());
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << id << " with flags 0x" << std::hex << c.flags);
            HBITMAP hbm = Load(id, c.flags);
            ASSERT_NE(hbm, nullptr);
            Format f = FormatOf(hbm);
            EXPECT_EQ(f.bpp, c.format.bpp);
            EXPECT_EQ(f.dibSection, c.format.dibSection);
            RGBQUAD colours[2];
            EXPECT_EQ(PaddingCleared(OneBitRows(hbm, colours)), PaddingCleared(rows));
            uint32_t white;
            std::memcpy(&white, &colours[1], 4);
            bool ownTable = c.flags == LR_CREATEDIBSECTION;
            EXPECT_EQ(white, ownTable && id == 102 ? 0xFFFFFFFFu : 0x00FFFFFFu);
            if (c.format.dibSection) {
                DIBSECTION ds;
                GetObjectA(hbm, sizeof ds, &ds);
                EXPECT_EQ(ds.dsBmih.biHeight, 96);
                EXPECT_EQ(std::memcmp(ds.dsBm.bmBits, rows.data(), rows.size()), 0) << "the rows as they are";
            }
            EXPECT_TRUE(DeleteObject(hbm));
        }
    }
}

// The picture the card resources hold, to be sure the rows compared above
// are the card's and not something both sides got wrong alike.
TEST(LoadImageA, TheCardIsTheSixOfClubs)
{
    std::vector<uint8_t> res = ResourceBytes(101);
    ASSERT_EQ(res.size(), 1200u);
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 71; x++) {
            bool white = (res[48 + size_t(95 - y) * 12 + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(!white, CardPicture().Black(x, y)) << "(" << x << ", " << y << ")";
        }
}

// A 24-bit resource: a colour DDB with its colours, or a DIB section of 24
// bits holding the very bytes.
TEST(LoadImageA, KeepsAColourResourcesFormatInADibSection)
{
    std::vector<uint8_t> res = ResourceBytes(301);
    ASSERT_EQ(res.size(), 56u);
    HBITMAP section = Load(301, LR_CREATEDIBSECTION);
    Format f = FormatOf(section);
    EXPECT_EQ(f.bpp, 24);
    EXPECT_TRUE(f.dibSection);
    DIBSECTION ds;
    GetObjectA(section, sizeof ds, &ds);
    EXPECT_EQ(std::memcmp(ds.dsBm.bmBits, res.data() + 40, 16), 0);

    HBITMAP ddb = Load(301, LR_DEFAULTCOLOR);
    EXPECT_EQ(FormatOf(ddb).bpp, 32);
    EXPECT_FALSE(FormatOf(ddb).dibSection);
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, ddb);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x13, 0x12, 0x11));  // the top row is stored second
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0x06, 0x05, 0x04));
    SelectObject(dc, old);
    HBITMAP mono = Load(301, LR_MONOCHROME);
    EXPECT_EQ(FormatOf(mono).bpp, 1);
    DeleteDC(dc);
    DeleteObject(mono);
    DeleteObject(ddb);
    DeleteObject(section);
}

// What is not provided gives NULL, and nothing is made.
TEST(LoadImageA, RefusesWhatItDoesNotProvide)
{
    HINSTANCE self = GetModuleHandleA(NULL);
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCE(101), IMAGE_ICON, 0, 0, 0), nullptr);
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCE(101), IMAGE_CURSOR, 0, 0, 0), nullptr);
    EXPECT_EQ(LoadImageA(self, "card.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCE(101), IMAGE_BITMAP, 0, 0, LR_LOADTRANSPARENT), nullptr);
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCE(101), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS), nullptr);
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCE(101), IMAGE_BITMAP, 142, 192, 0), nullptr);
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCE(999), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(LoadImageA(NULL, MAKEINTRESOURCE(101), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(LoadImageA(reinterpret_cast<HINSTANCE>(0x400000), MAKEINTRESOURCE(101), IMAGE_BITMAP, 0, 0, 0), nullptr);
    HBITMAP sized = Load(101, 0);
    HBITMAP same = static_cast<HBITMAP>(LoadImageA(self, MAKEINTRESOURCE(101), IMAGE_BITMAP, 71, 96, 0));
    EXPECT_NE(same, nullptr) << "the resource's own size is no change";
    DeleteObject(same);
    DeleteObject(sized);
}

// The faulty platform: with W32_RGBRESERVED=counts the loader's decision
// between monochrome and colour counts the reserved byte, on every path
// that makes it (LoadBitmapA, LoadImageA without LR_CREATEDIBSECTION), and
// on no other. The number of bitmaps not of the format they should be.
int WrongFormatsUnderCounts()
{
    setenv("W32_RGBRESERVED", "counts", 1);
    HINSTANCE self = GetModuleHandleA(NULL);
    std::vector<uint8_t> dib = ResourceBytes(102);
    const BITMAPINFO *info = reinterpret_cast<const BITMAPINFO *>(dib.data());
    HDC screen = GetDC(NULL);
    HDC mono = CreateCompatibleDC(NULL);
    struct Way {
        HBITMAP hbm;
        Format want;
    };
    const Way ways[] = {
        {LoadBitmapA(self, MAKEINTRESOURCE(101)), {1, false}},
        {LoadBitmapA(self, MAKEINTRESOURCE(102)), {32, false}},
        {Load(101, LR_DEFAULTCOLOR), {1, false}},
        {Load(102, LR_DEFAULTCOLOR), {32, false}},
        {Load(102, LR_MONOCHROME), {1, false}},
        {Load(102, LR_CREATEDIBSECTION), {1, true}},
        {CreateDIBitmap(mono, &info->bmiHeader, CBM_INIT, dib.data() + 48, info, DIB_RGB_COLORS), {1, false}},
        {CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, dib.data() + 48, info, DIB_RGB_COLORS), {32, false}},
    };
    int wrong = 0;
    for (const Way &w : ways) {
        Format f = FormatOf(w.hbm);
        wrong += f.bpp != w.want.bpp || f.dibSection != w.want.dibSection;
    }
    return wrong;
}

// In a process of its own, which reads the variable at its first bitmap.
TEST(LoadImageADeathTest, FollowsTheLoadersDecisionUnderCounts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(WrongFormatsUnderCounts()), testing::ExitedWithCode(0), "");
}

// GetDC(NULL): the screen's format, with no pixels behind it.
TEST(GetDC, OfTheScreenHasItsFormatAndNoPixels)
{
    HDC screen = GetDC(NULL);
    ASSERT_NE(screen, nullptr);
    HBITMAP colour = CreateCompatibleBitmap(screen, 5, 5);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(colour, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 32);
    HDC mem = CreateCompatibleDC(screen);
    EXPECT_NE(mem, nullptr);
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    EXPECT_TRUE(BitBlt(screen, 0, 0, 5, 5, mem, 0, 0, SRCCOPY));
    EXPECT_FALSE(DeleteDC(screen)) << "a DC from GetDC is released, not deleted";
    EXPECT_EQ(ReleaseDC(NULL, mem), 0) << "a memory DC is deleted, not released";
    EXPECT_EQ(ReleaseDC(NULL, screen), 1);
    EXPECT_EQ(ReleaseDC(NULL, screen), 0) << "released once only";
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(uintptr_t(0x11010001))), nullptr);
    DeleteDC(mem);
    DeleteObject(colour);
}

}  // namespace
