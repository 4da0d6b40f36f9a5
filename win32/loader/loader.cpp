// loader.cpp - mapping a PE32 image, binding its imports to the layer and
// entering it.
//
// Everything that can refuse the image is checked before anything is
// mapped: the reader's checks of the file, then what this process can give
// (i386 code, a GUI or console program, page-aligned sections that are
// never writable and executable at once, no TLS, every import a function of
// the binding table, and each part the image or the layer uses in a section
// that gives it the access that use needs). Then the image is mapped
// read-write at its base (or elsewhere, with its base relocations applied),
// its sections copied in, its import address table filled, and each section
// given its own protection. The image becomes the process's module, its
// .rsrc the module's resources, and its entry point runs on a stack of the
// image's reserve size. Running out of memory before the entry is a refusal
// too.
#include "loader/loader.h"

#include <windows.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/result.h"
#include "base/say.h"
#include "kernel32/process.h"
#include "kernel32/resources.h"
#include "loader/bindings.h"
#include "loader/pe_image.h"
#include "start/attach.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int w32_enter_image(void *entry, void *stackTop);

namespace w32::loader {
namespace {

constexpr uint32_t kPage = 4096;
constexpr size_t kMaxFileSize = size_t(256) << 20;
constexpr uint32_t kMaxStack = uint32_t(256) << 20;
constexpr uint32_t kMaxImage = uint32_t(1) << 30;
// The layer's own code (Xlib among it) runs on the program's stack too.
constexpr uint32_t kMinStack = uint32_t(64) << 10;
// Windows never maps the first 64 KiB, and the layer reads a pointer below
// it as an atom (a class name given by number): an image based there is
// moved.
constexpr uint32_t kLowestBase = 0x10000;
// Names from the image are cut in sentences; a path less soon.
constexpr size_t kPathQuoteLimit = 1024;

uint32_t PageUp(uint64_t n) { return uint32_t((n + kPage - 1) & ~uint64_t(kPage - 1)); }

// An open file, closed when it goes.
struct Fd {
    int fd;
    ~Fd() { close(fd); }
};

// The file's bytes. It is opened without waiting (a FIFO would otherwise
// block in open until a writer came) and must be a regular file.
Result<std::vector<uint8_t>> ReadWholeFile(const char *path)
{
    Fd f{open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0)
        return Fail(std::string("it cannot be opened (") + std::strerror(errno) + ")");
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return Fail(std::string("it cannot be examined (") + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode))
        return Fail("it is not a regular file");
    if (size_t(st.st_size) > kMaxFileSize)
        return Fail("it is larger than the 256 MiB run-exe reads");
    std::vector<uint8_t> out(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = read(f.fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(std::string("it cannot be read (") + (n < 0 ? std::strerror(errno) : "it shrank") + ")");
        got += size_t(n);
    }
    return out;
}

// A section's protection from its flags. Writable or executable pages are
// readable on x86 whatever the flags say; a section with none is no access.
int Protection(uint32_t characteristics)
{
    int prot = PROT_NONE;
    if (characteristics & (pe::kSectionRead | pe::kSectionWrite | pe::kSectionExecute))
        prot |= PROT_READ;
    if (characteristics & pe::kSectionWrite)
        prot |= PROT_WRITE;
    if (characteristics & pe::kSectionExecute)
        prot |= PROT_EXEC;
    return prot;
}

// Why [rva, rva + n) cannot be read once the image is mapped, or "" if it
// can: the headers are readable, a section as its flags say. `where` names
// the bytes and says where they are ("its resources lie").
std::string WhyNotReadable(const pe::Image &img, uint32_t rva, uint32_t n, const std::string &where)
{
    if (n == 0 || uint64_t(rva) + n <= img.sizeOfHeaders)
        return "";
    const pe::Section *s = pe::SectionAt(img, rva, n);
    if (s == nullptr)
        return where + " in no section";
    if (!(Protection(s->characteristics) & PROT_READ))
        return where + " in " + pe::SectionName(*s, size_t(s - img.sections.data())) + ", which is not readable";
    return "";
}

// What this process cannot give the image, or "" if it can run (its
// imports aside).
std::string WhyNotRunnable(const pe::Image &img)
{
    if (img.machine != pe::kMachineI386)
        return "it is code for machine " + pe::Hex(img.machine) + ", not i386";
    if (img.characteristics & pe::kFileDll)
        return "it is a DLL, not a program";
    if (!(img.characteristics & pe::kFileExecutable))
        return "it is not marked executable (an object file, or a failed link)";
    if (img.subsystem != pe::kSubsystemWindowsGui && img.subsystem != pe::kSubsystemWindowsConsole)
        return "its subsystem " + std::to_string(img.subsystem) + " is neither the Windows GUI nor the console";
    if (img.sectionAlignment < kPage)
        return "its section alignment " + pe::Hex(img.sectionAlignment) +
               " is below a page, so its sections cannot have protections of their own";
    if (img.entryRva == 0)
        return "it has no entry point";
    for (size_t i = 0; i < img.sections.size(); i++) {
        const pe::Section &s = img.sections[i];
        if ((s.characteristics & pe::kSectionWrite) && (s.characteristics & pe::kSectionExecute))
            return "its " + pe::SectionName(s, i) + " is both writable and executable";
        if (img.entryRva >= s.rva && img.entryRva - s.rva < s.virtualSize && !(s.characteristics & pe::kSectionExecute))
            return "its entry point lies in " + pe::SectionName(s, i) + ", which is not executable";
    }
    // The image reads its import address table; the layer reads the
    // resources' data where the image is mapped.
    for (const pe::ImportedDll &dll : img.imports)
        for (const pe::ImportedFunction &fn : dll.functions) {
            std::string why = WhyNotReadable(img, fn.iatRva, 4, "the import address table of " + Quoted(dll.dll) + " lies");
            if (!why.empty())
                return why;
        }
    for (const pe::Resource &r : img.resources) {
        std::string why = WhyNotReadable(img, r.dataRva, r.size, "its resources lie");
        if (!why.empty())
            return why;
    }
    if (img.tlsCallbacks != 0)
        return "it has TLS callbacks";
    if (img.hasTls)
        return "it uses thread-local storage, which needs a thread block the layer does not give";
    if (img.sizeOfImage > kMaxImage)
        return "its image of " + std::to_string(img.sizeOfImage) + " bytes is larger than run-exe maps (1 GiB)";
    if (img.stackReserve > kMaxStack)
        return "its stack reserve of " + std::to_string(img.stackReserve) + " bytes is more than run-exe gives (256 MiB)";
    return "";
}

// What this process cannot give the image; the bindings of its imports, in
// table order, if it can run.
Result<std::vector<const Binding *>> Bindings(const pe::Image &img)
{
    std::string why = WhyNotRunnable(img);
    if (!why.empty())
        return Fail(why);
    std::vector<const Binding *> bound;
    for (const pe::ImportedDll &dll : img.imports)
        for (const pe::ImportedFunction &fn : dll.functions) {
            if (fn.byOrdinal)
                return Fail("it imports ordinal " + std::to_string(fn.ordinal) + " of " + Quoted(dll.dll) +
                            ", and run-exe binds imports by name only");
            const Binding *b = FindBinding(dll.dll, fn.name);
            if (b == nullptr)
                return Fail("it imports " + Quoted(dll.dll + "!" + fn.name) + ", which the layer does not provide");
            bound.push_back(b);
        }
    return bound;
}

// The image's memory: at its base if that is free and above the first
// 64 KiB, or elsewhere when it has relocations (the reader's list of them
// is the one answer to whether it can move). MAP_FIXED_NOREPLACE never
// replaces a mapping (plain MAP_FIXED would silently map over the loader's
// own pages), and kernels older than 4.17 take it as a mere hint, hence the
// address check.
Result<uint8_t *> MapImage(const pe::Image &img)
{
    size_t size = PageUp(img.sizeOfImage);
    if (img.imageBase >= kLowestBase) {
        void *want = reinterpret_cast<void *>(uintptr_t(img.imageBase));
        void *p = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == want)
            return static_cast<uint8_t *>(p);
        if (p != MAP_FAILED)
            munmap(p, size);
    }
    if (img.relocations.empty())
        return Fail("its base address " + pe::Hex(img.imageBase) +
                    (img.imageBase < kLowestBase ? " lies in the first 64 KiB, where no program is mapped,"
                                                 : " is not free here") +
                    " and it has no relocations");
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return Fail("there is no room for its " + std::to_string(size) + "-byte image");
    return static_cast<uint8_t *>(p);
}

// The image's resources as the module's: the same entries, their data where
// the image is mapped.
std::vector<k32::ResourceEntry> ModuleResources(const pe::Image &img, const uint8_t *base)
{
    std::vector<k32::ResourceEntry> out;
    for (const pe::Resource &r : img.resources) {
        k32::ResourceEntry e;
        e.type = r.type;
        e.name = r.name;
        e.language = r.language;
        e.data = base + r.dataRva;
        e.size = r.size;
        out.push_back(std::move(e));
    }
    return out;
}

// The image's stack, above a guard page.
struct Stack {
    uint8_t *bottom;
    size_t size;
};

// A stack of `reserve` bytes with a guard page below it.
Result<Stack> MapStack(uint32_t reserve)
{
    size_t size = PageUp(reserve < kMinStack ? kMinStack : reserve);
    void *p = mmap(nullptr, size + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                   -1, 0);
    if (p == MAP_FAILED || mprotect(p, kPage, PROT_NONE) != 0)
        return Fail("there is no room for its " + std::to_string(size) + "-byte stack");
    return Stack{static_cast<uint8_t *>(p) + kPage, size};
}

// Under AddressSanitizer, the switches between run-exe's stack and the
// image's are told to it as fiber switches (w32_enter_image calls the three
// hooks below), so that it knows which stack the layer runs on; otherwise
// it takes the image's stack for a corrupted one of run-exe's.
#if defined(__SANITIZE_ADDRESS__)
struct {
    void *loaderFakeStack;
    const void *loaderBottom;
    size_t loaderSize;
} g_stacks;
#endif

// Say why the program at `path` cannot run, in its one sentence; the status
// of a refusal.
int Refuse(const char *path, const std::string &why)
{
    SayAs("run-exe", "%s cannot run here: %s.", Quoted(path, kPathQuoteLimit).c_str(), why.c_str());
    return kRefused;
}

// Everything up to the entry: read, check, map, bind and protect the image
// and make it the process's module. Returns the entry and the image's stack.
struct Entry {
    void *entry;
    Stack stack;
};

Result<Entry> Load(int argc, char **argv)
{
    Result<std::vector<uint8_t>> file = ReadWholeFile(argv[0]);
    if (!file)
        return Fail(file.why());
    Result<pe::Image> read = pe::ReadImage(file->data(), file->size());
    if (!read)
        return Fail(read.why());
    const pe::Image &img = *read;
    Result<std::vector<const Binding *>> bound = Bindings(img);
    if (!bound)
        return Fail(bound.why());

    Result<uint8_t *> mapped = MapImage(img);
    if (!mapped)
        return Fail(mapped.why());
    uint8_t *base = *mapped;
    Result<Stack> stack = MapStack(img.stackReserve);
    if (!stack)
        return Fail(stack.why());

    std::memcpy(base, file->data(), img.sizeOfHeaders);
    // A section with no raw data may name any file offset: it is not read.
    for (const pe::Section &s : img.sections)
        if (s.rawSize != 0)
            std::memcpy(base + s.rva, file->data() + s.rawOffset, s.rawSize);
    uint32_t delta = uint32_t(uintptr_t(base)) - img.imageBase;
    if (delta != 0)
        for (uint32_t rva : img.relocations) {
            uint32_t v;
            std::memcpy(&v, base + rva, 4);
            v += delta;
            std::memcpy(base + rva, &v, 4);
        }
    size_t next = 0;
    for (const pe::ImportedDll &dll : img.imports)
        for (const pe::ImportedFunction &fn : dll.functions) {
            uint32_t address = uint32_t(uintptr_t((*bound)[next++]->entry));
            std::memcpy(base + fn.iatRva, &address, 4);
        }

    // Writing is done: from here on no page is writable and executable.
    bool protectedOk = mprotect(base, PageUp(img.sizeOfImage), PROT_NONE) == 0 &&
                       mprotect(base, PageUp(img.sizeOfHeaders), PROT_READ) == 0;
    for (const pe::Section &s : img.sections)
        if (s.virtualSize != 0)
            protectedOk = protectedOk && mprotect(base + s.rva, PageUp(s.virtualSize), Protection(s.characteristics)) == 0;
    if (!protectedOk)
        return Fail(std::string("its sections cannot be protected (") + std::strerror(errno) + ")");
    *file = std::vector<uint8_t>();

    AttachProcess(argc, argv);
    k32::SetExecutableModule(reinterpret_cast<HMODULE>(base));
    k32::SetExecutableResources(ModuleResources(img, base));
    return Entry{base + img.entryRva, *stack};
}

}  // namespace

int RunExe(int argc, char **argv)
{
    Result<Entry> loaded = Fail("");
    try {
        loaded = Load(argc, argv);
    } catch (const std::bad_alloc &) {
        loaded = Fail("there is not enough memory to load it");
    }
    if (!loaded)
        return Refuse(argv[0], loaded.why());
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(&g_stacks.loaderFakeStack, loaded->stack.bottom, loaded->stack.size);
#endif
    k32::EntryReturned(UINT(w32_enter_image(loaded->entry, loaded->stack.bottom + loaded->stack.size)));
}

}  // namespace w32::loader

// The hooks of w32_enter_image: on the image's stack before the entry, on
// it after the entry returned, and back on run-exe's.
extern "C" [[gnu::visibility("hidden")]] void w32_on_image_stack()
{
#if defined(__SANITIZE_ADDRESS__)
    using w32::loader::g_stacks;
    __sanitizer_finish_switch_fiber(nullptr, &g_stacks.loaderBottom, &g_stacks.loaderSize);
#endif
}

extern "C" [[gnu::visibility("hidden")]] void w32_leaving_image_stack()
{
#if defined(__SANITIZE_ADDRESS__)
    using w32::loader::g_stacks;
    __sanitizer_start_switch_fiber(nullptr, g_stacks.loaderBottom, g_stacks.loaderSize);
#endif
}

extern "C" [[gnu::visibility("hidden")]] void w32_off_image_stack()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(w32::loader::g_stacks.loaderFakeStack, nullptr, nullptr);
#endif
}
