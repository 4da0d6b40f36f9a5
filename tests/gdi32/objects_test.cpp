// objects_test.cpp - the rules of bitmaps and DCs: selection, deletion, the
// stock bitmap, GetObjectA, colours, and the live-object count.
#include <gtest/gtest.h>

#include <cstring>

#include "gdi32/gdi_internal.h"
#include "gdi_test_support.h"

namespace {

using w32::gdi::LiveObjectCount;

TEST(MemoryDc, StartsWithTheStock1x1MonochromeBitmapAndDefaultColours)
{
    HDC dc = CreateCompatibleDC(NULL);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));

    HBITMAP bm = CreateBitmap(3, 3, 1, 32, NULL);
    // SelectObject hands back what the DC held before, which is how the test gets at the stock
    // bitmap of a new DC.
    HGDIOBJ stock = SelectObject(dc, bm);
    ASSERT_NE(stock, nullptr);
    BITMAP info;
    ASSERT_EQ(GetObjectA(stock, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);

    // Every memory DC starts with the same one, and it is not counted.
    HDC other = CreateCompatibleDC(dc);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SelectObject(other, bm), nullptr) << "bm is selected into dc";
    // The refused selection left other as it was, so it still holds the stock bitmap and returns
    // that same handle here.
    HGDIOBJ stock2 = SelectObject(other, stock);
    EXPECT_EQ(stock2, stock);
    // At this point stock is already selected into other and now goes into dc as well: the rule of
    // one DC per bitmap does not bind the stock bitmap. The call also frees bm, which could not be
    // deleted below while selected.
    EXPECT_EQ(SelectObject(dc, stock), bm);
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bm));
}

TEST(StockBitmap, DeletingItSucceedsAndChangesNothing)
{
    size_t live = LiveObjectCount();
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bm = CreateBitmap(2, 2, 1, 1, NULL);
    HGDIOBJ stock = SelectObject(dc, bm);
    // Deleting twice tells a success that does nothing from a real deletion, after which the
    // second call would fail as it does for any stale handle.
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_TRUE(DeleteObject(stock));
    BITMAP info;
    EXPECT_EQ(GetObjectA(stock, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(SelectObject(dc, stock), bm);
    // The two are dc and bm; the stock bitmap adds nothing to the count.
    EXPECT_EQ(LiveObjectCount(), live + 2);
    // A zero-sized bitmap is the stock one too.
    EXPECT_EQ(CreateBitmap(0, 5, 1, 1, NULL), stock);
    // The 32 bpp asked for is ignored when a side is zero: the result is still the 1 bpp stock
    // handle. No object is made, so these two results need no deletion and the final count still
    // matches.
    EXPECT_EQ(CreateBitmap(5, 0, 1, 32, NULL), stock);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST(SelectObject, ReturnsThePreviousBitmapAndKeepsOneDcPerBitmap)
{
    HDC a = CreateCompatibleDC(NULL), b = CreateCompatibleDC(NULL);
    HBITMAP one = CreateBitmap(4, 4, 1, 1, NULL), two = CreateBitmap(4, 4, 1, 32, NULL);
    ASSERT_NE(SelectObject(a, one), nullptr);
    // Getting one back means a has let go of it, which is what allows b to take it below.
    EXPECT_EQ(SelectObject(a, two), one);
    EXPECT_EQ(SelectObject(a, two), two) << "selecting it again into the same DC is fine";
    EXPECT_EQ(SelectObject(b, two), nullptr) << "two is in a";
    EXPECT_NE(SelectObject(b, one), nullptr) << "one was given back by a";
    // The refusal leaves both selections standing: two stays in a and one stays in b, and the
    // deletions below depend on that.
    EXPECT_EQ(SelectObject(a, one), nullptr) << "one is in b now";

    // Deleting a DC gives its bitmap back.
    EXPECT_TRUE(DeleteDC(a));
    // This would fail while a still held two. Deleting the DC is enough to release it, without
    // selecting the old bitmap back first.
    EXPECT_TRUE(DeleteObject(two));
    EXPECT_FALSE(DeleteObject(one)) << "one is still in b";
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_TRUE(DeleteObject(one));
}

TEST(SurfaceDc, TakesNoBitmapAndIsNotDeletedByTheProgram)
{
    w32::Surface surface;
    surface.Resize(8, 8);
    w32::Region clip;
    clip.Add(RECT{0, 0, 8, 8});
    // Read before the surface DC exists, so the comparison at the end covers that DC as well as
    // bm.
    size_t live = LiveObjectCount();
    HDC hdc = w32::gdi::CreateSurfaceDC(&surface, clip);
    ASSERT_NE(hdc, nullptr);
    HBITMAP bm = CreateBitmap(4, 4, 1, 32, NULL);
    EXPECT_EQ(SelectObject(hdc, bm), nullptr);
    EXPECT_FALSE(DeleteDC(hdc));
    EXPECT_FALSE(DeleteObject(hdc));
    // The returned white is the default background, so the refused selection and deletions left
    // the DC's state alone too.
    EXPECT_EQ(SetBkColor(hdc, RGB(1, 2, 3)), RGB(255, 255, 255)) << "still a working DC";
    EXPECT_TRUE(w32::gdi::ReleaseSurfaceDC(hdc));
    // The first release ends the handle, and a second one reports failure rather than success.
    EXPECT_FALSE(w32::gdi::ReleaseSurfaceDC(hdc));
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST(DeleteObject, DeletesAMemoryDcButNoSelectedBitmap)
{
    size_t live = LiveObjectCount();
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bm = CreateBitmap(4, 4, 1, 1, NULL);
    // The returned stock bitmap can be dropped: it needs no deletion, and deleting the DC releases
    // bm without it being put back.
    SelectObject(dc, bm);
    EXPECT_EQ(LiveObjectCount(), live + 2);
    EXPECT_FALSE(DeleteObject(bm));
    // DeleteObject takes a memory DC's handle as well as a bitmap's, with the same effect on the
    // selected bitmap as DeleteDC.
    EXPECT_TRUE(DeleteObject(dc));
    EXPECT_EQ(GetBkColor(dc), CLR_INVALID) << "the DC is gone";
    EXPECT_TRUE(DeleteObject(bm)) << "and gave its bitmap back";
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST(Colours, SetReturnsThePreviousColour)
{
    HDC dc = CreateCompatibleDC(NULL);
    EXPECT_EQ(SetBkColor(dc, RGB(255, 0, 0)), RGB(255, 255, 255));
    // Setting the same colour again must return red, which shows that the first call stored it and
    // that the result is not just the default.
    EXPECT_EQ(SetBkColor(dc, RGB(255, 0, 0)), RGB(255, 0, 0));
    EXPECT_EQ(SetTextColor(dc, RGB(0, 255, 0)), RGB(0, 0, 0));
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 255, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 0, 0));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    DeleteDC(dc);
}

// bmWidthBytes: monochrome rows padded to 16 bits, colour rows 4 bytes a pixel.
TEST(GetObjectA, ReportsSizeFormatAndWordAlignedRows)
{
    struct Row {
        int width, height, bpp;
        LONG widthBytes;
    };
    // A monochrome row takes its bits rounded up to 16: 17 pixels need 3 bytes and get 4, 71 need
    // 9 and get 10. A DIB row would be padded to 32 bits instead, giving 12 for 71. At 32 bpp, 71
    // * 4 = 284 needs no padding.
    for (Row r : {Row{1, 1, 1, 2}, Row{16, 2, 1, 2}, Row{17, 2, 1, 4}, Row{71, 96, 1, 10}, Row{71, 96, 32, 284},
                  Row{1, 3, 32, 4}}) {
        SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " " << r.bpp << " bpp");
        HBITMAP bm = CreateBitmap(r.width, r.height, 1, UINT(r.bpp), NULL);
        BITMAP info;
        // The fill is non-zero so that the zero bmType and null bmBits expected below must have
        // been written by the call.
        std::memset(&info, 0xCD, sizeof info);
        ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
        EXPECT_EQ(info.bmType, 0);
        EXPECT_EQ(info.bmWidth, r.width);
        EXPECT_EQ(info.bmHeight, r.height);
        EXPECT_EQ(info.bmWidthBytes, r.widthBytes);
        EXPECT_EQ(info.bmPlanes, 1);
        EXPECT_EQ(info.bmBitsPixel, r.bpp);
        EXPECT_EQ(info.bmBits, nullptr);
        DeleteObject(bm);
    }
}

TEST(GetObjectA, BufferRules)
{
    HBITMAP bm = CreateBitmap(71, 96, 1, 1, NULL);
    EXPECT_EQ(GetObjectA(bm, 0, NULL), int(sizeof(BITMAP))) << "no buffer: the size needed";

    // Aligning buf to 8 makes buf + 2 certain to be misaligned, and the 8 spare bytes leave room
    // for a whole BITMAP there, so that refusal comes from alignment and not from lack of space.
    alignas(8) unsigned char buf[sizeof(BITMAP) + 8];
    std::memset(buf, 0xCD, sizeof buf);
    EXPECT_EQ(GetObjectA(bm, int(sizeof(BITMAP)) - 1, buf), 0) << "too small";
    EXPECT_EQ(GetObjectA(bm, int(sizeof buf), buf + 2), 0) << "not 4-byte aligned";
    for (unsigned char c : buf)
        ASSERT_EQ(c, 0xCD) << "a refused call writes nothing";

    // The result is the number of bytes written, not the size of the buffer passed in.
    EXPECT_EQ(GetObjectA(bm, int(sizeof buf), buf), int(sizeof(BITMAP))) << "a larger buffer gets a BITMAP";
    for (size_t i = sizeof(BITMAP); i < sizeof buf; i++)
        EXPECT_EQ(buf[i], 0xCD) << "and nothing past it";
    DeleteObject(bm);
}

TEST(CreateBitmap, RefusesWhatItCannotHold)
{
    size_t live = LiveObjectCount();
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, NULL), nullptr) << "only 1 and 32 bits";
    EXPECT_EQ(CreateBitmap(4, 4, 1, 24, NULL), nullptr);
    EXPECT_EQ(CreateBitmap(4, 4, 2, 1, NULL), nullptr) << "one plane";
    // A negative side is refused, unlike a zero side, which gives the stock bitmap.
    EXPECT_EQ(CreateBitmap(-1, 4, 1, 1, NULL), nullptr);
    EXPECT_EQ(CreateBitmap(4, -1, 1, 32, NULL), nullptr);
    // Each side fits an int, but the pixels would take 40,000,000,000 bytes, more than 32 bits can
    // count.
    EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, NULL), nullptr);
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST(CreateBitmap, ReadsWordAlignedRowsTopRowFirst)
{
    // 3 x 2 monochrome: rows of 2 bytes; 1 = white.
    const uint8_t mono[] = {0xA0, 0xFF, 0x40, 0x00};
    // The leftmost pixel is the highest bit: 0xA0 starts 101, so row 0 is white, black, white, and
    // 0x40 starts 010 for row 1. The second byte of each row is padding; 0xFF there would show up
    // as white if rows were taken to be one byte long.
    HBITMAP bm = CreateBitmap(3, 2, 1, 1, mono);
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bm);
    const COLORREF W = RGB(255, 255, 255), K = RGB(0, 0, 0);
    const COLORREF expected[2][3] = {{W, K, W}, {K, W, K}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(GetPixel(dc, x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(GetPixel(dc, 3, 0), CLR_INVALID) << "the padding is no pixel";

    // 32 bpp: 0x00RRGGBB in memory order B, G, R, X.
    const uint32_t colour[] = {0x00112233, 0xFF445566};
    // The second value has its top byte set, yet GetPixel must return a COLORREF with that byte
    // zero.
    HBITMAP cbm = CreateBitmap(1, 2, 1, 32, colour);
    // This also releases bm, since a DC holds one bitmap at a time.
    SelectObject(dc, cbm);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x44, 0x55, 0x66));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    DeleteObject(cbm);
}

TEST(CreateCompatibleBitmap, TakesTheFormatOfTheDc)
{
    w32::Surface surface;
    surface.Resize(4, 4);
    // The clip stays empty because the test needs the DC's format and touches no pixels.
    w32::Region clip;
    HDC screen = w32::gdi::CreateSurfaceDC(&surface, clip);
    HDC mem = CreateCompatibleDC(NULL);
    auto bpp = [](HBITMAP bm) {
        BITMAP info{};
        GetObjectA(bm, sizeof info, &info);
        return int(info.bmBitsPixel);
    };
    HBITMAP fromScreen = CreateCompatibleBitmap(screen, 5, 5);
    HBITMAP fromStock = CreateCompatibleBitmap(mem, 5, 5);
    EXPECT_EQ(bpp(fromScreen), 32);
    EXPECT_EQ(bpp(fromStock), 1) << "the memory DC still holds its 1 bpp stock bitmap";
    // The same DC that gave 1 bpp above gives 32 once a colour bitmap is in it: the format follows
    // the selected bitmap, not the DC.
    HGDIOBJ old = SelectObject(mem, fromScreen);
    HBITMAP fromColour = CreateCompatibleBitmap(mem, 5, 5);
    EXPECT_EQ(bpp(fromColour), 32);
    EXPECT_EQ(CreateCompatibleBitmap(NULL, 5, 5), nullptr);
    // A zero side fails here, whereas CreateBitmap answers it with the stock bitmap.
    EXPECT_EQ(CreateCompatibleBitmap(mem, 0, 5), nullptr);
    // fromScreen has to leave mem before the loop, because deleting a selected bitmap fails.
    SelectObject(mem, old);
    for (HBITMAP bm : {fromScreen, fromStock, fromColour})
        EXPECT_TRUE(DeleteObject(bm));
    DeleteDC(mem);
    w32::gdi::ReleaseSurfaceDC(screen);
}

// Pixels outside the clip region or the surface are not there to read or
// write; FillClip paints exactly the clip.
TEST(SurfaceDc, PixelsAndFillStayInsideTheClip)
{
    w32::Surface surface;
    surface.Resize(6, 4);
    w32::Region clip;
    clip.Add(RECT{1, 1, 3, 3});
    clip.Add(RECT{4, -5, 9, 2});  // past the surface
    HDC hdc = w32::gdi::CreateSurfaceDC(&surface, clip);
    // The COLORREF is 0x00563412, while the surface stores 0x00RRGGBB, hence 0x123456 in the
    // expected image.
    ASSERT_TRUE(w32::gdi::FillClip(hdc, RGB(0x12, 0x34, 0x56)));

    testsupport::Image expected(6, 4, 0);
    // The second rectangle, cut to the 6 x 4 surface, covers x 4 to 5 and y 0 to 1, which is the
    // second half of the condition. Right and bottom edges are exclusive.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            if ((x >= 1 && x < 3 && y >= 1 && y < 3) || (x >= 4 && y < 2))
                expected.At(x, y) = 0x123456;
    testsupport::Image actual(6, 4);
    // The pixels are copied from the surface itself, since GetPixel refuses those outside the clip
    // and could not show a stray write there.
    actual.px.assign(surface.pixels.begin(), surface.pixels.end());
    EXPECT_TRUE(testsupport::ImagesEqual("fill_clip", expected, actual));

    EXPECT_EQ(GetPixel(hdc, 1, 1), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(GetPixel(hdc, 0, 0), CLR_INVALID) << "outside the clip";
    EXPECT_EQ(GetPixel(hdc, 6, 0), CLR_INVALID) << "clip, but past the surface";
    EXPECT_EQ(SetPixel(hdc, 0, 0, RGB(1, 1, 1)), CLR_INVALID);
    EXPECT_EQ(surface.pixels[0], 0u);
    EXPECT_EQ(SetPixel(hdc, 2, 2, RGB(0xAA, 0xBB, 0xCC)), RGB(0xAA, 0xBB, 0xCC));
    // Surface pixels are stored row by row from the top, so (2, 2) at width 6 is index 14.
    EXPECT_EQ(surface.pixels[2 * 6 + 2], 0xAABBCCu);
    w32::gdi::ReleaseSurfaceDC(hdc);
}

TEST(LiveObjectCount, CountsDcsAndBitmapsUntilDeleted)
{
    size_t live = LiveObjectCount();
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bm = CreateBitmap(2, 2, 1, 32, NULL);
    // Null rows still make a bitmap, and it counts like the others.
    HBITMAP rows = w32::gdi::CreateBitmapFromRows(2, 2, 1, nullptr, 2);
    EXPECT_EQ(LiveObjectCount(), live + 3);
    DeleteObject(rows);
    DeleteObject(bm);
    EXPECT_EQ(LiveObjectCount(), live + 1);
    DeleteDC(dc);
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST(CreateBitmapFromRows, MonochromeIsOneForWhiteTopRowFirst)
{
    // 10 x 2, rows of 3 bytes with junk after the width.
    const uint8_t rows[] = {0x80, 0x40, 0xFF, 0x00, 0x3F, 0xFF};
    // Ten pixels need 2 bytes, so the stride of 3 leaves one junk byte a row. An odd stride is
    // accepted here, unlike the 16-bit row padding CreateBitmap reads.
    HBITMAP bm = w32::gdi::CreateBitmapFromRows(10, 2, 1, rows, 3);
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bm);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 10; x++) {
            // For x = 9, y = 0 this takes byte 1, 0x40, shifted right by 6, which gives 1 and so
            // white. In row 1 the set bits of 0x3F lie past the tenth pixel, so the whole row is
            // black.
            bool white = (rows[y * 3 + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(GetPixel(dc, x, y), white ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
        }
    EXPECT_EQ(w32::gdi::CreateBitmapFromRows(10, 2, 1, rows, 1), nullptr) << "a stride shorter than a row";
    // A zero width gives NULL here, not the stock bitmap.
    EXPECT_EQ(w32::gdi::CreateBitmapFromRows(0, 2, 1, rows, 3), nullptr);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

}  // namespace
