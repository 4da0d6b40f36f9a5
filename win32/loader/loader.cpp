// loader.cpp - mapping a PE32 image, binding its imports to the layer and
// entering it.
//
// Everything that can refuse the image is checked before anything is
// mapped: the reader's checks of the file, then what this process can give
// (i386 code, a GUI program, page-aligned sections that are never writable
// and executable at once, no TLS, every import a function of the binding
// table). Then the image is mapped read-write at its base (or elsewhere,
// with its base relocations applied), its sections copied in, its import
// address table filled, and each section given its own protection. The
// image becomes the process's module, its .rsrc the module's resources, and
// its entry point runs on a stack of the image's reserve size.
#include "loader/loader.h"

#include <windows.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32/process.h"
#include "kernel32/resources.h"
#include "loader/bindings.h"
#include "loader/pe_image.h"

extern "C" int w32_enter_image(void *entry, void *stackTop);

namespace w32::loader {
namespace {

constexpr uint32_t kPage = 4096;
constexpr size_t kMaxFileSize = size_t(256) << 20;
constexpr uint32_t kMaxStack = uint32_t(256) << 20;
constexpr uint32_t kMaxImage = uint32_t(1) << 30;
// The layer's own code (Xlib among it) runs on the program's stack too.
constexpr uint32_t kMinStack = uint32_t(64) << 10;

uint32_t PageUp(uint64_t n) { return uint32_t((n + kPage - 1) & ~uint64_t(kPage - 1)); }

std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(v));
    return buf;
}

bool ReadWholeFile(const char *path, std::vector<uint8_t> *out, std::string *why)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        *why = "it is not a regular file";
        ok = false;
    } else if (ok && size_t(st.st_size) > kMaxFileSize) {
        *why = "it is larger than the 256 MiB run-exe reads";
        ok = false;
    }
    if (ok) {
        out->resize(size_t(st.st_size));
        size_t got = 0;
        while (got < out->size()) {
            ssize_t n = read(fd, out->data() + got, out->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *why = std::string("it cannot be read (") + (n < 0 ? std::strerror(errno) : "it shrank") + ")";
                ok = false;
                break;
            }
            got += size_t(n);
        }
    }
    close(fd);
    return ok;
}

// What this process cannot give the image, or "" if it can run.
std::string WhyNotRunnable(const pe::Image &img, std::vector<const Binding *> *bound)
{
    if (img.machine != pe::kMachineI386)
        return "it is code for machine " + Hex(img.machine) + ", not i386";
    if (img.characteristics & pe::kFileDll)
        return "it is a DLL, not a program";
    if (!(img.characteristics & pe::kFileExecutable))
        return "it is not marked executable (an object file, or a failed link)";
    if (img.subsystem == pe::kSubsystemWindowsConsole)
        return "it is a console program, and run-exe runs Windows GUI programs only";
    if (img.subsystem != pe::kSubsystemWindowsGui)
        return "its subsystem " + std::to_string(img.subsystem) + " is not the Windows GUI";
    if (img.sectionAlignment < kPage)
        return "its section alignment " + Hex(img.sectionAlignment) +
               " is below a page, so its sections cannot have protections of their own";
    if (img.entryRva == 0)
        return "it has no entry point";
    for (const pe::Section &s : img.sections) {
        if ((s.characteristics & pe::kSectionWrite) && (s.characteristics & pe::kSectionExecute))
            return "its section " + s.name + " is both writable and executable";
        if (img.entryRva >= s.rva && img.entryRva - s.rva < s.virtualSize && !(s.characteristics & pe::kSectionExecute))
            return "its entry point lies in section " + s.name + ", which is not executable";
    }
    if (img.tlsCallbacks != 0)
        return "it has TLS callbacks";
    if (img.hasTls)
        return "it uses thread-local storage, which needs a thread block the layer does not give";
    if (img.sizeOfImage > kMaxImage)
        return "its image of " + std::to_string(img.sizeOfImage) + " bytes is larger than run-exe maps (1 GiB)";
    if (img.stackReserve > kMaxStack)
        return "its stack reserve of " + std::to_string(img.stackReserve) + " bytes is more than run-exe gives (256 MiB)";
    bound->clear();
    for (const pe::ImportedDll &dll : img.imports)
        for (const pe::ImportedFunction &fn : dll.functions) {
            if (fn.byOrdinal)
                return "it imports ordinal " + std::to_string(fn.ordinal) + " of " + dll.dll +
                       ", and run-exe binds imports by name only";
            const Binding *b = FindBinding(dll.dll, fn.name);
            if (b == nullptr)
                return "it imports " + dll.dll + "!" + fn.name + ", which the layer does not provide";
            bound->push_back(b);
        }
    return "";
}

// The image's memory: at its base if that is free, or elsewhere when it has
// relocations. MAP_FIXED_NOREPLACE never replaces a mapping (plain
// MAP_FIXED would silently map over the loader's own pages), and kernels
// older than 4.17 take it as a mere hint, hence the address check.
uint8_t *MapImage(const pe::Image &img, std::string *why)
{
    size_t size = PageUp(img.sizeOfImage);
    void *want = reinterpret_cast<void *>(uintptr_t(img.imageBase));
    void *p = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == want)
        return static_cast<uint8_t *>(p);
    if (p != MAP_FAILED)
        munmap(p, size);
    if ((img.characteristics & pe::kFileRelocsStripped) || img.directories[pe::kRelocDir].size == 0) {
        *why = "its base address " + Hex(img.imageBase) + " is not free here and it has no relocations";
        return nullptr;
    }
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        *why = "there is no room for its " + std::to_string(size) + "-byte image";
        return nullptr;
    }
    return static_cast<uint8_t *>(p);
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

// The image's resources as the module's: the same entries, their data where
// the image is mapped.
std::vector<k32::ResourceEntry> ModuleResources(const pe::Image &img, const uint8_t *base)
{
    auto id = [](const pe::ResourceId &r) {
        k32::ResourceId out;
        out.isOrdinal = !r.isString;
        out.ordinal = r.ordinal;
        out.name = r.name;
        return out;
    };
    std::vector<k32::ResourceEntry> out;
    for (const pe::Resource &r : img.resources) {
        k32::ResourceEntry e;
        e.type = id(r.type);
        e.name = id(r.name);
        e.language = r.language;
        e.data = base + r.dataRva;
        e.size = r.size;
        out.push_back(std::move(e));
    }
    return out;
}

// A stack of `reserve` bytes with a guard page below it; its top.
void *MapStack(uint32_t reserve, std::string *why)
{
    size_t size = PageUp(reserve < kMinStack ? kMinStack : reserve);
    void *p = mmap(nullptr, size + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                   -1, 0);
    if (p == MAP_FAILED || mprotect(p, kPage, PROT_NONE) != 0) {
        *why = "there is no room for its " + std::to_string(size) + "-byte stack";
        return nullptr;
    }
    return static_cast<uint8_t *>(p) + kPage + size;
}

int Refuse(const char *path, const std::string &why)
{
    std::fprintf(stderr, "run-exe: %s cannot run here: %s.\n", path, why.c_str());
    return kRefused;
}

}  // namespace

int RunExe(int argc, char **argv)
{
    const char *path = argv[0];
    std::vector<uint8_t> file;
    std::string why;
    if (!ReadWholeFile(path, &file, &why))
        return Refuse(path, why);
    pe::Image img;
    if (!pe::ReadImage(file.data(), file.size(), &img, &why))
        return Refuse(path, why);
    std::vector<const Binding *> bound;
    why = WhyNotRunnable(img, &bound);
    if (!why.empty())
        return Refuse(path, why);

    uint8_t *base = MapImage(img, &why);
    if (base == nullptr)
        return Refuse(path, why);
    void *stackTop = MapStack(img.stackReserve, &why);
    if (stackTop == nullptr)
        return Refuse(path, why);

    std::memcpy(base, file.data(), img.sizeOfHeaders);
    for (const pe::Section &s : img.sections)
        std::memcpy(base + s.rva, file.data() + s.rawOffset, s.rawSize);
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
            uint32_t address = uint32_t(uintptr_t(bound[next++]->entry));
            std::memcpy(base + fn.iatRva, &address, 4);
        }

    // Writing is done: from here on no page is writable and executable.
    bool protectedOk = mprotect(base, PageUp(img.sizeOfImage), PROT_NONE) == 0 &&
                       mprotect(base, PageUp(img.sizeOfHeaders), PROT_READ) == 0;
    for (const pe::Section &s : img.sections)
        if (s.virtualSize != 0)
            protectedOk = protectedOk && mprotect(base + s.rva, PageUp(s.virtualSize), Protection(s.characteristics)) == 0;
    if (!protectedOk)
        return Refuse(path, std::string("its sections cannot be protected (") + std::strerror(errno) + ")");
    file = std::vector<uint8_t>();

    k32::InitProcess(argc, argv);
    k32::SetExecutableModule(reinterpret_cast<HMODULE>(base));
    k32::SetExecutableResources(ModuleResources(img, base));

    ExitProcess(UINT(w32_enter_image(base + img.entryRva, stackTop)));
    return 0;  // not reached
}

}  // namespace w32::loader
