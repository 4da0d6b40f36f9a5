// zantbugtest_exe_test.cpp - ZantBugTest.exe as Windows will see it: an i386
// console image for every Windows from 95 and NT 4 on, entered at its own
// entry point, importing from the three system DLLs only what those
// Windows have, within 24 KiB, and carrying ZantBug's two cards byte for
// byte and the card with reserved bytes set elsewhere; and the same bytes
// when built again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loader/pe_image.h"
#include "map_file.h"
#include "support/process.h"

namespace {

using namespace w32::pe;

constexpr uint16_t kRtBitmap = 2;
constexpr uint16_t kSwissGerman = 0x0807;

struct Loaded {
    std::vector<uint8_t> file;
    Image image;
    std::string why;  // empty if it was read
};

const Loaded &Exe(const char *path)
{
    static std::map<std::string, Loaded> s_loaded;
    auto it = s_loaded.find(path);
    if (it != s_loaded.end())
        return it->second;
    Loaded &l = s_loaded[path];
    l.file = pe::ReadFile(path);
    w32::Result<Image> read = ReadImage(l.file.data(), l.file.size());
    if (read)
        l.image = std::move(*read);
    else
        l.why = std::string(path) + ": " + read.why();
    return l;
}

// The bitmap resources of an image, by number.
std::map<uint16_t, std::vector<uint8_t>> Bitmaps(const Loaded &l)
{
    std::map<uint16_t, std::vector<uint8_t>> out;
    for (const Resource &r : l.image.resources) {
        EXPECT_TRUE(!r.type.isString && r.type.ordinal == kRtBitmap) << "a resource other than a bitmap";
        EXPECT_FALSE(r.name.isString) << "bitmap \"" << r.name.name << "\": an unexpanded identifier";
        EXPECT_EQ(r.language, kSwissGerman) << "bitmap " << r.name.ordinal;
        const uint8_t *p = FileBytes(l.image, l.file.data(), l.file.size(), r.dataRva, r.size);
        out[r.name.ordinal] = p ? std::vector<uint8_t>(p, p + r.size) : std::vector<uint8_t>();
    }
    return out;
}

class ZantBugTestExe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Exe(ZANTBUGTEST_PE_EXE).why, ""); }
    const Image &Img() { return Exe(ZANTBUGTEST_PE_EXE).image; }
};

TEST_F(ZantBugTestExe, IsA32BitWindowsConsoleImageForWindows95AndNT4)
{
    EXPECT_EQ(Img().machine, kMachineI386);
    EXPECT_EQ(Img().magic, 0x10B) << "PE32";
    EXPECT_EQ(Img().characteristics & (kFileExecutable | kFile32BitMachine | kFileDll),
              kFileExecutable | kFile32BitMachine);
    EXPECT_EQ(Img().subsystem, kSubsystemWindowsConsole);
    EXPECT_EQ(std::vector<uint16_t>(Img().subsystemVersion, Img().subsystemVersion + 2),
              (std::vector<uint16_t>{4, 0}));
    EXPECT_EQ(std::vector<uint16_t>(Img().osVersion, Img().osVersion + 2), (std::vector<uint16_t>{4, 0}));
    EXPECT_LE(Exe(ZANTBUGTEST_PE_EXE).file.size(), 24u * 1024);
}

// The linker's map: where the program's own entry point landed, and where
// the code ends and the constants merged after it begin.
struct MapFacts {
    uint64_t entry = 0;
    std::string entryObject;
    uint64_t codeEnd = 0;
};

MapFacts ReadMap(const Image &img)
{
    std::vector<uint8_t> bytes = pe::ReadFile(ZANTBUGTEST_PE_MAP);
    std::string text(bytes.begin(), bytes.end());
    MapFacts m;
    EXPECT_TRUE(pe::FindMapSymbol(text, "_mainCRTStartup", &m.entry, &m.entryObject))
        << ZANTBUGTEST_PE_MAP << " lists no _mainCRTStartup";
    // " 0001:00000000 0000175cH .text                   CODE"
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string start, length, name, cls;
        if (words >> start >> length >> name >> cls && start == "0001:00000000" && name == ".text" && cls == "CODE")
            m.codeEnd = img.imageBase + img.sections[0].rva + std::stoull(length, nullptr, 16);
    }
    EXPECT_NE(m.codeEnd, 0u) << "no .text in " << ZANTBUGTEST_PE_MAP;
    return m;
}

// (The program is linked with link-time optimisation, so the map names one
// object for all of its code.)
TEST_F(ZantBugTestExe, IsEnteredAtTheProgramsOwnEntryPoint)
{
    MapFacts m = ReadMap(Img());
    EXPECT_EQ(Img().entryRva, m.entry - Img().imageBase);
}

TEST_F(ZantBugTestExe, CodeRunsOnA486WithoutFloatingPoint)
{
    pe::CheckCodeRunsOnA486(LLVM_OBJDUMP, ZANTBUGTEST_PE_EXE, ReadMap(Img()).codeEnd);
}

// Imports by plain name from KERNEL32, USER32 and GDI32 alone, and only
// functions that Windows 95 and NT 4 have (the current documentation's
// "Windows 2000" is the floor of the documentation, not of the API).
TEST_F(ZantBugTestExe, ImportsOnlyWhatWindows95AndNT4Have)
{
    const std::map<std::string, std::set<std::string>> kWindows95 = {
        {"KERNEL32.dll",
         {"ExitProcess", "FindResourceA", "GetModuleHandleA", "GetStdHandle", "LoadResource", "LockResource",
          "SizeofResource", "WriteFile"}},
        {"USER32.dll", {"GetDC", "LoadBitmapA", "LoadImageA", "ReleaseDC"}},
        {"GDI32.dll",
         {"BitBlt", "CreateCompatibleDC", "CreateDIBSection", "CreateDIBitmap", "DeleteDC", "DeleteObject",
          "GdiFlush", "GetDIBits", "GetObjectA", "SelectObject", "SetBkColor", "SetDIBitsToDevice", "SetTextColor",
          "StretchDIBits"}},
    };
    std::set<std::string> dlls;
    for (const ImportedDll &imp : Img().imports) {
        EXPECT_TRUE(dlls.insert(imp.dll).second) << imp.dll << " listed twice";
        auto allowed = kWindows95.find(imp.dll);
        ASSERT_NE(allowed, kWindows95.end()) << "imports from " << imp.dll;
        for (const ImportedFunction &fn : imp.functions) {
            EXPECT_FALSE(fn.byOrdinal) << imp.dll << " imported by ordinal";
            EXPECT_EQ(allowed->second.count(fn.name), 1u) << imp.dll << "!" << fn.name;
        }
    }
    EXPECT_EQ(dlls, (std::set<std::string>{"KERNEL32.dll", "USER32.dll", "GDI32.dll"}));
}

// 101 and 102 are ZantBug.exe's, byte for byte; each other bitmap is 101
// with exactly the reserved bytes its number says, and nothing else is
// carried (no manifest, no card twice).
TEST_F(ZantBugTestExe, CarriesZantBugsCardsAndTheCardWithReservedBytesSet)
{
    const Loaded &zantbug = Exe(ZANTBUG_PE_EXE);
    ASSERT_EQ(zantbug.why, "");
    std::map<uint16_t, std::vector<uint8_t>> ours = Bitmaps(Exe(ZANTBUGTEST_PE_EXE));
    std::map<uint16_t, std::vector<uint8_t>> theirs = Bitmaps(zantbug);
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_TRUE(ours[101] == theirs[101]) << "bitmap 101 is not ZantBug.exe's";
    EXPECT_TRUE(ours[102] == theirs[102]) << "bitmap 102 is not ZantBug.exe's";

    // Colour 0's reserved byte is byte 43 of the DIB, colour 1's byte 47.
    struct Variant {
        uint16_t id;
        std::map<size_t, uint8_t> bytes;
    };
    const Variant kVariants[] = {
        {111, {{43, 0x01}}}, {112, {{43, 0x80}}}, {113, {{43, 0xFF}}},
        {121, {{47, 0x01}}}, {122, {{47, 0x80}}},
        {131, {{43, 0x01}, {47, 0x01}}}, {132, {{43, 0x80}, {47, 0x80}}}, {133, {{43, 0xFF}, {47, 0xFF}}},
    };
    std::set<uint16_t> ids = {101, 102};
    for (const Variant &v : kVariants) {
        SCOPED_TRACE("bitmap " + std::to_string(v.id));
        ids.insert(v.id);
        const std::vector<uint8_t> &card = theirs[101];
        const std::vector<uint8_t> &dib = ours[v.id];
        ASSERT_EQ(dib.size(), card.size());
        std::map<size_t, uint8_t> differ;
        for (size_t i = 0; i < dib.size(); i++)
            if (dib[i] != card[i])
                differ[i] = dib[i];
        EXPECT_EQ(differ, v.bytes);
    }
    std::set<uint16_t> carried;
    for (const auto &[id, dib] : ours)
        carried.insert(id);
    EXPECT_EQ(carried, ids);
}

// The Windows build made again from the same sources in another folder (one
// whose path holds a blank) gives the same bytes, for both executables: the
// link stamps a hash of its input (/Brepro), not the time, and nothing of
// the build's folder goes in.
TEST(WindowsBuild, IsTheSameBytesFromAnotherFolder)
{
    const std::string dir = std::string(TEST_OUTPUT_DIR) + "/windows build again";
    std::filesystem::remove_all(dir);
    testsupport::RunResult configure = testsupport::RunProgram(
        CMAKE_EXE, {"-S", SOURCE_DIR, "-B", dir, "-DCMAKE_TOOLCHAIN_FILE=" + std::string(SOURCE_DIR) +
                                                 "/cmake/i686-windows.cmake"},
        {}, 300000);
    ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
    testsupport::RunResult build = testsupport::RunProgram(CMAKE_EXE, {"--build", dir, "-j", "4"}, {}, 600000);
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
    for (const char *exe : {"ZantBug.exe", "ZantBugTest.exe"}) {
        std::vector<uint8_t> again = pe::ReadFile(dir + "/" + exe);
        EXPECT_FALSE(again.empty()) << exe;
        EXPECT_TRUE(again == pe::ReadFile(std::string(ZANTBUG_PE_EXE_DIR) + "/" + exe)) << exe << " differs";
    }
}

}  // namespace
