// pe_image_test.cpp - ZantBug.exe as Windows will see it: an i386 GUI image
// entered through our start-up, importing exactly the calls the program
// makes, and carrying the two card bitmaps and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "kernel32/resources.h"
#include "loader/pe_image.h"
#include "map_file.h"
#include "support/card_picture.h"
#include "support/image.h"
#include "support/process.h"

namespace {

using namespace w32::pe;

constexpr uint16_t kRtBitmap = 2;
constexpr uint16_t kRtManifest = 24;
constexpr uint16_t kSwissGerman = 0x0807;

class ZantBugExe : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_file = pe::ReadFile(ZANTBUG_PE_EXE);
        w32::Result<Image> read = ReadImage(s_file.data(), s_file.size());
        s_ok = bool(read);
        if (read)
            s_image = std::move(*read);
        else
            s_why = read.why();
    }
    void SetUp() override { ASSERT_TRUE(s_ok) << ZANTBUG_PE_EXE << ": " << s_why; }

    // A resource's bytes, from the file.
    static std::vector<uint8_t> Data(const Resource &r)
    {
        const uint8_t *p = FileBytes(s_image, s_file.data(), s_file.size(), r.dataRva, r.size);
        return p ? std::vector<uint8_t>(p, p + r.size) : std::vector<uint8_t>();
    }

    static std::vector<uint8_t> s_file;
    static Image s_image;
    static bool s_ok;
    static std::string s_why;
};
std::vector<uint8_t> ZantBugExe::s_file;
Image ZantBugExe::s_image;
bool ZantBugExe::s_ok;
std::string ZantBugExe::s_why;

// The image's bitmap resources, in directory order.
std::vector<Resource> Bitmaps(const Image &img)
{
    std::vector<Resource> out;
    for (const Resource &r : img.resources)
        if (!r.type.isString && r.type.ordinal == kRtBitmap)
            out.push_back(r);
    return out;
}

// Check a packed 1-bpp DIB against the six of clubs: the header and colour
// table first, then every pixel (bottom row first, leftmost pixel in the top
// bit, a 0 bit is colour 0, black) and the zero padding after pixel 71.
// Returns what is wrong, or an empty string.
std::string DibProblem(const std::vector<uint8_t> &dib)
{
    struct Field {
        const char *name;
        size_t offset, size;
        uint32_t value;
    };
    static const Field kHeader[] = {
        {"biSize", 0, 4, 40},
        {"biWidth", 4, 4, 71},
        {"biHeight", 8, 4, 96},
        {"biPlanes", 12, 2, 1},
        {"biBitCount", 14, 2, 1},
        {"biCompression", 16, 4, 0},
        {"biSizeImage", 20, 4, 1152},
        {"biXPelsPerMeter", 24, 4, 2835},
        {"biYPelsPerMeter", 28, 4, 2835},
        {"biClrUsed", 32, 4, 2},
        {"biClrImportant", 36, 4, 2},
        {"colour 0, blue green red", 40, 3, 0x000000},
        {"colour 1, blue green red", 44, 3, 0xFFFFFF},
    };
    if (dib.size() != 1200)
        return "size " + std::to_string(dib.size()) + ", not 1200";
    for (const Field &f : kHeader) {
        uint32_t v = w32::ReadDword(&dib[f.offset]) & (f.size == 4 ? 0xFFFFFFFFu : (1u << 8 * f.size) - 1);
        if (v != f.value)
            return std::string(f.name) + " is " + std::to_string(v) + ", not " + std::to_string(f.value);
    }

    const testsupport::MonoPicture &card = testsupport::CardPicture();
    const size_t stride = 12, bits = 48;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 96; y++) {
        const uint8_t *row = &dib[bits + size_t(95 - y) * stride];
        for (int x = 0; x < 96; x++) {
            bool set = (row[x / 8] >> (7 - x % 8)) & 1;
            bool ok = x < 71 ? set != card.Black(x, y) : !set;
            if (!ok && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")" +
                        (x < 71 ? "" : " in the row padding");
        }
    }
    if (wrong != 0)
        return std::to_string(wrong) + " wrong pixels, the first at " + first + " (top row 0)";
    return "";
}

TEST_F(ZantBugExe, IsA32BitWindowsGuiImage)
{
    EXPECT_EQ(s_image.machine, kMachineI386);
    EXPECT_EQ(s_image.magic, 0x10B) << "PE32";
    EXPECT_EQ(s_image.characteristics & (kFileExecutable | kFile32BitMachine | kFileDll),
              kFileExecutable | kFile32BitMachine);
    EXPECT_EQ(s_image.subsystem, kSubsystemWindowsGui);
}

// Version 4.0 in both fields: Windows 95 and NT 4 refuse an image marked for
// a later system, and later ones run it as an older program.
TEST_F(ZantBugExe, IsMarkedForEvery32BitWindowsFrom95AndNT4)
{
    EXPECT_EQ(std::vector<uint16_t>(s_image.subsystemVersion, s_image.subsystemVersion + 2),
              (std::vector<uint16_t>{4, 0}));
    EXPECT_EQ(std::vector<uint16_t>(s_image.osVersion, s_image.osVersion + 2), (std::vector<uint16_t>{4, 0}));
}

TEST_F(ZantBugExe, CodeRunsOnA486WithoutFloatingPoint)
{
    pe::CheckCodeRunsOnA486(LLVM_OBJDUMP, ZANTBUG_PE_EXE);
}

// The linker's map tells where our start-up landed; the image must be
// entered there, not at WinMain or a C runtime's start-up.
TEST_F(ZantBugExe, IsEnteredThroughOurStartup)
{
    std::vector<uint8_t> map = pe::ReadFile(ZANTBUG_PE_MAP);
    uint64_t address = 0;
    std::string object;
    ASSERT_TRUE(pe::FindMapSymbol(std::string(map.begin(), map.end()), "_WinMainCRTStartup", &address,
                                  &object))
        << ZANTBUG_PE_MAP << " lists no _WinMainCRTStartup";
    EXPECT_EQ(object, "startup_pe.cpp.obj");
    EXPECT_EQ(s_image.entryRva, address - s_image.imageBase);
}

// Exactly the calls of the program and its start-up, the "A" forms, by
// their plain names (BeginPaint, not BeginPaint@8), from three DLLs.
TEST_F(ZantBugExe, ImportsExactlyTheCallsItMakes)
{
    const std::map<std::string, std::vector<std::string>> expected = {
        {"KERNEL32.dll", {"ExitProcess", "GetCommandLineA", "GetModuleHandleA", "GetStartupInfoA"}},
        {"USER32.dll",
         {"BeginPaint", "CreateWindowExA", "DefWindowProcA", "DispatchMessageA", "EndPaint", "GetMessageA",
          "LoadBitmapA", "LoadCursorA", "LoadIconA", "PostQuitMessage", "RegisterClassA", "ShowWindow",
          "TranslateMessage", "UpdateWindow"}},
        {"GDI32.dll",
         {"BitBlt", "CreateCompatibleDC", "DeleteDC", "DeleteObject", "GetObjectA", "SelectObject",
          "SetBkColor", "SetTextColor"}},
    };
    std::map<std::string, std::vector<std::string>> actual;
    for (const ImportedDll &imp : s_image.imports) {
        EXPECT_EQ(actual.count(imp.dll), 0u) << imp.dll << " listed twice";
        std::vector<std::string> names;
        for (const ImportedFunction &fn : imp.functions) {
            EXPECT_FALSE(fn.byOrdinal) << imp.dll << " imported by ordinal";
            names.push_back(fn.name);
        }
        std::sort(names.begin(), names.end());
        actual[imp.dll] = names;
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(ZantBugExe, CarriesTheTwoCardsAndNothingElse)
{
    for (const Resource &r : s_image.resources)
        EXPECT_FALSE(!r.type.isString && r.type.ordinal == kRtManifest) << "an embedded manifest";
    ASSERT_EQ(s_image.resources.size(), 2u);
    const uint16_t names[] = {101, 102};
    for (size_t i = 0; i < 2; i++) {
        const Resource &r = s_image.resources[i];
        SCOPED_TRACE("resource " + std::to_string(names[i]));
        EXPECT_FALSE(r.type.isString);
        EXPECT_EQ(r.type.ordinal, kRtBitmap);
        EXPECT_FALSE(r.name.isString) << "name \"" << r.name.name << "\": an unexpanded identifier";
        EXPECT_EQ(r.name.ordinal, names[i]);
        EXPECT_EQ(r.language, kSwissGerman);
        EXPECT_EQ(r.size, 1200u);
    }
}

// The cards must reach the image unchanged: equal to what the Linux build's
// .res holds, and each the six of clubs, pixel for pixel.
TEST_F(ZantBugExe, CardsAreTheLinuxBuildsAndShowTheSixOfClubs)
{
    std::vector<uint8_t> resFile = pe::ReadFile(ZANTBUG_RES);
    w32::Result<std::vector<w32::k32::ResourceEntry>> parsed = w32::k32::ParseResources(resFile.data(), resFile.size());
    ASSERT_TRUE(parsed) << ZANTBUG_RES << ": " << parsed.why();
    const std::vector<w32::k32::ResourceEntry> &res = *parsed;
    std::vector<Resource> cards = Bitmaps(s_image);
    ASSERT_EQ(res.size(), cards.size());
    for (size_t i = 0; i < res.size(); i++) {
        const Resource &exe = cards[i];
        SCOPED_TRACE("resource " + std::to_string(exe.name.ordinal));
        EXPECT_TRUE(!res[i].type.isString && !res[i].name.isString);
        EXPECT_EQ(res[i].type.ordinal, exe.type.ordinal);
        EXPECT_EQ(res[i].name.ordinal, exe.name.ordinal);
        EXPECT_EQ(res[i].language, exe.language);
        EXPECT_TRUE(std::vector<uint8_t>(res[i].data, res[i].data + res[i].size) == Data(exe))
            << "bytes differ from " << ZANTBUG_RES;
        EXPECT_EQ(DibProblem(Data(exe)), "");
    }
}

// The one byte that tells the cards apart: the reserved byte of the white
// colour-table entry.
TEST_F(ZantBugExe, CardsDifferOnlyInTheReservedByteOfWhite)
{
    std::vector<Resource> cards = Bitmaps(s_image);
    ASSERT_EQ(cards.size(), 2u);
    const std::vector<uint8_t> a = Data(cards[0]), b = Data(cards[1]);
    ASSERT_EQ(a.size(), b.size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i])
            differ.push_back(i);
    ASSERT_EQ(differ, std::vector<size_t>{47});
    EXPECT_EQ(a[47], 0x00);
    EXPECT_EQ(b[47], 0xFF);
}

// Things a C runtime would have brought: initialiser tables (.CRT$XCU and
// friends, which nothing here would run), thread-local storage.
TEST_F(ZantBugExe, HoldsNothingOfACRuntime)
{
    for (const Section &s : s_image.sections) {
        EXPECT_NE(s.name.rfind(".CRT", 0), 0u) << "section " << s.name;
        EXPECT_NE(s.name, ".tls");
    }
    EXPECT_EQ(s_image.directories[kTlsDir].rva, 0u) << "a TLS directory";
    EXPECT_FALSE(s_image.hasTls);
}

TEST_F(ZantBugExe, StaysUnder8KiB)
{
    EXPECT_LT(s_file.size(), 8192u);
}

}  // namespace
