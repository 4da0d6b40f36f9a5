// dib_test.cpp - the packed-DIB decoder behind LoadBitmapA: which DIBs
// become monochrome bitmaps, what every bit depth decodes to, and that a
// damaged DIB gives no bitmap.
#include <gtest/gtest.h>

#include <climits>

#include "gdi32/gdi_internal.h"
#include "gdi_test_support.h"
#include "user32/dib.h"

namespace {

using namespace gditest;
using testsupport::Image;
using testsupport::ImagesEqual;
using w32::user::BitmapFromPackedDib;

int BitsPixel(HBITMAP bm)
{
    // Gives 0 when GetObjectA fails, which matches neither of the depths the tests expect, 1 and
    // 32.
    BITMAP info{};
    return GetObjectA(bm, sizeof info, &info) ? info.bmBitsPixel : 0;
}

// ---- monochrome or colour ---------------------------------------------------

// 9 x 3 at 1 bpp, bottom-up: rows of 4 bytes, 23 padding bits each.
const std::vector<uint8_t> kMonoPixels = {
    0xA5, 0x80, 0x00, 0x00,  // bottom row
    0x0F, 0x00, 0xFF, 0xFF,  // middle row, padding bits set
    0xF0, 0x80, 0x00, 0x00,  // top row
};

struct TableCase {
    const char *name;
    // Each entry has its colour in the low 24 bits as 0xRRGGBB and the reserved byte on top. There
    // may be fewer than two entries.
    std::vector<uint32_t> table;  // as stored
    // 0 stands for the full table of the bit depth, two entries at 1 bpp.
    uint32_t clrUsed;
    bool mono;
    // Differs from mono just where an entry has a non-zero reserved byte: 0xFFFFFFFF is white by
    // its three colours but not when all four bytes count.
    bool monoWhenCounted;  // with W32_RGBRESERVED=counts
};

const TableCase kTables[] = {
    {"BlackWhite", {Quad(0, 0, 0), Quad(255, 255, 255)}, 2, true, true},
    {"BlackWhiteClrUsed0", {Quad(0, 0, 0), Quad(255, 255, 255)}, 0, true, true},
    // The card of resource 102: the reserved byte is no part of the colour,
    // unless a platform counts it.
    {"WhiteReservedFF", {Quad(0, 0, 0), Quad(255, 255, 255, 0xFF)}, 2, true, false},
    {"BlackReservedFF", {Quad(0, 0, 0, 0xFF), Quad(255, 255, 255)}, 2, true, false},
    {"BothReserved01", {Quad(0, 0, 0, 0x01), Quad(255, 255, 255, 0x01)}, 2, true, false},
    // White first: a 0 bit is white.
    {"WhiteBlack", {Quad(255, 255, 255), Quad(0, 0, 0)}, 2, true, true},
    {"WhiteBlackReservedFF", {Quad(255, 255, 255, 0xFF), Quad(0, 0, 0, 0xFF)}, 0, true, false},
    // Not black and white: colour, with the table's colours.
    {"NearBlackBlue", {Quad(0, 0, 1), Quad(255, 255, 255)}, 2, false, false},
    {"NearBlackRed", {Quad(1, 0, 0), Quad(255, 255, 255)}, 2, false, false},
    {"NearWhite", {Quad(0, 0, 0), Quad(255, 254, 255)}, 2, false, false},
    {"BlackBlack", {Quad(0, 0, 0), Quad(0, 0, 0)}, 2, false, false},
    {"WhiteWhite", {Quad(255, 255, 255), Quad(255, 255, 255)}, 2, false, false},
    {"RedGreen", {Quad(255, 0, 0), Quad(0, 255, 0)}, 2, false, false},
    {"GreyOnly", {Quad(128, 128, 128), Quad(255, 255, 255)}, 0, false, false},
    // One colour: bits of 1 have none and come out black.
    {"ClrUsed1Black", {Quad(0, 0, 0)}, 1, false, false},
    {"ClrUsed1White", {Quad(255, 255, 255)}, 1, false, false},
};

// googletest finds this overload by argument type and prints the case's name in failures instead
// of a dump of the struct's bytes.
void PrintTo(const TableCase &c, std::ostream *os) { *os << c.name; }

class MonoOrColour : public ::testing::TestWithParam<TableCase> {};

TEST_P(MonoOrColour, DecidedByRedGreenBlueOfTwoEntriesOrAllFourBytesWhenCounted)
{
    const TableCase &c = GetParam();
    DibHeader h;
    h.width = 9;
    h.height = 3;
    h.clrUsed = c.clrUsed;
    std::vector<uint8_t> dib = PackDib(h, c.table, kMonoPixels);
    std::string why;
    HBITMAP bm = testsupport::ValueOr<HBITMAP>(BitmapFromPackedDib(dib.data(), dib.size()), nullptr, &why);
    ASSERT_NE(bm, nullptr) << why;
    // A table that is not exactly black and white in either order gives a 32 bpp bitmap, even
    // though the DIB has 1 bpp.
    EXPECT_EQ(BitsPixel(bm), c.mono ? 1 : 32);
    // A platform that lets the reserved byte decide.
    w32::Result<w32::user::DecodedDib> counted =
        w32::user::DecodePackedDib(dib.data(), dib.size(), w32::user::RgbReserved::Counts);
    ASSERT_TRUE(counted) << counted.why();
    // The same bytes are decoded again with the reserved byte counting. Only the depth is checked
    // here; the picture below comes from the default decoding.
    EXPECT_EQ(counted->bpp, c.monoWhenCounted ? 1 : 32);

    // Either way each pixel shows its table colour (black for a missing one).
    Image expected(9, 3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 9; x++) {
            // The stored bit is the table index. With ClrUsed1White a 0 bit shows white, while a 1
            // bit lies past the one-entry table and is expected black. The mask keeps the reserved
            // byte out of the comparison.
            size_t i = size_t(DibBit(kMonoPixels, 9, 3, x, y));
            expected.At(x, y) = i < c.table.size() ? c.table[i] & 0xFFFFFF : 0;
        }
    EXPECT_TRUE(ImagesEqual(std::string("dib_table_") + c.name, expected, BitmapPixels(bm, 9, 3)));
    DeleteObject(bm);
}

// The generator turns each case's name into part of the test name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tables, MonoOrColour, ::testing::ValuesIn(kTables),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- every bit depth --------------------------------------------------------

// A 5 x 3 picture (odd width, so every depth pads its rows) in colours that
// survive 5- and 6-bit channels exactly.
const uint32_t kPicture[3][5] = {
    {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000},
    {0x848484, 0x000084, 0x840000, 0xFF8400, 0x008484},
    {0x000000, 0xFFFFFF, 0x848400, 0x0000FF, 0xFF00FF},
};

// An n-bit channel value scaled to 0..255, rounded: 0x84 is 16 of 31.
uint32_t Expand5(uint32_t c5) { return (c5 * 255 + 15) / 31; }
// Adding half the divisor rounds to nearest. A channel of 0x84 stored in six bits is 33, which
// comes back as (33 * 255 + 31) / 63 = 134, or 0x86.
uint32_t Expand6(uint32_t c6) { return (c6 * 255 + 31) / 63; }

struct DepthCase {
    const char *name;
    int bpp;
    uint32_t compression;
    bool topDown;
    // The colours at 4 and 8 bpp, the red, green and blue masks with BI_BITFIELDS, and otherwise
    // empty. PackDib gets it in the same place in each case.
    std::vector<uint32_t> table;
    // Stores pixel (r, g, b) at x of a row.
    void (*put)(std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &table);
    // What a stored colour reads back as; none: itself.
    uint32_t (*readsBack)(uint32_t rgb) = nullptr;
};

// Stores the pixel as an index into the table, with the leftmost pixel in the highest bits of a
// byte. At 4 bpp, x = 0 is shifted by 4 and x = 1 by 0; at 8 bpp the shift is 0 throughout.
void PutIndex(std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &table, int bpp)
{
    unsigned index = 0;
    // The search has no end check, so rgb must be in the table. PictureTable guarantees that for
    // the colours of kPicture. The reserved byte is masked off, as it may be set.
    while ((table[index] & 0xFFFFFF) != rgb)
        index++;
    int perByte = 8 / bpp;
    // The index is ORed in, which lets two pixels share a byte but requires the row to start out
    // as zeros.
    row[size_t(x / perByte)] |= uint8_t(index << (8 - bpp * (x % perByte + 1)));
}

// Lists the distinct colours of kPicture in order of first appearance. Three of the 15 pixels
// repeat earlier colours, which leaves 12 entries, few enough for the 16 that 4 bpp can address.
// The same reserved byte goes into each entry.
std::vector<uint32_t> PictureTable(uint8_t reserved)
{
    std::vector<uint32_t> t;
    for (const auto &row : kPicture)
        for (uint32_t c : row) {
            uint32_t q = c | uint32_t(reserved) << 24;
            bool have = false;
            // Compared without the top byte, because the entries already carry the reserved value
            // and c does not.
            for (uint32_t e : t)
                have = have || (e & 0xFFFFFF) == c;
            if (!have)
                t.push_back(q);
        }
    return t;
}

uint32_t To555(uint32_t rgb)
{
    // Keeps the upper five bits of each channel: 0xFF becomes 31 and 0x84 becomes 16, which
    // Expand5 turns back into 255 and 132. That is why 5-bit channels lose nothing of this
    // picture.
    return ((rgb >> 16 & 0xFF) >> 3) << 10 | ((rgb >> 8 & 0xFF) >> 3) << 5 | ((rgb & 0xFF) >> 3);
}
uint32_t To565(uint32_t rgb)
{
    // Green keeps six bits, so 0x84 becomes 33 here instead of 16; red and blue are as in To555.
    return ((rgb >> 16 & 0xFF) >> 3) << 11 | ((rgb >> 8 & 0xFF) >> 2) << 5 | ((rgb & 0xFF) >> 3);
}

// The reserved bytes 0xFF and 0x7F in two of the tables must have no effect on the decoded
// colours. The lambdas capture nothing, so that they convert to the plain function pointers of
// DepthCase.
const DepthCase kDepths[] = {
    {"Indexed4", 4, BI_RGB, false, PictureTable(0),
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &t) { PutIndex(row, x, rgb, t, 4); }},
    {"Indexed4TopDown", 4, BI_RGB, true, PictureTable(0xFF),
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &t) { PutIndex(row, x, rgb, t, 4); }},
    {"Indexed8", 8, BI_RGB, false, PictureTable(0x7F),
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &t) { PutIndex(row, x, rgb, t, 8); }},
    {"Rgb555", 16, BI_RGB, false, {},
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &) {
         // Setting the bit makes the test fail if a decoder lets it leak into red.
         uint32_t v = To555(rgb) | 0x8000;  // the top bit is unused
         // Low byte first, as DIB pixels are little-endian.
         row[size_t(2 * x)] = uint8_t(v);
         row[size_t(2 * x + 1)] = uint8_t(v >> 8);
     }},
    {"Rgb565Bitfields", 16, BI_BITFIELDS, false, {0xF800, 0x07E0, 0x001F},
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &) {
         uint32_t v = To565(rgb);
         row[size_t(2 * x)] = uint8_t(v);
         row[size_t(2 * x + 1)] = uint8_t(v >> 8);
     },
     [](uint32_t rgb) {  // green has 6 bits, and 0x84 is not among its values
         // Applies the same loss and scaling to the expected colour: 0x848484 reads back as
         // 0x848684, with only green changed.
         return Expand5((rgb >> 16 & 0xFF) >> 3) << 16 | Expand6((rgb >> 8 & 0xFF) >> 2) << 8 | Expand5((rgb & 0xFF) >> 3);
     }},
    {"Rgb24", 24, BI_RGB, false, {},
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &) {
         // The channels are stored blue, green, red, so the lowest byte of 0xRRGGBB comes first.
         row[size_t(3 * x)] = uint8_t(rgb);
         row[size_t(3 * x + 1)] = uint8_t(rgb >> 8);
         row[size_t(3 * x + 2)] = uint8_t(rgb >> 16);
     }},
    {"Rgb24TopDown", 24, BI_RGB, true, {},
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &) {
         row[size_t(3 * x)] = uint8_t(rgb);
         row[size_t(3 * x + 1)] = uint8_t(rgb >> 8);
         row[size_t(3 * x + 2)] = uint8_t(rgb >> 16);
     }},
    {"Rgb32", 32, BI_RGB, false, {},
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &) {
         // A non-zero fourth byte shows whether it gets into the colour that is read back.
         uint32_t v = rgb | 0xAB000000;  // the fourth byte is not a colour
         for (int i = 0; i < 4; i++)
             row[size_t(4 * x + i)] = uint8_t(v >> (8 * i));
     }},
    {"Bgr32Bitfields", 32, BI_BITFIELDS, false, {0x000000FF, 0x0000FF00, 0x00FF0000},
     [](std::vector<uint8_t> &row, int x, uint32_t rgb, const std::vector<uint32_t> &) {
         // red in the lowest byte
         uint32_t v = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
         // The masks in the table put red lowest, the reverse of the BI_RGB order, so a decoder
         // that ignores them swaps red and blue.
         for (int i = 0; i < 4; i++)
             row[size_t(4 * x + i)] = uint8_t(v >> (8 * i));
     }},
};

void PrintTo(const DepthCase &c, std::ostream *os) { *os << c.name; }

class DibDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DibDepth, DecodesToTheColoursStored)
{
    const DepthCase &c = GetParam();
    // Five pixels take 4, 8, 12, 16 and 20 bytes a row at 4, 8, 16, 24 and 32 bpp, each rounded up
    // to a multiple of 4.
    const int w = 5, h = 3, stride = DibStride(w, c.bpp);
    std::vector<uint8_t> pixels;
    for (int stored = 0; stored < h; stored++) {
        // Rows are appended in stored order. A bottom-up DIB starts with the picture's last row,
        // so stored row 0 takes y = 2; a top-down one starts with y = 0.
        int y = c.topDown ? stored : h - 1 - stored;
        std::vector<uint8_t> row(size_t(stride), 0);
        for (int x = 0; x < w; x++)
            c.put(row, x, kPicture[y][x], c.table);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    DibHeader hdr;
    hdr.width = w;
    // A negative height marks the rows as top-down, and the bitmap must still come out 3 rows
    // high.
    hdr.height = c.topDown ? -h : h;
    hdr.bitCount = uint16_t(c.bpp);
    hdr.compression = c.compression;
    // Above 8 bpp the table is empty or holds masks, which are not colours and must not be counted
    // in clrUsed.
    hdr.clrUsed = c.bpp <= 8 ? uint32_t(c.table.size()) : 0;
    std::vector<uint8_t> dib = PackDib(hdr, c.table, pixels);
    std::string why;
    HBITMAP bm = testsupport::ValueOr<HBITMAP>(BitmapFromPackedDib(dib.data(), dib.size()), nullptr, &why);
    ASSERT_NE(bm, nullptr) << why;
    // Each of these depths becomes 32 bpp; only a black and white 1 bpp DIB stays monochrome.
    EXPECT_EQ(BitsPixel(bm), 32);

    Image expected(w, h);
    // The expected picture is the same for both row orders, so a decoder that ignores the sign of
    // the height shows it upside down.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            expected.At(x, y) = c.readsBack ? c.readsBack(kPicture[y][x]) : kPicture[y][x];
    EXPECT_TRUE(ImagesEqual(std::string("dib_depth_") + c.name, expected, BitmapPixels(bm, w, h)));
    DeleteObject(bm);
}

INSTANTIATE_TEST_SUITE_P(Depths, DibDepth, ::testing::ValuesIn(kDepths),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DibChannels, FiveBitsScaleToTheFullRange)
{
    for (uint32_t c5 : {0u, 1u, 8u, 16u, 30u, 31u}) {
        SCOPED_TRACE(c5);
        DibHeader h;
        h.width = 1;
        h.height = 1;
        h.bitCount = 16;
        // The same value goes into all three channels, so the result must be a grey, and a channel
        // scaled differently from the others stands out.
        uint32_t v = c5 << 10 | c5 << 5 | c5;
        // One pixel is two bytes; the two zeros pad the row to four.
        std::vector<uint8_t> dib = PackDib(h, {}, {uint8_t(v), uint8_t(v >> 8), 0, 0});
        std::string why;
        HBITMAP bm = testsupport::ValueOr<HBITMAP>(BitmapFromPackedDib(dib.data(), dib.size()), nullptr, &why);
        ASSERT_NE(bm, nullptr) << why;
        // 31 must reach 255, where a plain shift left by 3 would stop at 248; 16 gives 132.
        uint32_t e = Expand5(c5);
        EXPECT_EQ(BitmapPixels(bm, 1, 1).At(0, 0), e << 16 | e << 8 | e);
        DeleteObject(bm);
    }
}

// ---- sound but unusual ------------------------------------------------------

TEST(DibLayout, ExtraBytesAndALargerSizeImageAreFine)
{
    DibHeader h;
    h.width = 9;
    h.height = 3;
    h.sizeImage = 100;  // more than the 12 bytes the rows need
    std::vector<uint8_t> pixels = kMonoPixels;
    // The three rows keep their 12 bytes and 88 bytes of filler follow, so the data really is as
    // long as sizeImage says.
    pixels.resize(100, 0xEE);
    std::vector<uint8_t> dib = PackDib(h, {Quad(0, 0, 0), Quad(255, 255, 255)}, pixels);
    std::string why;
    HBITMAP bm = testsupport::ValueOr<HBITMAP>(BitmapFromPackedDib(dib.data(), dib.size()), nullptr, &why);
    ASSERT_NE(bm, nullptr) << why;
    EXPECT_EQ(BitsPixel(bm), 1);
    DeleteObject(bm);
}

// ---- damaged ----------------------------------------------------------------

// A sound 8 x 2 DIB at 8 bpp with 4 colours; each case damages one thing.
DibHeader SoundHeader()
{
    // This makes 40 bytes of header, 16 of colour table and 16 of pixels, 72 in all. The sizes in
    // the damage cases are measured against these numbers.
    DibHeader d;
    d.width = 8;
    d.height = 2;
    d.bitCount = 8;
    d.clrUsed = 4;
    return d;
}

std::vector<uint8_t> WithHeader(void (*change)(DibHeader &))
{
    // Only the header is changed; the 16 table bytes and 16 pixel bytes stay the same. A header
    // that claims more, such as 200 colours or 800 bytes of table, thus finds only 32 bytes after
    // it.
    DibHeader h = SoundHeader();
    change(h);
    return PackDib(h, {Quad(0, 0, 0), Quad(255, 0, 0), Quad(0, 255, 0), Quad(0, 0, 255)}, std::vector<uint8_t>(16, 1));
}

// An empty change gives the undamaged DIB, which Truncated cuts short and the last test decodes.
std::vector<uint8_t> SoundDib() { return WithHeader([](DibHeader &) {}); }

struct Damage {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reasonMentions;  // a word the reason must contain
};

std::vector<uint8_t> Truncated(size_t keep)
{
    std::vector<uint8_t> d = SoundDib();
    // keep counts from the start of the header and must not exceed 72, or resize would add zeros
    // instead of cutting. 40 + 15 lacks the last byte of the table; 40 + 16 has the whole table
    // and no pixels.
    d.resize(keep);
    return d;
}

// Builds a 2 x 1 DIB whose table is the three masks. The 8 pixel bytes cover its row at 16 bpp,
// which needs 4, and at 32 bpp. The default keep cuts nothing; 40 + 8 leaves two masks and drops
// the third along with the pixels.
std::vector<uint8_t> Bitfields(std::vector<uint32_t> masks, int bpp = 16, size_t keep = SIZE_MAX)
{
    DibHeader h;
    h.width = 2;
    h.height = 1;
    h.bitCount = uint16_t(bpp);
    h.compression = BI_BITFIELDS;
    std::vector<uint8_t> d = PackDib(h, masks, std::vector<uint8_t>(8, 0));
    if (keep < d.size())
        d.resize(keep);
    return d;
}

std::vector<Damage> Damages()
{
    // Several cases sit just past a limit or where arithmetic wraps. INT_MIN has no positive
    // counterpart in an int. 0xFFFFFFFF colours of 4 bytes overflow 32 bits. 257 colours are one
    // more than 8 bpp can index, while 200 are allowed but not present. A clrUsed of 0 asks for
    // 256 entries, 1024 bytes. A sizeImage of 15 is one less than the two rows need. The
    // overlapping masks 0xFC00 and 0x07E0 share bit 0x0400.
    std::vector<Damage> d = {
        {"Empty", {}, "bytes"},
        {"HeaderCut", Truncated(39), "bytes"},
        {"ColourTableCut", Truncated(40 + 15), "colour table"},
        {"PixelsCutByOneByte", Truncated(SoundDib().size() - 1), "rows"},
        {"NoPixels", Truncated(40 + 16), "rows"},
        {"CoreHeader", WithHeader([](DibHeader &h) { h.size = 12; }), "biSize"},
        {"V5Header", WithHeader([](DibHeader &h) { h.size = 124; }), "biSize"},
        {"WidthZero", WithHeader([](DibHeader &h) { h.width = 0; }), "biWidth"},
        {"WidthNegative", WithHeader([](DibHeader &h) { h.width = -8; }), "biWidth"},
        {"WidthHuge", WithHeader([](DibHeader &h) { h.width = 0x7FFFFFFF; }), "biWidth"},
        {"HeightZero", WithHeader([](DibHeader &h) { h.height = 0; }), "biHeight"},
        {"HeightHuge", WithHeader([](DibHeader &h) { h.height = 1000000; }), "biHeight"},
        {"HeightMostNegative", WithHeader([](DibHeader &h) { h.height = INT_MIN; }), "biHeight"},
        {"TooManyPixels", WithHeader([](DibHeader &h) { h.width = h.height = 16000; }), "pixels"},
        {"Planes0", WithHeader([](DibHeader &h) { h.planes = 0; }), "biPlanes"},
        {"Planes3", WithHeader([](DibHeader &h) { h.planes = 3; }), "biPlanes"},
        {"BitCount0", WithHeader([](DibHeader &h) { h.bitCount = 0; }), "biBitCount"},
        {"BitCount2", WithHeader([](DibHeader &h) { h.bitCount = 2; }), "biBitCount"},
        {"BitCount64", WithHeader([](DibHeader &h) { h.bitCount = 64; }), "biBitCount"},
        {"Rle8", WithHeader([](DibHeader &h) { h.compression = BI_RLE8; }), "biCompression"},
        {"Rle4", WithHeader([](DibHeader &h) { h.compression = BI_RLE4; }), "biCompression"},
        {"Jpeg", WithHeader([](DibHeader &h) { h.compression = BI_JPEG; }), "biCompression"},
        {"Png", WithHeader([](DibHeader &h) { h.compression = BI_PNG; }), "biCompression"},
        {"UnknownCompression", WithHeader([](DibHeader &h) { h.compression = 99; }), "biCompression"},
        {"BitfieldsAt8Bpp", WithHeader([](DibHeader &h) { h.compression = BI_BITFIELDS; }), "biCompression"},
        {"MoreColoursThanBits", WithHeader([](DibHeader &h) { h.clrUsed = 257; }), "biClrUsed"},
        {"MoreColoursThanData", WithHeader([](DibHeader &h) { h.clrUsed = 200; }), "colour table"},
        {"ColoursOverflow24", WithHeader([](DibHeader &h) { h.bitCount = 24, h.clrUsed = 0xFFFFFFFF; }), "colour table"},
        {"SizeImageTooSmall", WithHeader([](DibHeader &h) { h.sizeImage = 15; }), "biSizeImage"},
        {"DefaultTableNotThere", WithHeader([](DibHeader &h) { h.clrUsed = 0; }), "colour table"},
        {"MasksZero", Bitfields({0, 0x03E0, 0x001F}), "masks"},
        {"MasksOverlap", Bitfields({0xFC00, 0x07E0, 0x001F}), "masks"},
        {"MasksNotContiguous", Bitfields({0xF000 | 0x0100, 0x03E0, 0x001F}), "masks"},
        {"MasksPast16Bits", Bitfields({0x1F0000, 0x03E0, 0x001F}), "masks"},
        {"MasksCut", Bitfields({0x7C00, 0x03E0, 0x001F}, 16, 40 + 8), "masks"},
    };
    // 1 bpp with clrUsed 3 and a 3-entry table present.
    DibHeader h;
    h.width = 8;
    h.height = 1;
    h.clrUsed = 3;
    // The table and the pixel row are complete, so the count alone is wrong: one bit can select
    // only two colours.
    d.push_back({"ThreeColoursAt1Bpp", PackDib(h, {0, 0xFFFFFF, 0xFF}, {0, 0, 0, 0}), "biClrUsed"});
    return d;
}

void PrintTo(const Damage &c, std::ostream *os) { *os << c.name; }

class DamagedDib : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDib, GivesNoBitmapAndSaysWhy)
{
    const Damage &c = GetParam();
    // Taken before decoding, so that a bitmap created and then abandoned on the error path is
    // noticed at the end.
    size_t live = w32::gdi::LiveObjectCount();
    std::string why;
    // A copy of exactly its size, so reading past the end is caught by tools.
    std::vector<uint8_t> bytes = c.bytes;
    // The Empty case passes a null pointer with size 0, which must give a reason like the others.
    EXPECT_EQ(testsupport::ValueOr<HBITMAP>(BitmapFromPackedDib(bytes.empty() ? nullptr : bytes.data(), bytes.size()),
                                        nullptr, &why),
              nullptr);
    // The search is case-sensitive and looks for the field or part at fault, so a DIB refused for
    // a different reason than intended fails here.
    EXPECT_NE(why.find(c.reasonMentions), std::string::npos) << "reason: " << why;
    EXPECT_EQ(w32::gdi::LiveObjectCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedDib, ::testing::ValuesIn(Damages()),
                         [](const auto &info) { return std::string(info.param.name); });

// Shows that the damage cases fail because of their damage and not because of the DIB they start
// from. The instantiated cases run as Damages/DamagedDib, so this plain test can share the name
// DamagedDib.
TEST(DamagedDib, TheSoundOneTheCasesStartFromDecodes)
{
    std::vector<uint8_t> dib = SoundDib();
    std::string why;
    HBITMAP bm = testsupport::ValueOr<HBITMAP>(BitmapFromPackedDib(dib.data(), dib.size()), nullptr, &why);
    ASSERT_NE(bm, nullptr) << why;
    // Every pixel byte is 1 and entry 1 is red, so any position would do.
    EXPECT_EQ(BitmapPixels(bm, 8, 2).At(3, 1), 0xFF0000u);
    DeleteObject(bm);
    // The same builder with valid 5-bit masks has to decode, or the mask cases would prove
    // nothing.
    std::vector<uint8_t> masks = Bitfields({0x7C00, 0x03E0, 0x001F});
    bm = testsupport::ValueOr<HBITMAP>(BitmapFromPackedDib(masks.data(), masks.size()), nullptr, &why);
    EXPECT_NE(bm, nullptr) << why;
    DeleteObject(bm);
}

}  // namespace
