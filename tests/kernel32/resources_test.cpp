// resources_test.cpp - reading .res images: the entries of a sound one, the
// refusal of a damaged one, and the module lookup by type, name and language.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "kernel32/resources.h"
#include "support/result.h"

using w32::k32::ParseResources;
using w32::k32::ResourceEntry;
using testsupport::ValueOr;

namespace {

// A .res image written the way resource compilers write one.
class ResImage {
public:
    ResImage() { Entry(Ordinal(0), Ordinal(0), 0, ""); }  // the 32-bit marker entry

    static std::vector<uint16_t> Ordinal(uint16_t n) { return {0xFFFF, n}; }
    static std::vector<uint16_t> Name(const char *s)
    {
        std::vector<uint16_t> v(s, s + std::strlen(s));
        v.push_back(0);
        return v;
    }

    ResImage &Entry(const std::vector<uint16_t> &type, const std::vector<uint16_t> &name, uint16_t lang,
                    const std::string &data)
    {
        std::vector<uint8_t> h;
        Dword(h, uint32_t(data.size()));
        Dword(h, 0);  // header size, patched below
        for (uint16_t w : type)
            Word(h, w);
        for (uint16_t w : name)
            Word(h, w);
        while (h.size() % 4)
            h.push_back(0);
        Dword(h, 0);       // DataVersion
        Word(h, 0x0030);   // MemoryFlags
        Word(h, lang);     // LanguageId
        Dword(h, 0);       // Version
        Dword(h, 0);       // Characteristics
        uint32_t hs = uint32_t(h.size());
        std::memcpy(&h[4], &hs, 4);
        bytes.insert(bytes.end(), h.begin(), h.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }

    std::vector<uint8_t> bytes;

private:
    static void Dword(std::vector<uint8_t> &v, uint32_t x)
    {
        for (int i = 0; i < 4; i++)
            v.push_back(uint8_t(x >> (8 * i)));
    }
    static void Word(std::vector<uint8_t> &v, uint16_t x)
    {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }
};

std::string DataOf(const ResourceEntry &e)
{
    return std::string(reinterpret_cast<const char *>(e.data), e.size);
}

TEST(ResFile, ReadsOrdinalAndStringIdsLanguagesAndData)
{
    ResImage img;
    img.Entry(ResImage::Ordinal(2), ResImage::Ordinal(101), 0x0807, "abcde")
        .Entry(ResImage::Name("MyType"), ResImage::Name("card"), 0x0409, "xyz")
        .Entry(ResImage::Ordinal(10), ResImage::Name("Odd"), 0, "");
    std::string why;
    std::vector<ResourceEntry> entries = ValueOr(ParseResources(img.bytes.data(), img.bytes.size()), {}, &why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(entries.size(), 3u);  // the marker entry is not a resource
    EXPECT_FALSE(entries[0].type.isString);
    EXPECT_EQ(entries[0].type.ordinal, 2);
    EXPECT_EQ(entries[0].name.ordinal, 101);
    EXPECT_EQ(entries[0].language, 0x0807);
    EXPECT_EQ(DataOf(entries[0]), "abcde");
    EXPECT_TRUE(entries[1].type.isString);
    EXPECT_EQ(entries[1].type.name, "MYTYPE");  // names compare without case
    EXPECT_EQ(entries[1].name.name, "CARD");
    EXPECT_EQ(DataOf(entries[1]), "xyz");
    EXPECT_EQ(entries[2].name.name, "ODD");
    EXPECT_EQ(entries[2].size, 0u);
}

TEST(ResFile, AnEmptyImageHasNoEntries)
{
    std::string why;
    std::vector<ResourceEntry> entries = ValueOr(ParseResources(nullptr, 0), {ResourceEntry{}}, &why);
    EXPECT_TRUE(why.empty());
    EXPECT_TRUE(entries.empty());
}

// Each damage gives an empty index and a reason, never a read outside.
TEST(ResFile, DamagedImagesAreRefusedWhole)
{
    ResImage good;
    good.Entry(ResImage::Ordinal(2), ResImage::Ordinal(101), 0x0807, "abcdefgh");
    const size_t second = 32;  // offset of the card's header
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    auto patch = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good.bytes;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + long(n)); };
    std::vector<uint8_t> noMarker(good.bytes.begin() + second, good.bytes.end());
    std::vector<uint8_t> unterminated = good.bytes;
    // A string type whose characters never end inside the header.
    for (size_t i = second + 8; i < second + 32; i++)
        unterminated[i] = 'A';
    const Case cases[] = {
        {"16-bit file (no marker entry)", noMarker},
        {"data runs past the end", patch(second, 9)},
        {"data size huge", patch(second, 0xFFFFFFF0u)},
        {"header size below the minimum", patch(second + 4, 16)},
        {"header size past the end", patch(second + 4, 4096)},
        {"header size not DWORD-aligned", patch(second + 4, 34)},
        {"header cut short", cut(second + 20)},
        {"data cut short", cut(good.bytes.size() - 4)},
        {"type string never ends", unterminated},
        {"marker entry with data", patch(0, 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Copy into a buffer of exactly its size so a sanitizer sees overreads.
        std::vector<uint8_t> exact(c.bytes);
        std::string why;
        std::vector<ResourceEntry> entries = ValueOr(ParseResources(exact.data(), exact.size()), {}, &why);
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(entries.empty());
    }
}

// This test program's own resources (resources_test.rc).
TEST(ModuleResources, FoundByTypeNameAndLanguage)
{
    HMODULE exe = GetModuleHandleA(nullptr);
    const LPCSTR rcdata = MAKEINTRESOURCE(10);
    const ResourceEntry *e = w32::k32::FindModuleResource(exe, rcdata, MAKEINTRESOURCE(7));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(DataOf(*e), "neutral");  // neutral wins over the Swiss entry before it
    struct Case {
        LPCSTR type, name;
        const char *data;  // nullptr: not found
    };
    const Case cases[] = {
        {rcdata, "greeting", "hello"},
        {rcdata, "GREETING", "hello"},
        {rcdata, "#7", "neutral"},
        {"MYTYPE", MAKEINTRESOURCE(8), "own type"},
        {"mytype", "#8", "own type"},
        {rcdata, MAKEINTRESOURCE(9), nullptr},
        {RT_BITMAP, MAKEINTRESOURCE(7), nullptr},
        {rcdata, "#", nullptr},
        {rcdata, "#99999", nullptr},
    };
    for (const Case &c : cases) {
        e = w32::k32::FindModuleResource(exe, c.type, c.name);
        if (c.data == nullptr) {
            EXPECT_EQ(e, nullptr);
        } else {
            ASSERT_NE(e, nullptr);
            // rc stores RCDATA strings without their terminating zero
            EXPECT_EQ(DataOf(*e), c.data);
        }
    }
    // Only the executable's own module has them.
    EXPECT_EQ(w32::k32::FindModuleResource(nullptr, rcdata, "greeting"), nullptr);
    EXPECT_EQ(w32::k32::FindModuleResource(reinterpret_cast<HMODULE>(0x400000), rcdata, "greeting"), nullptr);
    EXPECT_EQ(w32::k32::FindModuleResource(exe, nullptr, "greeting"), nullptr);
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), nullptr);
}

}  // namespace

namespace {

// FindResourceA, LoadResource, LockResource and SizeofResource on this
// program's own resources: the bytes as the module holds them.
TEST(FindResourceA, FindsByOrdinalNumberSignAndStringForNullAndTheModule)
{
    const LPCSTR rcdata = MAKEINTRESOURCE(10);
    struct Case {
        HMODULE module;
        LPCSTR name, type;
        const char *data;
    };
    HMODULE exe = GetModuleHandleA(nullptr);
    const Case cases[] = {
        {nullptr, MAKEINTRESOURCE(7), rcdata, "neutral"},
        {exe, "#7", rcdata, "neutral"},
        {nullptr, "greeting", "#10", "hello"},
        {nullptr, MAKEINTRESOURCE(8), "MyType", "own type"},
    };
    for (const Case &c : cases) {
        HRSRC info = FindResourceA(c.module, c.name, c.type);
        ASSERT_NE(info, nullptr);
        HGLOBAL data = LoadResource(c.module, info);
        ASSERT_NE(data, nullptr);
        const char *bytes = static_cast<const char *>(LockResource(data));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(bytes, SizeofResource(c.module, info)), c.data);
        EXPECT_EQ(LockResource(data), bytes);  // the same bytes every time, never a copy
    }
}

// What is missing is told apart, and no handle passes for another.
TEST(FindResourceA, FailsWithTheDocumentedResultsOnMissingResourcesAndWrongHandles)
{
    SetLastError(0);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCE(9), MAKEINTRESOURCE(10)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCE(7), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x400000), MAKEINTRESOURCE(7), MAKEINTRESOURCE(10)), nullptr);

    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCE(7), MAKEINTRESOURCE(10));
    ASSERT_NE(info, nullptr);
    HGLOBAL data = LoadResource(nullptr, info);
    uintptr_t v = reinterpret_cast<uintptr_t>(info);
    // An HRSRC is no HGLOBAL: LockResource on it reads nothing.
    EXPECT_EQ(LockResource(reinterpret_cast<HGLOBAL>(info)), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(data)), 0u);
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(data)), nullptr);
    const HRSRC wrong[] = {
        nullptr,
        reinterpret_cast<HRSRC>(v + 0xFF00),     // past the last resource
        reinterpret_cast<HRSRC>(v & 0xFFFF),     // no type tag
        reinterpret_cast<HRSRC>(v + 0x10000),    // another generation
        reinterpret_cast<HRSRC>(&v),             // a pointer
    };
    for (HRSRC h : wrong) {
        SetLastError(0);
        EXPECT_EQ(SizeofResource(nullptr, h), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(LoadResource(nullptr, h), nullptr);
        EXPECT_EQ(LockResource(reinterpret_cast<HGLOBAL>(h)), nullptr);
    }
    // Another module's handle is refused even with a good HRSRC.
    EXPECT_EQ(SizeofResource(reinterpret_cast<HMODULE>(0x400000), info), 0u);
    EXPECT_EQ(LoadResource(reinterpret_cast<HMODULE>(0x400000), info), nullptr);
}

// The data is the module's own, read-only: writing into it faults, as it
// does on Windows, and cannot change what the next reader sees.
TEST(LockResourceDeathTest, TheDataIsReadOnly)
{
    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCE(7), MAKEINTRESOURCE(10));
    char *bytes = static_cast<char *>(LockResource(LoadResource(nullptr, info)));
    ASSERT_NE(bytes, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer takes the fault itself, says so and exits.
    EXPECT_EXIT(
        {
            *static_cast<volatile char *>(bytes) = 'X';
            std::exit(0);
        },
        [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "SEGV");
#else
    EXPECT_EXIT(
        {
            *static_cast<volatile char *>(bytes) = 'X';
            std::exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
#endif
}

}  // namespace
