// run_exe_test.cpp - what run-exe refuses, made by patching the genuine
// ZantBug.exe: each damaged or foreign image gives its one sentence and
// status 126, and nothing of it runs (the headless session it was given
// writes no screenshot). And the image moved off its base, which runs
// through its relocations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "loader/pe_image.h"
#include "support/card_picture.h"
#include "support/image.h"
#include "support/process.h"

using namespace testsupport;

namespace {

// The exe's bytes and the PE format's fixed offsets in them.
struct Exe {
    std::vector<uint8_t> b;

    uint32_t U32(size_t off) const { return w32::ReadDword(&b[off]); }
    uint16_t U16(size_t off) const { return w32::ReadWord(&b[off]); }
    void Put16(size_t off, uint16_t v)
    {
        b[off] = uint8_t(v);
        b[off + 1] = uint8_t(v >> 8);
    }
    void Put32(size_t off, uint32_t v)
    {
        Put16(off, uint16_t(v));
        Put16(off + 2, uint16_t(v >> 16));
    }

    size_t Coff() const { return U32(0x3C) + 4; }
    size_t Opt() const { return Coff() + 20; }
    size_t Directory(int i) const { return Opt() + 96 + 8 * size_t(i); }
    // The section table entry named `name`.
    size_t Section(const char *name) const
    {
        size_t table = Opt() + U16(Coff() + 16);
        for (size_t i = 0; i < U16(Coff() + 2); i++)
            if (std::strncmp(reinterpret_cast<const char *>(&b[table + 40 * i]), name, 8) == 0)
                return table + 40 * i;
        ADD_FAILURE() << "no section " << name;
        return 0;
    }
    // The file offset of a NUL-terminated string, and its RVA.
    size_t Find(const std::string &s) const
    {
        auto it = std::search(b.begin(), b.end(), s.c_str(), s.c_str() + s.size() + 1);
        EXPECT_NE(it, b.end()) << "no \"" << s << "\" in the exe";
        return size_t(it - b.begin());
    }
    uint32_t Rva(size_t off) const
    {
        size_t table = Opt() + U16(Coff() + 16);
        for (size_t i = 0; i < U16(Coff() + 2); i++) {
            size_t e = table + 40 * i;
            uint32_t raw = U32(e + 20), rawSize = U32(e + 16);
            if (off >= raw && off < raw + rawSize)
                return U32(e + 12) + uint32_t(off - raw);
        }
        return uint32_t(off);  // in the headers
    }
    // The file offset of the entry point, in .text.
    size_t Entry() const
    {
        size_t text = Section(".text");
        return U32(text + 20) + (U32(Opt() + 16) - U32(text + 12));
    }
    // Every aligned DWORD equal to `from` becomes `to` (an import's entries
    // in the lookup table and the address table alike).
    void ReplaceDwords(uint32_t from, uint32_t to)
    {
        int n = 0;
        for (size_t off = 0; off + 4 <= b.size(); off += 4)
            if (U32(off) == from) {
                Put32(off, to);
                n++;
            }
        EXPECT_GT(n, 0);
    }
};

Exe Genuine()
{
    std::ifstream in(ZANTBUG_PE_EXE, std::ios::binary);
    Exe e{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    EXPECT_GT(e.b.size(), 1024u) << ZANTBUG_PE_EXE;
    return e;
}

std::string Write(const std::string &name, const Exe &e)
{
    std::string path = OutputPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(e.b.data()), std::streamsize(e.b.size()));
    return path;
}

// A TLS directory written into the slack of the headers (which map as they
// are), its callback list right after it: one callback, the entry point, or
// none.
void AddTls(Exe &e, bool withCallback)
{
    const uint32_t dir = 0x300, base = e.U32(e.Opt() + 28);
    for (uint32_t i = 0; i < 32; i++)
        e.b[dir + i] = 0;
    e.Put32(dir + 12, withCallback ? base + dir + 24 : 0);  // AddressOfCallBacks
    e.Put32(dir + 24, base + e.U32(e.Opt() + 16));
    e.Put32(e.Directory(9), dir);
    e.Put32(e.Directory(9) + 4, 24);
}

struct Refusal {
    const char *name;
    std::function<void(Exe &)> patch;
    std::string reason;
};

const Refusal kRefusals[] = {
    {"no_mz", [](Exe &e) { e.b[0] = 'X'; }, "it is not a PE image (no MZ header)"},
    {"ms_dos_program", [](Exe &e) { e.b[e.U32(0x3C)] = 'N'; },
     "it is not a PE image (no PE signature), perhaps an MS-DOS program"},
    {"pe32_plus", [](Exe &e) { e.Put16(e.Opt(), 0x20B); }, "it is a 64-bit (PE32+) image"},
    {"x86_64_machine", [](Exe &e) { e.Put16(e.Coff(), 0x8664); }, "it is code for machine 0x8664, not i386"},
    {"arm_machine", [](Exe &e) { e.Put16(e.Coff(), 0x01C4); }, "it is code for machine 0x1C4, not i386"},
    {"dll", [](Exe &e) { e.Put16(e.Coff() + 18, uint16_t(e.U16(e.Coff() + 18) | 0x2000)); },
     "it is a DLL, not a program"},
    {"console", [](Exe &e) { e.Put16(e.Opt() + 68, 3); },
     "it is a console program, and run-exe runs Windows GUI programs only"},
    {"native_subsystem", [](Exe &e) { e.Put16(e.Opt() + 68, 1); }, "its subsystem 1 is not the Windows GUI"},
    {"truncated", [](Exe &e) { e.b.resize(e.U32(e.Section(".rsrc") + 20) + 16); },
     "section .rsrc runs past the end of the file"},
    {"headers_only", [](Exe &e) { e.b.resize(0x200); }, "its headers are cut short (the file ends first)"},
    {"overlapping_sections", [](Exe &e) { e.Put32(e.Section(".rdata") + 12, 0x1000); },
     "section .rdata overlaps section .text"},
    {"section_past_image", [](Exe &e) { e.Put32(e.Opt() + 56, 0x5000); },
     "section .reloc runs past the end of the image"},
    {"huge_image", [](Exe &e) { e.Put32(e.Opt() + 56, 0x7FFF0000u); },
     "its image of 2147418112 bytes is larger than run-exe maps (1 GiB)"},
    {"huge_stack", [](Exe &e) { e.Put32(e.Opt() + 72, 0x20000000u); },
     "its stack reserve of 536870912 bytes is more than run-exe gives (256 MiB)"},
    {"import_directory_outside", [](Exe &e) { e.Put32(e.Directory(1), e.U32(e.Opt() + 56)); },
     "its import directory lies outside the image"},
    {"resource_directory_outside", [](Exe &e) { e.Put32(e.Directory(2) + 4, 0x100000); },
     "its resource directory lies outside the image"},
    {"writable_code", [](Exe &e) { e.Put32(e.Section(".text") + 36, e.U32(e.Section(".text") + 36) | 0x80000000u); },
     "its section .text is both writable and executable"},
    {"unknown_function",
     [](Exe &e) { std::memcpy(&e.b[e.Find("DispatchMessageA")], "TrackPopupMenu\0\0", 16); },
     "it imports USER32.dll!TrackPopupMenu, which the layer does not provide"},
    {"unknown_dll", [](Exe &e) { std::memcpy(&e.b[e.Find("GDI32.dll")], "GDI33.dll", 9); },
     "it imports GDI33.dll!BitBlt, which the layer does not provide"},
    {"ordinal_import", [](Exe &e) { e.ReplaceDwords(e.Rva(e.Find("DispatchMessageA")) - 2, 0x80000005u); },
     "it imports ordinal 5 of USER32.dll, and run-exe binds imports by name only"},
    {"tls_callbacks", [](Exe &e) { AddTls(e, true); }, "it has TLS callbacks"},
    {"tls_data", [](Exe &e) { AddTls(e, false); },
     "it uses thread-local storage, which needs a thread block the layer does not give"},
    {"no_relocations_and_no_base",
     [](Exe &e) {
         e.Put32(e.Opt() + 28, 0xFFFFA000u);  // ends at 4 GiB, above what a process may map
         e.Put16(e.Coff() + 18, uint16_t(e.U16(e.Coff() + 18) | 0x0001));
     },
     "its base address 0xFFFFA000 is not free here and it has no relocations"},
};

TEST(RunExe, RefusesWhatItCannotRunInOneSentenceWithStatus126)
{
    for (const Refusal &c : kRefusals) {
        SCOPED_TRACE(c.name);
        Exe exe = Genuine();
        c.patch(exe);
        std::string path = Write(std::string("refused-") + c.name + ".exe", exe);
        std::string shot = OutputPath(std::string("refused-") + c.name + ".png");
        unlink(shot.c_str());
        RunResult r = RunProgram(RUN_EXE, {path}, {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=png " + shot,
                                                   "W32_GDI_REPORT=1"});
        EXPECT_EQ(r.exitCode, 126);
        EXPECT_EQ(r.err, "run-exe: " + path + " cannot run here: " + c.reason + ".\n");
        EXPECT_EQ(r.out, "");
        struct stat st;
        EXPECT_NE(stat(shot.c_str(), &st), 0) << "the refused image ran";
    }
}

TEST(RunExe, RefusesWhatIsNoFile)
{
    std::string dir = OutputPath("");
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {"/nonexistent/ZantBug.exe", "it cannot be opened (No such file or directory)"},
        {dir, "it is not a regular file"},
    };
    for (const Case &c : cases) {
        RunResult r = RunProgram(RUN_EXE, {c.path}, {});
        EXPECT_EQ(r.exitCode, 126);
        EXPECT_EQ(r.err, "run-exe: " + c.path + " cannot run here: " + c.reason + ".\n");
    }
    RunResult r = RunProgram(RUN_EXE, {}, {});
    EXPECT_EQ(r.exitCode, 125);
    EXPECT_EQ(r.err, "run-exe: no PROGRAM.exe was given.\nTry 'run-exe --help'.\n");
}

// An entry point that returns instead of calling ExitProcess: its EAX is the
// exit status, whether it returns as a cdecl function or pops one stdcall
// argument.
TEST(RunExe, AReturnFromTheEntryEndsTheProcessWithItsCode)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        int exitCode;
    };
    const Case cases[] = {
        {"cdecl", {0xB8, 7, 0, 0, 0, 0xC3}, 7},            // mov eax, 7; ret
        {"stdcall", {0xB8, 42, 0, 0, 0, 0xC2, 4, 0}, 42},  // mov eax, 42; ret 4
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exe exe = Genuine();
        std::copy(c.code.begin(), c.code.end(), exe.b.begin() + long(exe.Entry()));
        std::string path = Write(std::string("returns-") + c.name + ".exe", exe);
        RunResult r = RunProgram(RUN_EXE, {path}, {"W32_DRIVER=headless", "W32_GDI_REPORT=1"});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, "win32: 0 GDI objects were still alive at exit.\n");
    }
}

// The entry replaced by a probe of what kernel32 tells the image, its answer
// the exit status: GetModuleHandleA(NULL) is the image's base, and
// GetCommandLineA is the program's path and its arguments, quoted where
// they hold a blank (the probe returns the line's length).
TEST(RunExe, TheImageIsTheModuleAndGetsItsCommandLine)
{
    Exe exe = Genuine();
    w32::pe::Image pe;
    std::string why;
    ASSERT_TRUE(w32::pe::ReadImage(exe.b.data(), exe.b.size(), &pe, &why)) << why;
    auto slot = [&](const char *function) {  // the VA of its import address table entry
        for (const w32::pe::ImportedDll &dll : pe.imports)
            for (const w32::pe::ImportedFunction &fn : dll.functions)
                if (fn.name == function)
                    return pe.imageBase + fn.iatRva;
        ADD_FAILURE() << "no import " << function;
        return 0u;
    };
    auto le = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // push 0; call [GetModuleHandleA]; cmp eax, base; sete al; movzx eax, al; ret
    std::vector<uint8_t> moduleProbe = join({{0x6A, 0x00, 0xFF, 0x15}, le(slot("GetModuleHandleA")), {0x3D},
                                             le(pe.imageBase), {0x0F, 0x94, 0xC0, 0x0F, 0xB6, 0xC0, 0xC3}});
    // call [GetCommandLineA]; mov edx, eax; xor eax, eax;
    // next: cmp byte [edx+eax], 0; je done; inc eax; jmp next; done: ret
    std::vector<uint8_t> lineProbe = join({{0xFF, 0x15}, le(slot("GetCommandLineA")),
                                           {0x89, 0xC2, 0x31, 0xC0, 0x80, 0x3C, 0x02, 0x00, 0x74, 0x03, 0x40, 0xEB, 0xF7, 0xC3}});

    // The line is the path, a blank, "two words" in quotes, a blank, x.
    const std::string probeLine = OutputPath("probe-line.exe");
    struct Case {
        const char *file;
        const std::vector<uint8_t> &code;
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"probe-module.exe", moduleProbe, {}, 1},
        {"probe-line.exe", lineProbe, {"two words", "x"}, int((probeLine.size() + 1 + 11 + 1 + 1) % 256)},
    };
    const size_t entry = exe.Entry();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Exe patched = exe;
        std::copy(c.code.begin(), c.code.end(), patched.b.begin() + long(entry));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), Write(c.file, patched));
        RunResult r = RunProgram(RUN_EXE, args, {});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, "");
    }
}

// The image rebased, as a rebasing tool would do it, to a base that cannot
// be had (it would end above what a 32-bit process may map), so the loader
// puts it elsewhere and applies its base relocations: the same window,
// painted the same.
TEST(RunExe, AnImageMovedOffItsBaseRunsThroughItsRelocations)
{
    Exe exe = Genuine();
    w32::pe::Image pe;
    std::string why;
    ASSERT_TRUE(w32::pe::ReadImage(exe.b.data(), exe.b.size(), &pe, &why)) << why;
    ASSERT_FALSE(pe.relocations.empty());
    const uint32_t newBase = 0xFFFFA000u, delta = newBase - pe.imageBase;
    for (uint32_t rva : pe.relocations) {
        const uint8_t *at = w32::pe::FileBytes(pe, exe.b.data(), exe.b.size(), rva, 4);
        ASSERT_NE(at, nullptr);
        size_t off = size_t(at - exe.b.data());
        exe.Put32(off, exe.U32(off) + delta);
    }
    exe.Put32(exe.Opt() + 28, newBase);
    std::string path = Write("relocated.exe", exe);
    std::string shot = OutputPath("relocated.png");
    unlink(shot.c_str());
    RunResult r = RunProgram(RUN_EXE, {path}, {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=png " + shot,
                                               "W32_GDI_REPORT=1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "win32: 0 GDI objects were still alive at exit.\n");
    Image img;
    ASSERT_TRUE(ReadPng(shot, &img));
    EXPECT_TRUE(ImagesEqual("relocated", ExpectedClient(234, 111), img));
}

}  // namespace
