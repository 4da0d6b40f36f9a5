// run_exe_test.cpp - what run-exe refuses, made by patching the genuine
// ZantBug.exe: each damaged, hostile or foreign image gives its one sentence
// and status 126, and nothing of it runs (the headless session it was given
// writes no screenshot). And the image moved off its base, which runs
// through its relocations.
//
// ZANTBUG_RUN_EXE names another run-exe to test than the build's own (the
// sanitizer build of scripts/reliability.sh).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/env.h"
#include "loader/pe_image.h"
#include "support/card_picture.h"
#include "support/headless_script.h"
#include "support/image.h"
#include "support/process.h"

using namespace testsupport;

namespace {

const std::string kRunExe = std::getenv("ZANTBUG_RUN_EXE") ? std::getenv("ZANTBUG_RUN_EXE") : RUN_EXE;

// The sentence of a refusal of the file at `path`.
std::string Refusal(const std::string &path, const std::string &reason)
{
    return "run-exe: " + w32::Quoted(path, 1024) + " cannot run here: " + reason + ".\n";
}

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
    // The file offset of an RVA in a section's data.
    size_t Offset(uint32_t rva) const
    {
        size_t table = Opt() + U16(Coff() + 16);
        for (size_t i = 0; i < U16(Coff() + 2); i++) {
            size_t e = table + 40 * i;
            if (rva >= U32(e + 12) && rva - U32(e + 12) < U32(e + 16))
                return U32(e + 20) + (rva - U32(e + 12));
        }
        ADD_FAILURE() << "RVA " << rva << " is in no section's data";
        return 0;
    }
    // `data` added at the end of the last section (.reloc), which grows to
    // hold it, as does the image; its RVA.
    uint32_t Append(const std::vector<uint8_t> &data)
    {
        size_t last = Opt() + U16(Coff() + 16) + 40 * (U16(Coff() + 2) - 1u);
        uint32_t rva = U32(last + 12), raw = U32(last + 20), size = U32(last + 16);
        const uint32_t fileAlign = U32(Opt() + 36), at = rva + size;
        EXPECT_EQ(raw + size, b.size()) << "the last section ends the file";
        b.insert(b.end(), data.begin(), data.end());
        b.resize((b.size() + fileAlign - 1) / fileAlign * fileAlign);
        size = uint32_t(b.size() - raw);
        Put32(last + 8, size);   // VirtualSize
        Put32(last + 16, size);  // SizeOfRawData
        Put32(Opt() + 56, (rva + size + 0xFFF) & ~0xFFFu);  // SizeOfImage
        return at;
    }
    void PutBytes(std::vector<uint8_t> &v, size_t off, uint32_t x)
    {
        for (int i = 0; i < 4; i++)
            v[off + i] = uint8_t(x >> (8 * i));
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

// An import directory of `dlls` descriptors of USER32.dll that share one
// lookup table, also their address table, of `perDll` entries: each the
// same 511-byte name, or an ordinal. Small in the file, a great many
// imports to read.
void AddImports(Exe &e, uint32_t dlls, uint32_t perDll, bool byName)
{
    const uint32_t dllName = e.Rva(e.Find("USER32.dll"));
    std::vector<uint8_t> d(20 * (dlls + 1) + 4 * (perDll + 1) + 2 + 512);
    const uint32_t base = e.Append(d);  // reserves the room; filled in below
    const uint32_t table = base + 20 * (dlls + 1), name = table + 4 * (perDll + 1);
    for (uint32_t i = 0; i < dlls; i++) {
        e.PutBytes(d, 20 * i, table);         // the lookup table
        e.PutBytes(d, 20 * i + 12, dllName);
        e.PutBytes(d, 20 * i + 16, table);    // the address table
    }
    for (uint32_t i = 0; i < perDll; i++)
        e.PutBytes(d, table - base + 4 * i, byName ? name : 0x80000001u);
    std::fill(d.begin() + (name - base) + 2, d.begin() + (name - base) + 2 + 511, uint8_t('A'));
    std::copy(d.begin(), d.end(), e.b.begin() + long(e.Offset(base)));
    e.Put32(e.Directory(1), base);
    e.Put32(e.Directory(1) + 4, 20 * (dlls + 1));
}

// A resource directory of `types` types, each named by the same string of
// 65535 characters, all sharing one (empty) name table.
void AddResourceNames(Exe &e, uint32_t types)
{
    std::vector<uint8_t> d(16 + 8 * types + 16 + 2 + 2 * 65535);
    const uint32_t names = 16 + 8 * types, string = names + 16;
    d[12] = uint8_t(types);  // named entries
    d[13] = uint8_t(types >> 8);
    for (uint32_t i = 0; i < types; i++) {
        e.PutBytes(d, 16 + 8 * i, 0x80000000u | string);
        e.PutBytes(d, 20 + 8 * i, 0x80000000u | names);
    }
    d[string] = 0xFF;
    d[string + 1] = 0xFF;
    std::fill(d.begin() + string + 2, d.end(), uint8_t('R'));
    const uint32_t base = e.Append(d);
    e.Put32(e.Directory(2), base);
    e.Put32(e.Directory(2) + 4, uint32_t(d.size()));
}

struct Refused {
    const char *name;
    std::function<void(Exe &)> patch;
    std::string reason;
};

const Refused kRefusals[] = {
    {"no_mz", [](Exe &e) { e.b[0] = 'X'; }, "it is not a PE image (no MZ header)"},
    {"ms_dos_program", [](Exe &e) { e.b[e.U32(0x3C)] = 'N'; },
     "it is not a PE image (no PE signature), perhaps an MS-DOS program"},
    {"pe32_plus", [](Exe &e) { e.Put16(e.Opt(), 0x20B); }, "it is a 64-bit (PE32+) image"},
    {"x86_64_machine", [](Exe &e) { e.Put16(e.Coff(), 0x8664); }, "it is code for machine 0x8664, not i386"},
    {"arm_machine", [](Exe &e) { e.Put16(e.Coff(), 0x01C4); }, "it is code for machine 0x1C4, not i386"},
    {"dll", [](Exe &e) { e.Put16(e.Coff() + 18, uint16_t(e.U16(e.Coff() + 18) | 0x2000)); },
     "it is a DLL, not a program"},
    {"native_subsystem", [](Exe &e) { e.Put16(e.Opt() + 68, 1); },
     "its subsystem 1 is neither the Windows GUI nor the console"},
    {"posix_subsystem", [](Exe &e) { e.Put16(e.Opt() + 68, 7); },
     "its subsystem 7 is neither the Windows GUI nor the console"},
    {"truncated", [](Exe &e) { e.b.resize(e.U32(e.Section(".rsrc") + 20) + 16); },
     "section \".rsrc\" runs past the end of the file"},
    {"cut_by_one_byte", [](Exe &e) { e.b.pop_back(); }, "section \".reloc\" runs past the end of the file"},
    {"raw_size_past_the_file", [](Exe &e) { e.Put32(e.Section(".text") + 16, 0x7FFFFE00u); },
     "section \".text\" runs past the end of the file"},
    {"headers_only", [](Exe &e) { e.b.resize(0x200); }, "its headers are cut short (the file ends first)"},
    {"overlapping_sections", [](Exe &e) { e.Put32(e.Section(".rdata") + 12, 0x1000); },
     "section \".rdata\" overlaps section \".text\""},
    {"section_past_image", [](Exe &e) { e.Put32(e.Opt() + 56, 0x5000); },
     "section \".reloc\" runs past the end of the image"},
    {"huge_image", [](Exe &e) { e.Put32(e.Opt() + 56, 0x7FFF0000u); },
     "its image of 2147418112 bytes is larger than run-exe maps (1 GiB)"},
    {"huge_stack", [](Exe &e) { e.Put32(e.Opt() + 72, 0x20000000u); },
     "its stack reserve of 536870912 bytes is more than run-exe gives (256 MiB)"},
    {"import_directory_outside", [](Exe &e) { e.Put32(e.Directory(1), e.U32(e.Opt() + 56)); },
     "its import directory lies outside the image"},
    {"resource_directory_outside", [](Exe &e) { e.Put32(e.Directory(2) + 4, 0x100000); },
     "its resource directory lies outside the image"},
    {"writable_code", [](Exe &e) { e.Put32(e.Section(".text") + 36, e.U32(e.Section(".text") + 36) | 0x80000000u); },
     "its section \".text\" is both writable and executable"},
    {"code_not_executable", [](Exe &e) { e.Put32(e.Section(".text") + 36, 0x40000020u); },
     "its entry point lies in section \".text\", which is not executable"},
    {"unknown_function",
     [](Exe &e) { std::memcpy(&e.b[e.Find("DispatchMessageA")], "TrackPopupMenu\0\0", 16); },
     "it imports \"USER32.dll!TrackPopupMenu\", which the layer does not provide"},
    {"unknown_dll", [](Exe &e) { std::memcpy(&e.b[e.Find("GDI32.dll")], "GDI33.dll", 9); },
     "it imports \"GDI33.dll!BitBlt\", which the layer does not provide"},
    {"ordinal_import", [](Exe &e) { e.ReplaceDwords(e.Rva(e.Find("DispatchMessageA")) - 2, 0x80000005u); },
     "it imports ordinal 5 of \"USER32.dll\", and run-exe binds imports by name only"},
    // Names from the image reach the terminal quoted, whatever they hold.
    {"dll_name_with_a_newline", [](Exe &e) { e.b[e.Find("GDI32.dll") + 3] = '\n'; },
     "it imports \"GDI\\x0A2.dll!BitBlt\", which the layer does not provide"},
    {"function_name_with_escapes",
     [](Exe &e) { std::memcpy(&e.b[e.Find("DispatchMessageA")], "\x1B[2J\x1B]2;pwn\x07\xE9\0\0\0", 16); },
     "it imports \"USER32.dll!\\x1B[2J\\x1B]2;pwn\\x07\\xE9\", which the layer does not provide"},
    {"section_name_with_a_newline",
     [](Exe &e) {
         size_t text = e.Section(".text");
         e.Put32(text + 36, e.U32(text + 36) | 0x80000000u);
         e.b[text + 3] = '\n';
     },
     "its section \".te\\x0At\" is both writable and executable"},
    // Hostile tables, small in the file: refused in milliseconds, in a few MB.
    {"a_million_imports", [](Exe &e) { AddImports(e, 1024, 16384, false); },
     "it imports more than 65536 functions"},
    {"a_million_long_import_names", [](Exe &e) { AddImports(e, 1024, 16384, true); },
     "the names of its imports take more than 1 MiB"},
    {"a_gigabyte_of_resource_names", [](Exe &e) { AddResourceNames(e, 16383); },
     "the names in its resource directory are longer than 65536 characters in all"},
    // What the loader writes and the layer reads lies in a section that
    // gives that use its access.
    {"import_address_table_in_no_section",
     [](Exe &e) { e.Put32(e.Offset(e.U32(e.Directory(1))) + 16, 0x800); },
     "the import address table of \"KERNEL32.dll\" at RVA 0x800 lies in no section"},
    {"import_address_table_not_readable", [](Exe &e) { e.Put32(e.Section(".rdata") + 36, 0x40); },
     "the import address table of \"KERNEL32.dll\" lies in section \".rdata\", which is not readable"},
    {"resources_not_readable", [](Exe &e) { e.Put32(e.Section(".rsrc") + 36, 0x40); },
     "its resources lie in section \".rsrc\", which is not readable"},
    {"tls_callbacks", [](Exe &e) { AddTls(e, true); }, "it has TLS callbacks"},
    {"tls_data", [](Exe &e) { AddTls(e, false); },
     "it uses thread-local storage, which needs a thread block the layer does not give"},
    {"no_relocations_and_no_base",
     [](Exe &e) {
         e.Put32(e.Opt() + 28, 0xFFFFA000u);  // ends at 4 GiB, above what a process may map
         e.Put16(e.Coff() + 18, uint16_t(e.U16(e.Coff() + 18) | 0x0001));
     },
     "its base address 0xFFFFA000 is not free here and it has no relocations"},
    // The relocation directory's RVA gone, its size kept: nothing to fix up.
    {"base_taken_and_relocations_at_rva_0",
     [](Exe &e) {
         e.Put32(e.Opt() + 28, 0xFFFFA000u);
         e.Put32(e.Directory(5), 0);
     },
     "its base address 0xFFFFA000 is not free here and it has no relocations"},
    {"base_in_the_first_64_KiB_and_no_relocations",
     [](Exe &e) {
         e.Put32(e.Opt() + 28, 0x1000);
         e.Put16(e.Coff() + 18, uint16_t(e.U16(e.Coff() + 18) | 0x0001));
     },
     "its base address 0x1000 lies in the first 64 KiB, where no program is mapped, and it has no relocations"},
};

TEST(RunExe, RefusesWhatItCannotRunInOneSentenceWithStatus126)
{
    for (const Refused &c : kRefusals) {
        SCOPED_TRACE(c.name);
        Exe exe = Genuine();
        c.patch(exe);
        std::string path = Write(std::string("refused-") + c.name + ".exe", exe);
        std::string shot = OutputPath(std::string("refused-") + c.name + ".png");
        unlink(shot.c_str());
        RunResult r = RunProgram(kRunExe, {path},
                                 {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=" + PngCommand(shot), "W32_GDI_REPORT=1"});
        EXPECT_EQ(r.exitCode, 126);
        EXPECT_EQ(r.err, Refusal(path, c.reason));
        EXPECT_EQ(r.out, "");
        struct stat st;
        EXPECT_NE(stat(shot.c_str(), &st), 0) << "the refused image ran";
    }
}

// What is no program file is refused at once: a FIFO too, which no writer
// will ever open.
TEST(RunExe, RefusesWhatIsNoFile)
{
    std::string dir = OutputPath("");
    std::string fifo = OutputPath("fifo.exe");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {"/nonexistent/ZantBug.exe", "it cannot be opened (No such file or directory)"},
        {dir, "it is not a regular file"},
        {fifo, "it is not a regular file"},
        {"/dev/null", "it is not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        RunResult r = RunProgram(kRunExe, {c.path}, {});
        EXPECT_EQ(r.exitCode, 126);
        EXPECT_EQ(r.err, Refusal(c.path, c.reason));
    }
    RunResult r = RunProgram(kRunExe, {}, {});
    EXPECT_EQ(r.exitCode, 125);
    EXPECT_EQ(r.err, "run-exe: no PROGRAM.exe was given.\nTry 'run-exe --help'.\n");
}

// The file's name is quoted as the image's names are: a newline or a
// terminal's escape in it stays inside the one line.
TEST(RunExe, TheFileNameIsQuotedInItsSentence)
{
    Exe exe = Genuine();
    exe.b[0] = 'X';
    std::string dir = OutputPath("");
    std::string path = Write("new\nline\x1B[2J.exe", exe);
    RunResult r = RunProgram(kRunExe, {path}, {});
    EXPECT_EQ(r.exitCode, 126);
    EXPECT_EQ(r.err, "run-exe: \"" + dir + "new\\x0Aline\\x1B[2J.exe\" cannot run here: it is not a PE image (no MZ header).\n");
}

// Memory that cannot be had while the image is read or mapped is a
// refusal, not an abort: a file of 200 MB (the exe and a sparse tail, as
// an installer's payload would be) under a 96 MB address-space limit.
TEST(RunExe, AnImageThatNeedsMoreMemoryThanThereIsIsRefused)
{
    std::string path = Write("large.exe", Genuine());
    ASSERT_EQ(truncate(path.c_str(), 200 << 20), 0);
    RunResult r = RunProgram("/bin/sh", {"-c", "ulimit -v 98304 && exec \"$0\" \"$1\"", kRunExe, path}, {});
    EXPECT_EQ(r.exitCode, 126);
    EXPECT_EQ(r.err, Refusal(path, "there is not enough memory to load it"));
}

// What the layer says of an entry point that returns `code`.
std::string ReturnedSentence(int code)
{
    return "run-exe: the program returned " + std::to_string(code) +
           " from its entry point instead of calling ExitProcess; on Windows that ends only its thread, and the "
           "process only when no other thread is left.\n";
}

// An entry point that returns instead of calling ExitProcess: its EAX is the
// exit status, whether it returns as a cdecl function or pops one stdcall
// argument, and the return is said (Windows would end only the thread).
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
        // A faulty entry that keeps none of the registers a callee must:
        // mov esi, ebx, edi and ebp to 0x12345678; std; mov eax, 9; ret
        {"registers_not_kept",
         {0xBE, 0x78, 0x56, 0x34, 0x12, 0xBB, 0x78, 0x56, 0x34, 0x12, 0xBF, 0x78, 0x56, 0x34, 0x12,
          0xBD, 0x78, 0x56, 0x34, 0x12, 0xFD, 0xB8, 9, 0, 0, 0, 0xC3},
         9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exe exe = Genuine();
        std::copy(c.code.begin(), c.code.end(), exe.b.begin() + long(exe.Entry()));
        std::string path = Write(std::string("returns-") + c.name + ".exe", exe);
        RunResult r = RunProgram(kRunExe, {path}, {"W32_DRIVER=headless", "W32_GDI_REPORT=1"});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, ReturnedSentence(c.exitCode) + "run-exe: 0 GDI objects were still alive at exit.\n");
    }
}

// The entry replaced by a probe of what kernel32 tells the image, its answer
// the exit status: GetModuleHandleA(NULL) is the image's base, and
// GetCommandLineA is the program's path and its arguments, quoted where
// they hold a blank (the probe returns the line's length).
TEST(RunExe, TheImageIsTheModuleAndGetsItsCommandLine)
{
    Exe exe = Genuine();
    w32::Result<w32::pe::Image> read = w32::pe::ReadImage(exe.b.data(), exe.b.size());
    ASSERT_TRUE(read) << read.why();
    const w32::pe::Image &pe = *read;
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
    const std::string probeLine = ProgramOnCommandLine(OutputPath("probe-line.exe"));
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
        RunResult r = RunProgram(kRunExe, args, {});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, ReturnedSentence(c.exitCode));
    }
}

// The image rebased, as a rebasing tool would do it, to a base it cannot be
// given: one that would end above what a 32-bit process may map, and one in
// the first 64 KiB, which Windows never maps (and where the layer would read
// the program's pointers as atoms). The loader puts it elsewhere and applies
// its base relocations: the same window, painted the same.
TEST(RunExe, AnImageMovedOffItsBaseRunsThroughItsRelocations)
{
    const Exe exe = Genuine();
    w32::Result<w32::pe::Image> read = w32::pe::ReadImage(exe.b.data(), exe.b.size());
    ASSERT_TRUE(read) << read.why();
    const w32::pe::Image &pe = *read;
    ASSERT_FALSE(pe.relocations.empty());
    for (uint32_t newBase : {0xFFFFA000u, 0x1000u}) {
        SCOPED_TRACE(newBase);
        Exe moved = exe;
        const uint32_t delta = newBase - pe.imageBase;
        for (uint32_t rva : pe.relocations) {
            const uint8_t *at = w32::pe::FileBytes(pe, exe.b.data(), exe.b.size(), rva, 4);
            ASSERT_NE(at, nullptr);
            size_t off = size_t(at - exe.b.data());
            moved.Put32(off, moved.U32(off) + delta);
        }
        moved.Put32(moved.Opt() + 28, newBase);
        const std::string name = "relocated-" + std::to_string(newBase);
        std::string path = Write(name + ".exe", moved);
        std::string shot = OutputPath(name + ".png");
        unlink(shot.c_str());
        RunResult r = RunProgram(kRunExe, {path},
                                 {"W32_DRIVER=headless", "W32_HEADLESS_SCRIPT=" + PngCommand(shot), "W32_GDI_REPORT=1"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "run-exe: 0 GDI objects were still alive at exit.\n");
        Image picture;
        ASSERT_TRUE(ReadPng(shot, &picture));
        EXPECT_TRUE(ImagesEqual(name, ExpectedClient(kClientWidth, kClientHeight), picture));
    }
}

}  // namespace
