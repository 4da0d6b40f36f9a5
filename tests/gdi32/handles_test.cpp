// handles_test.cpp - every gdi32 call the program makes, given a handle that
// is not what the call needs: NULL, deleted, of another type, or never
// issued. Each must give its documented failure value, change nothing and
// create nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gdi32/gdi_internal.h"
#include "gdi_test_support.h"

namespace {

using gditest::ReadDc;
using testsupport::Image;

// Each kind stands for one value that Handle() looks up in the fixture, so the rows of kMisuses
// can list kinds before any object exists. BitmapForDc and DcForBitmap are live objects, wrong
// only for the argument they are passed as.
enum class Bad {
    Null,
    DeletedDc,
    DeletedBitmap,
    BitmapForDc,   // a live bitmap where a DC belongs
    DcForBitmap,   // a live DC where a bitmap belongs
    WindowHandle,  // a value shaped like a window handle
    Garbage,       // a value no table issued
    Pointer,       // an address, as a pointer-sized handle may be
};

// Gives the kind's name for the SCOPED_TRACE line, so that a failure names both the call and the
// handle. The final return is reached only by a value outside the enumeration.
const char *BadName(Bad b)
{
    switch (b) {
    case Bad::Null: return "Null";
    case Bad::DeletedDc: return "DeletedDc";
    case Bad::DeletedBitmap: return "DeletedBitmap";
    case Bad::BitmapForDc: return "BitmapForDc";
    case Bad::DcForBitmap: return "DcForBitmap";
    case Bad::WindowHandle: return "WindowHandle";
    case Bad::Garbage: return "Garbage";
    case Bad::Pointer: return "Pointer";
    }
    return "?";
}

// A memory DC with a colour bitmap and its own colours, a source DC with a
// monochrome bitmap, a loose bitmap and a loose DC: whatever a bad call
// might wrongly touch.
class HandleMisuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the first eight values are given, so the top row has eight different colours and
        // the other three rows are zero.
        const uint32_t px[8 * 4] = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112, 0x131415, 0x161718};
        bm_ = CreateBitmap(8, 4, 1, 32, px);
        dc_ = CreateCompatibleDC(NULL);
        dcOld_ = SelectObject(dc_, bm_);
        SetBkColor(dc_, RGB(1, 2, 3));
        SetTextColor(dc_, RGB(4, 5, 6));
        // Rows of a CreateBitmap array are padded to 16 bits: 8 pixels at 1 bpp take one byte and
        // one pad byte, so 4 rows make 8 bytes. The zeros at odd places are that padding.
        const uint8_t bits[8] = {0xA5, 0, 0x5A, 0, 0xFF, 0, 0x0F, 0};
        srcBm_ = CreateBitmap(8, 4, 1, 1, bits);
        src_ = CreateCompatibleDC(NULL);
        srcOld_ = SelectObject(src_, srcBm_);
        loose_ = CreateBitmap(2, 2, 1, 1, NULL);
        looseDc_ = CreateCompatibleDC(NULL);

        // The handles to be deleted are made after all the live objects, so none of the fixture's
        // own objects can be created in a slot they free.
        HDC gone = CreateCompatibleDC(NULL);
        DeleteDC(gone);
        HBITMAP goneBm = CreateBitmap(2, 2, 1, 32, NULL);
        DeleteObject(goneBm);
        deletedDc_ = gone;
        deletedBitmap_ = goneBm;
        // Taken last, once the two deletions are done, so the live count covers just what should
        // still exist after every bad call.
        before_ = Snapshot();
    }

    void TearDown() override
    {
        // The old bitmaps go back first, so bm_ and srcBm_ are in no DC when they are deleted. The
        // expectations below also prove that no bad call had already deleted one of these objects.
        SelectObject(dc_, dcOld_);
        SelectObject(src_, srcOld_);
        EXPECT_TRUE(DeleteDC(dc_));
        EXPECT_TRUE(DeleteDC(src_));
        EXPECT_TRUE(DeleteDC(looseDc_));
        EXPECT_TRUE(DeleteObject(bm_));
        EXPECT_TRUE(DeleteObject(srcBm_));
        EXPECT_TRUE(DeleteObject(loose_));
    }

    void *Handle(Bad b)
    {
        // Static, so that the address stays that of a real object after Handle() returns.
        static int someObject;
        switch (b) {
        case Bad::Null: return nullptr;
        case Bad::DeletedDc: return deletedDc_;
        case Bad::DeletedBitmap: return deletedBitmap_;
        case Bad::BitmapForDc: return loose_;
        case Bad::DcForBitmap: return looseDc_;
        case Bad::WindowHandle: return reinterpret_cast<void *>(uintptr_t(0x11010001));
        case Bad::Garbage: return reinterpret_cast<void *>(uintptr_t(0xDEADBEEF));
        case Bad::Pointer: return &someObject;
        }
        return nullptr;
    }

    struct State {
        size_t live;
        COLORREF bk, text, srcBk, srcText, looseBk;
        Image pixels, srcPixels;
        LONG looseWidth;
    };

    // Reads everything through the public calls, apart from the live count. If loose_ were gone,
    // GetObjectA would leave info zeroed and looseWidth would be 0; a dead DC would show as
    // CLR_INVALID colours and as ReadDc's marker pixels.
    State Snapshot()
    {
        BITMAP info{};
        GetObjectA(loose_, sizeof info, &info);
        // The values are positional and must follow the order of State's members; five of them are
        // COLORREFs, so a swap would still compile.
        return State{w32::gdi::LiveObjectCount(), GetBkColor(dc_), GetTextColor(dc_), GetBkColor(src_),
                     GetTextColor(src_), GetBkColor(looseDc_), ReadDc(dc_, 8, 4), ReadDc(src_, 8, 4), info.bmWidth};
    }

    void ExpectNothingChanged()
    {
        State now = Snapshot();
        // This is a net count: one object created and another deleted would balance out, which is
        // why the fixture's objects are also checked one by one.
        EXPECT_EQ(now.live, before_.live) << "objects created or deleted";
        EXPECT_EQ(now.bk, before_.bk);
        EXPECT_EQ(now.text, before_.text);
        EXPECT_EQ(now.srcBk, before_.srcBk);
        EXPECT_EQ(now.srcText, before_.srcText);
        EXPECT_EQ(now.looseBk, before_.looseBk) << "the loose DC";
        EXPECT_EQ(now.looseWidth, 2) << "the loose bitmap";
        EXPECT_TRUE(testsupport::ImagesEqual("misuse_dest", before_.pixels, now.pixels));
        EXPECT_TRUE(testsupport::ImagesEqual("misuse_source", before_.srcPixels, now.srcPixels));
        // The selections stand: each bitmap is still where it was.
        EXPECT_EQ(SelectObject(looseDc_, bm_), nullptr) << "bm_ left dc_";
        // A bitmap can be selected into only one DC at a time, so looseDc_ is refused while src_
        // holds srcBm_. Had a bad call pushed it out, this selection would succeed and return
        // looseDc_'s former bitmap instead of NULL.
        EXPECT_EQ(SelectObject(looseDc_, srcBm_), nullptr) << "srcBm_ left src_";
    }

    HDC dc_ = NULL, src_ = NULL, looseDc_ = NULL, deletedDc_ = NULL;
    HBITMAP bm_ = NULL, srcBm_ = NULL, loose_ = NULL, deletedBitmap_ = NULL;
    HGDIOBJ dcOld_ = NULL, srcOld_ = NULL;
    // Set once per test and not refreshed between cases, so a lasting change fails every later
    // case too; the first failing trace is the one to look at.
    State before_;
};

// Kinds of bad handle for a DC argument, and for a bitmap argument.
const std::vector<Bad> kBadDcs = {Bad::Null, Bad::DeletedDc, Bad::BitmapForDc, Bad::WindowHandle, Bad::Garbage, Bad::Pointer};
// BitmapForDc is left out here because loose_ would be a valid argument, as looseDc_ would be for
// a DC. Both lists must stay above kMisuses, which copies them during start-up in order of
// definition.
const std::vector<Bad> kBadBitmaps = {Bad::Null, Bad::DeletedBitmap, Bad::DcForBitmap, Bad::WindowHandle, Bad::Garbage, Bad::Pointer};

struct Misuse {
    const char *call;
    std::vector<Bad> kinds;
    // Makes the call with `bad`; true if it gave the documented failure.
    std::function<bool(HDC dc, HDC src, void *bad)> failsAsDocumented;
};

// A row that creates an object must delete it again before returning, or the live count checked
// after the call will differ.
const Misuse kMisuses[] = {
    {"CreateCompatibleDC",
     {Bad::DeletedDc, Bad::BitmapForDc, Bad::WindowHandle, Bad::Garbage, Bad::Pointer},  // NULL is the screen
     [](HDC, HDC, void *bad) { return CreateCompatibleDC(HDC(bad)) == NULL; }},
    {"SelectObjectIntoBadDc", kBadDcs,
     [](HDC, HDC, void *bad) {
         HBITMAP bm = CreateBitmap(2, 2, 1, 1, NULL);
         bool failed = SelectObject(HDC(bad), bm) == NULL;
         // DeleteObject stands first in the condition so that it runs even when the call did not
         // fail as expected.
         return DeleteObject(bm) && failed;  // and it was not left selected
     }},
    {"SelectBadBitmap", kBadBitmaps, [](HDC dc, HDC, void *bad) { return SelectObject(dc, bad) == NULL; }},
    {"SetBkColor", kBadDcs, [](HDC, HDC, void *bad) { return SetBkColor(HDC(bad), RGB(9, 9, 9)) == CLR_INVALID; }},
    {"SetTextColor", kBadDcs, [](HDC, HDC, void *bad) { return SetTextColor(HDC(bad), RGB(9, 9, 9)) == CLR_INVALID; }},
    {"GetObjectA", kBadBitmaps,
     [](HDC, HDC, void *bad) {
         BITMAP info;
         // A filler other than zero makes a stray write of zeros visible too.
         std::memset(&info, 0xCD, sizeof info);
         BITMAP untouched = info;
         return GetObjectA(bad, sizeof info, &info) == 0 && GetObjectA(bad, 0, NULL) == 0 &&
                std::memcmp(&info, &untouched, sizeof info) == 0;
     }},
    {"BitBltToBadDc", kBadDcs, [](HDC, HDC src, void *bad) { return !BitBlt(HDC(bad), 0, 0, 8, 4, src, 0, 0, SRCCOPY); }},
    {"BitBltFromBadDc", kBadDcs, [](HDC dc, HDC, void *bad) { return !BitBlt(dc, 0, 0, 8, 4, HDC(bad), 0, 0, SRCCOPY); }},
    {"DeleteDC", kBadDcs, [](HDC, HDC, void *bad) { return !DeleteDC(HDC(bad)); }},
    {"CreateCompatibleBitmap", kBadDcs, [](HDC, HDC, void *bad) { return CreateCompatibleBitmap(HDC(bad), 4, 4) == NULL; }},
    {"GetDIBitsWithBadDc", kBadDcs,
     [](HDC, HDC, void *bad) {
         HBITMAP bm = CreateBitmap(2, 2, 1, 1, NULL);
         // With a bit count of 0 and no buffer, GetDIBits only fills in the header. The bitmap is
         // 2 wide, so a biWidth still at 0 shows that nothing was written.
         BITMAPINFOHEADER h = {sizeof h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         bool failed = GetDIBits(HDC(bad), bm, 0, 2, NULL, reinterpret_cast<BITMAPINFO *>(&h), DIB_RGB_COLORS) == 0;
         return DeleteObject(bm) && failed && h.biWidth == 0;
     }},
    {"GetDIBitsOfBadBitmap", kBadBitmaps,
     [](HDC, HDC src, void *bad) {
         BITMAPINFOHEADER h = {sizeof h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         return GetDIBits(src, HBITMAP(bad), 0, 2, NULL, reinterpret_cast<BITMAPINFO *>(&h), DIB_RGB_COLORS) == 0 &&
                h.biWidth == 0;
     }},
    {"CreateDIBitmap", {Bad::DeletedDc, Bad::BitmapForDc, Bad::WindowHandle, Bad::Garbage, Bad::Pointer},  // NULL is the screen
     [](HDC, HDC, void *bad) {
         // The header is valid and the flags are 0, so no pixel data is needed and the DC is the
         // only thing wrong.
         BITMAPINFOHEADER h = {sizeof h, 2, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
         return CreateDIBitmap(HDC(bad), &h, 0, NULL, NULL, DIB_RGB_COLORS) == NULL;
     }},
    {"SetDIBitsToDevice", kBadDcs,
     [](HDC, HDC, void *bad) {
         gditest::Info info = gditest::Header(8, 4, 1);
         // A row of 8 pixels at 1 bpp takes (8 + 31) / 32 * 4 = 4 bytes, so 4 rows need the 16
         // bytes below.
         const uint8_t rows[16] = {};
         return SetDIBitsToDevice(HDC(bad), 0, 0, 8, 4, 0, 0, 0, 4, rows, gditest::AsInfo(info), DIB_RGB_COLORS) == 0;
     }},
    {"StretchDIBits", kBadDcs,
     [](HDC, HDC, void *bad) {
         gditest::Info info = gditest::Header(8, 4, 1);
         const uint8_t rows[16] = {};
         return StretchDIBits(HDC(bad), 0, 0, 8, 4, 0, 0, 8, 4, rows, gditest::AsInfo(info), DIB_RGB_COLORS,
                              SRCCOPY) == 0;
     }},
    {"GetPixel", kBadDcs, [](HDC, HDC, void *bad) { return GetPixel(HDC(bad), 0, 0) == CLR_INVALID; }},
    {"SetPixel", kBadDcs, [](HDC, HDC, void *bad) { return SetPixel(HDC(bad), 0, 0, RGB(1, 1, 1)) == CLR_INVALID; }},
    {"ReleaseDC", kBadDcs, [](HDC, HDC, void *bad) { return ReleaseDC(NULL, HDC(bad)) == 0; }},
    {"DeleteObject", {Bad::Null, Bad::DeletedDc, Bad::DeletedBitmap, Bad::WindowHandle, Bad::Garbage, Bad::Pointer},
     [](HDC, HDC, void *bad) { return !DeleteObject(bad); }},
};

TEST_F(HandleMisuse, EveryCallFailsAsDocumentedAndChangesNothing)
{
    for (const Misuse &m : kMisuses)
        for (Bad kind : m.kinds) {
            SCOPED_TRACE(std::string(m.call) + " with " + BadName(kind));
            // The fixture's good DCs fill the other arguments, leaving one bad handle per call.
            // The state is compared after each pair, so a change is traced to the call that made
            // it.
            EXPECT_TRUE(m.failsAsDocumented(dc_, src_, Handle(kind)));
            ExpectNothingChanged();
        }
}

// A deleted handle stays dead when its slot holds a new object.
TEST(StaleHandle, DoesNotReachTheObjectThatReusedItsSlot)
{
    // The sizes differ, 3 against 5, so the width read back tells which bitmap a handle reached.
    HBITMAP old = CreateBitmap(3, 3, 1, 1, NULL);
    ASSERT_TRUE(DeleteObject(old));
    HBITMAP fresh = CreateBitmap(5, 5, 1, 32, NULL);
    BITMAP info{};
    EXPECT_EQ(GetObjectA(old, sizeof info, &info), 0);
    EXPECT_FALSE(DeleteObject(old));
    // This also shows that the DeleteObject on the old handle did not delete the new bitmap.
    EXPECT_EQ(GetObjectA(fresh, sizeof info, &info), int(sizeof info)) << "the new one is untouched";
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_TRUE(DeleteObject(fresh));

    HDC oldDc = CreateCompatibleDC(NULL);
    ASSERT_TRUE(DeleteDC(oldDc));
    HDC freshDc = CreateCompatibleDC(NULL);
    EXPECT_EQ(SetBkColor(oldDc, RGB(1, 1, 1)), CLR_INVALID);
    EXPECT_FALSE(DeleteDC(oldDc));
    // White is a new DC's default background, so RGB(1, 1, 1) here would mean that the stale
    // handle had reached the new DC.
    EXPECT_EQ(GetBkColor(freshDc), RGB(255, 255, 255));
    EXPECT_TRUE(DeleteDC(freshDc));
}

}  // namespace
