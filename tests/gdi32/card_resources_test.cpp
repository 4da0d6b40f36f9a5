// card_resources_test.cpp - the two card bitmaps: their bytes in the
// program's built .res, the picture they hold, what they decode and draw
// as; and LoadBitmapA on this test program's own resources.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "gdi32/gdi_internal.h"
#include "gdi_test_support.h"
#include "kernel32/resources.h"
#include "support/card_picture.h"
#include "support/process.h"
#include "support/image.h"
#include "user32/dib.h"

namespace {

using namespace gditest;
using testsupport::CardPicture;
using testsupport::Image;
using testsupport::ImagesEqual;

// Checks the two card bitmaps stage by stage: the raw resource bytes, the picture read from those
// bytes, the bitmap decoded from them, and a blit onto a surface. TheCards parses the .res file
// once, on first use, and the tests of those stages share the result, comparing pictures with
// CardPicture. The LoadBitmap tests leave that file aside and load from the running module
// instead. Their fixture compares the count of live GDI objects before and after each test, so a
// test has to delete what it loads.
constexpr size_t kPixelsAt = 48;  // header 40, two colours 8
// DIB rows are padded to whole DWORDs: 71 one-bit pixels need three of them, 96 bits or 12 bytes.
constexpr int kStride = 12;

// The program's .res, parsed once; the two card entries, 101 then 102.
struct Cards {
    std::vector<uint8_t> file;
    std::vector<w32::k32::ResourceEntry> entries;
    // These point at elements of `entries`, so that vector must not grow or be reassigned once
    // they are collected.
    std::vector<const w32::k32::ResourceEntry *> bitmaps;
    // Copies of the resource data, indexed by ordinal minus 101. A card that was not found leaves
    // its vector empty.
    std::vector<uint8_t> card[2];
};

const Cards &TheCards()
{
    static Cards c = [] {
        Cards c;
        std::ifstream in(ZANTBUG_RES, std::ios::binary);
        c.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::string why;
        c.entries = testsupport::ValueOr(w32::k32::ParseResources(c.file.data(), c.file.size()), {}, &why);
        // The failure is reported in whichever test calls TheCards first; later tests get the same
        // stored result without this message.
        if (!why.empty())
            ADD_FAILURE() << ZANTBUG_RES << ": " << why;
        for (const auto &e : c.entries)
            if (!e.type.isString && e.type.ordinal == 2)
                c.bitmaps.push_back(&e);
        // Bitmaps under other names stay in `bitmaps` without being copied, so the test that
        // expects exactly two still notices an extra one.
        for (const auto *e : c.bitmaps)
            if (!e->name.isString && (e->name.ordinal == 101 || e->name.ordinal == 102))
                c.card[e->name.ordinal - 101].assign(e->data, e->data + e->size);
        // The pointers in `bitmaps` survive this return, because moving a vector keeps its
        // elements where they are. Copying the struct would leave them pointing into the old one.
        return c;
    }();
    return c;
}

// Little-endian, as DIB headers are stored: 47 00 00 00 in hex gives 71. There is no bounds check,
// so callers assert the card's size first.
uint32_t Dword(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The pixel array of a card: bottom row first.
std::vector<uint8_t> PixelArray(const std::vector<uint8_t> &card)
{
    // Needs a card of at least 48 bytes, or the range would start past its end. A full card gives
    // 1200 - 48 = 1152 bytes, which is 96 rows of 12.
    return std::vector<uint8_t>(card.begin() + kPixelsAt, card.end());
}

// A picture in black and white: black = ink.
Image BlackAndWhite(const testsupport::MonoPicture &p)
{
    Image img(p.width, p.height);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            img.At(x, y) = p.Black(x, y) ? 0x000000 : 0xFFFFFF;
    return img;
}


// ---- the bytes ----------------------------------------------------------------

TEST(CardResources, TwoBitmapsOf1200BytesInSwissGerman)
{
    const Cards &c = TheCards();
    // Fatal on a mismatch, since the loop indexes both entries. It also expects them in file
    // order, 101 before 102.
    ASSERT_EQ(c.bitmaps.size(), 2u);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(101 + i);
        const auto *e = c.bitmaps[size_t(i)];
        EXPECT_FALSE(e->name.isString);
        EXPECT_EQ(e->name.ordinal, 101 + i);
        // A language id holds the sublanguage above the low ten bits: 2 << 10 for Swiss, plus 7
        // for German, is 0x0807.
        EXPECT_EQ(e->language, 0x0807);
        EXPECT_EQ(e->size, 1200u);
        EXPECT_EQ(c.card[i].size(), 1200u);
    }
}

TEST(CardResources, DifferOnlyInTheReservedByteOfWhite)
{
    const Cards &c = TheCards();
    ASSERT_EQ(c.card[0].size(), c.card[1].size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < c.card[0].size(); i++)
        if (c.card[0][i] != c.card[1][i])
            differ.push_back(i);
    // Offset 47 is 40 header bytes, 4 for colour 0, then blue, green and red of colour 1.
    ASSERT_EQ(differ, std::vector<size_t>{47});
    EXPECT_EQ(c.card[0][47], 0x00);
    EXPECT_EQ(c.card[1][47], 0xFF);
}

TEST(CardResources, HeaderAndColourTable)
{
    for (const auto &card : TheCards().card) {
        ASSERT_EQ(card.size(), 1200u);
        EXPECT_EQ(Dword(card, 0), 40u);
        EXPECT_EQ(Dword(card, 4), 71u);
        EXPECT_EQ(Dword(card, 8), 96u);
        EXPECT_EQ(card[12] | card[13] << 8, 1) << "biPlanes";
        EXPECT_EQ(card[14] | card[15] << 8, 1) << "biBitCount";
        EXPECT_EQ(Dword(card, 16), 0u) << "BI_RGB";
        EXPECT_EQ(Dword(card, 20), 1152u);
        EXPECT_EQ(Dword(card, 24), 2835u);
        EXPECT_EQ(Dword(card, 28), 2835u);
        EXPECT_EQ(Dword(card, 32), 2u);
        EXPECT_EQ(Dword(card, 36), 2u);
        EXPECT_EQ(Dword(card, 40), 0u) << "colour 0: black, reserved 0";
        // The mask drops the reserved byte, the one in which the two cards differ.
        EXPECT_EQ(Dword(card, 44) & 0xFFFFFF, 0xFFFFFFu) << "colour 1: white";
    }
}

TEST(CardResources, FrameRowsAndPadding)
{
    const std::vector<uint8_t> frameOnly = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00};
    for (const auto &card : TheCards().card) {
        ASSERT_EQ(card.size(), 1200u);
        std::vector<uint8_t> px = PixelArray(card);
        // `stored` counts rows in memory order, so 0 is the bottom of the picture and 95 the top.
        auto row = [&](int stored) {
            return std::vector<uint8_t>(px.begin() + stored * kStride, px.begin() + (stored + 1) * kStride);
        };
        // Bit 0 means black, so a row of zero bytes is a solid line of ink.
        EXPECT_EQ(row(0), std::vector<uint8_t>(12, 0)) << "bottom row";
        EXPECT_EQ(row(95), std::vector<uint8_t>(12, 0)) << "top row";
        EXPECT_EQ(row(1), frameOnly) << "second row from the bottom";
        EXPECT_EQ(row(94), frameOnly) << "second row from the top";
        // The 25 bits after pixel 71 are 0 in every row.
        for (int r = 0; r < 96; r++) {
            // Byte 8 covers pixels 64 to 71, and the last of these is already past the 71-pixel
            // row. That one bit and the 24 bits of bytes 9 to 11 make up the 25.
            EXPECT_EQ(px[size_t(r * kStride + 8)] & 0x01, 0) << r;
            for (int b = 9; b < 12; b++)
                EXPECT_EQ(px[size_t(r * kStride + b)], 0) << r;
        }
    }
}

// Counted and compared straight from the bytes, not through the decoder.
TEST(CardResources, HoldTheSixOfClubs)
{
    // The reference picture is counted as well, so a change to it shows up here and not only as a
    // mismatch with the cards.
    EXPECT_EQ(CardPicture().BlackCount(), 1344);
    for (int i = 0; i < 2; i++) {
        const auto &card = TheCards().card[i];
        ASSERT_EQ(card.size(), 1200u);
        std::vector<uint8_t> px = PixelArray(card);
        Image fromBytes(71, 96);
        int black = 0;
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 71; x++) {
                int bit = DibBit(px, 71, 96, x, y);
                // Colour 0 is black in the card's table, so clear bits are the ink.
                black += bit == 0;
                fromBytes.At(x, y) = bit ? 0xFFFFFF : 0x000000;
            }
        EXPECT_EQ(black, 1344);
        EXPECT_TRUE(ImagesEqual("card_bytes_" + std::to_string(101 + i), BlackAndWhite(CardPicture()), fromBytes));
    }
}

// ---- decoded and drawn ------------------------------------------------------

TEST(CardResources, BothDecodeToMonochrome71x96)
{
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(101 + i);
        const auto &card = TheCards().card[i];
        std::string why;
        HBITMAP bm = testsupport::ValueOr<HBITMAP>(w32::user::BitmapFromPackedDib(card.data(), card.size()), nullptr, &why);
        ASSERT_NE(bm, nullptr) << why;
        BITMAP info{};
        ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
        EXPECT_EQ(info.bmWidth, 71);
        EXPECT_EQ(info.bmHeight, 96);
        // A bitmap's own rows are padded to 16-bit words, not DWORDs: 71 bits round up to 80, or
        // 10 bytes, against 12 in the resource.
        EXPECT_EQ(info.bmWidthBytes, 10);
        EXPECT_EQ(info.bmPlanes, 1);
        EXPECT_EQ(info.bmBitsPixel, 1);
        EXPECT_TRUE(ImagesEqual("card_decoded_" + std::to_string(101 + i), BlackAndWhite(CardPicture()),
                                BitmapPixels(bm, 71, 96)));
        DeleteObject(bm);
    }
}

// Drawn as the program draws them: green ink on a red face, both alike.
TEST(CardResources, BothDrawGreenInkOnRed)
{
    for (int i = 0; i < 2; i++) {
        const auto &card = TheCards().card[i];
        std::string why;
        HBITMAP bm = testsupport::ValueOr<HBITMAP>(w32::user::BitmapFromPackedDib(card.data(), card.size()), nullptr, &why);
        ASSERT_NE(bm, nullptr) << why;
        w32::Surface surface;
        surface.Resize(71, 96);
        w32::Region clip;
        clip.Add(RECT{0, 0, 71, 96});
        HDC hdc = w32::gdi::CreateSurfaceDC(&surface, clip);
        HDC mem = CreateCompatibleDC(NULL);
        HGDIOBJ old = SelectObject(mem, bm);
        // In a mono to colour blit the destination's colours count: 1 bits take its background,
        // the red face, and 0 bits its text colour, the green ink.
        SetBkColor(hdc, RGB(255, 0, 0));
        SetTextColor(hdc, RGB(0, 255, 0));
        EXPECT_TRUE(BitBlt(hdc, 0, 0, 71, 96, mem, 0, 0, SRCCOPY));
        // The bitmap has to leave the DC before it is deleted, because GDI does not delete a
        // bitmap that is still selected.
        SelectObject(mem, old);
        DeleteDC(mem);
        w32::gdi::ReleaseSurfaceDC(hdc);
        DeleteObject(bm);

        Image expected(71, 96);
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 71; x++)
                expected.At(x, y) = CardPicture().Black(x, y) ? testsupport::kInk : testsupport::kFace;
        Image actual(71, 96);
        actual.px.assign(surface.pixels.begin(), surface.pixels.end());
        EXPECT_TRUE(ImagesEqual("card_drawn_" + std::to_string(101 + i), expected, actual));
    }
}

// ---- LoadBitmapA --------------------------------------------------------------
// On load_bitmap_test.rc, which this program carries.

class LoadBitmap : public ::testing::Test {
protected:
    // Taking the count at the start of each test means objects that were already alive do not
    // matter.
    void SetUp() override { live_ = w32::gdi::LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(w32::gdi::LiveObjectCount(), live_) << "bitmaps left over"; }

    // Load with stderr captured; `said` gets what was written.
    HBITMAP Load(HINSTANCE module, LPCSTR name, std::string *said)
    {
        // Each capture has to be ended by GetCapturedStderr before another may start, so nothing
        // here returns in between.
        testing::internal::CaptureStderr();
        HBITMAP bm = LoadBitmapA(module, name);
        *said = testing::internal::GetCapturedStderr();
        return bm;
    }

    size_t live_ = 0;
};

TEST_F(LoadBitmap, LoadsBothCardsAsMonochromeBitmaps)
{
    HINSTANCE module = GetModuleHandleA(NULL);
    for (int id : {101, 102}) {
        SCOPED_TRACE(id);
        std::string said;
        HBITMAP bm = Load(module, MAKEINTRESOURCE(id), &said);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(said, "");
        BITMAP info{};
        ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
        EXPECT_EQ(info.bmWidth, 71);
        EXPECT_EQ(info.bmHeight, 96);
        EXPECT_EQ(info.bmBitsPixel, 1);
        EXPECT_TRUE(ImagesEqual("load_bitmap_" + std::to_string(id), BlackAndWhite(CardPicture()),
                                BitmapPixels(bm, 71, 96)));
        EXPECT_TRUE(DeleteObject(bm));
    }
}

TEST_F(LoadBitmap, EveryLoadIsANewObject)
{
    HINSTANCE module = GetModuleHandleA(NULL);
    HBITMAP a = LoadBitmapA(module, MAKEINTRESOURCE(101));
    HBITMAP b = LoadBitmapA(module, MAKEINTRESOURCE(101));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Both bitmaps are still alive here, so the two handles cannot be one handle value used twice
    // in turn.
    EXPECT_EQ(w32::gdi::LiveObjectCount(), live_ + 2);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
}

TEST_F(LoadBitmap, ByNameInAnyCaseOrByNumberString)
{
    HINSTANCE module = GetModuleHandleA(NULL);
    // A name that starts with '#' is read as a decimal number, so "#101" asks for the same
    // resource as MAKEINTRESOURCE(101).
    for (const char *name : {"CARD", "card", "#101", "#102"}) {
        SCOPED_TRACE(name);
        HBITMAP bm = LoadBitmapA(module, name);
        ASSERT_NE(bm, nullptr);
        BITMAP info{};
        GetObjectA(bm, sizeof info, &info);
        EXPECT_EQ(info.bmBitsPixel, 1);
        DeleteObject(bm);
    }
}

// Nothing to load: NULL, and nothing said.
TEST_F(LoadBitmap, MissingGivesNullQuietly)
{
    // Only its address is used, as a handle that is not NULL and belongs to no module.
    static int notAModule;
    struct Missing {
        const char *why;
        HINSTANCE module;
        LPCSTR name;
    };
    HINSTANCE exe = GetModuleHandleA(NULL);
    // The first three cases vary the name within the real module. The last two ask for 101, which
    // that module does have, so there the module alone makes the load fail.
    const Missing cases[] = {
        {"no such number", exe, MAKEINTRESOURCE(999)},
        {"no such name", exe, "NOPE"},
        {"not of type RT_BITMAP", exe, MAKEINTRESOURCE(103)},
        {"predefined OBM_ bitmaps are not provided", NULL, MAKEINTRESOURCE(32754)},
        {"the card, asked of no module", NULL, MAKEINTRESOURCE(101)},
        {"the card, asked of something else", reinterpret_cast<HINSTANCE>(&notAModule), MAKEINTRESOURCE(101)},
    };
    for (const Missing &m : cases) {
        SCOPED_TRACE(m.why);
        std::string said;
        // TearDown adds to this check: a failed load must not leave a GDI object behind either.
        EXPECT_EQ(Load(m.module, m.name, &said), nullptr);
        EXPECT_EQ(said, "");
    }
}

// A damaged resource: NULL, and one sentence that says which and why.
TEST_F(LoadBitmap, DamagedSaysSoInOneSentence)
{
    // The whole output is compared, speaker and newline included, so a second message would fail
    // the test too. Numbered resources appear bare in the sentence, named ones in quotes.
    struct Damaged {
        LPCSTR name;
        std::string sentence;
    };
    const Damaged cases[] = {
        {MAKEINTRESOURCE(201), testsupport::OwnSpeaker() + "bitmap resource 201 is damaged (biPlanes is 3); LoadBitmapA returns NULL.\n"},
        {MAKEINTRESOURCE(202),
         testsupport::OwnSpeaker() + "bitmap resource 202 is damaged (its rows need 1152 bytes, only 0 follow the colour table); "
         "LoadBitmapA returns NULL.\n"},
        {"broken",
         testsupport::OwnSpeaker() + "bitmap resource \"broken\" is damaged (it is 4 bytes long, shorter than its 40-byte header); "
         "LoadBitmapA returns NULL.\n"},
    };
    for (const Damaged &d : cases) {
        std::string said;
        EXPECT_EQ(Load(GetModuleHandleA(NULL), d.name, &said), nullptr);
        EXPECT_EQ(said, d.sentence);
    }
}

}  // namespace
