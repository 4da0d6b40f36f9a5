// pe_image.cpp - reading a PE32 image: headers, sections, imports,
// resources, base relocations, TLS.
//
// The layout is Microsoft's PE format: an MS-DOS header whose field at 0x3C
// gives the offset of "PE\0\0", the COFF file header (20 bytes), the PE32
// optional header (96 bytes and the data directories), then the section
// table (40 bytes a section). Directories name RVAs, which lie in the
// headers or in a section; a table is read from the file only where it lies
// in a section's file data. Any check that fails stops the read with its
// reason.
#include "loader/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/env.h"

namespace w32::pe {
namespace {

// The reason a read stops, thrown by Stop and caught in ReadImage.
struct Stopped {
    std::string why;
};

[[noreturn]] void Stop(std::string why)
{
    throw Stopped{std::move(why)};
}

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The most the tables may hold, in all: far beyond any real program (a
// large one imports a few thousand functions from a few dozen DLLs, their
// names some 100 KB, and carries a few thousand resources named in a few
// KB), small enough that a damaged or hostile file cannot make the read run
// long or take more than a few MB, however its tables point at each other.
constexpr size_t kMaxImportedDlls = 1024;
constexpr size_t kMaxImports = 65536;
constexpr size_t kMaxImportNameBytes = size_t(1) << 20;
constexpr size_t kMaxResources = 16384;
constexpr size_t kMaxResourceNameChars = 65536;
constexpr uint32_t kMaxTlsCallbacks = 1024;
constexpr size_t kMaxName = 512;


class Reader {
public:
    Reader(const uint8_t *file, size_t size, Image *img) : f_(file), size_(size), img_(img) {}

    void Read()
    {
        ReadHeaders();
        ReadSections();
        CheckDirectories();
        ReadImports();
        ReadResources();
        ReadRelocations();
        ReadTls();
    }

private:
    // ---- the file, by offset ----------------------------------------------

    const uint8_t *At(uint64_t off, uint64_t n, const char *what) const
    {
        if (off > size_ || n > size_ - off)
            Stop(std::string(what) + " is cut short (the file ends first)");
        return f_ + off;
    }
    uint16_t U16(uint64_t off, const char *what) const { return ReadWord(At(off, 2, what)); }
    uint32_t U32(uint64_t off, const char *what) const { return ReadDword(At(off, 4, what)); }

    // ---- the image, by RVA ----------------------------------------------------

    const uint8_t *Rva(uint32_t rva, uint32_t n, const std::string &what) const
    {
        const uint8_t *p = FileBytes(*img_, f_, size_, rva, n);
        if (p == nullptr)
            Stop(what + " at RVA " + Hex(rva) + " lies outside the file's section data");
        return p;
    }
    uint32_t RvaU32(uint32_t rva, const std::string &what) const { return ReadDword(Rva(rva, 4, what)); }

    // A NUL-terminated name at `rva`, within the headers' or one section's
    // data, found with one look-up whatever its length.
    std::string RvaString(uint32_t rva, const std::string &what) const
    {
        const uint8_t *p = Rva(rva, 1, what);
        size_t room = FileRoom(rva);
        const void *nul = std::memchr(p, 0, std::min(room, kMaxName + 1));
        if (nul == nullptr)
            Stop(what + " at RVA " + Hex(rva) +
                 (room > kMaxName ? " is longer than " + std::to_string(kMaxName) + " bytes"
                                  : " runs past the end of its section's data"));
        return std::string(reinterpret_cast<const char *>(p), size_t(static_cast<const uint8_t *>(nul) - p));
    }

    // How many file bytes there are from `rva` to the end of the headers' or
    // of its section's data, where Rva() found `rva` itself.
    size_t FileRoom(uint32_t rva) const
    {
        if (rva < img_->sizeOfHeaders && rva < size_)
            return std::min<size_t>(img_->sizeOfHeaders, size_) - rva;
        const Section *s = SectionAt(*img_, rva, 1);
        return s->rawSize - (rva - s->rva);
    }

    // Stop unless [rva, rva + n) lies in one section's memory.
    void InSection(uint32_t rva, uint32_t n, const std::string &what) const
    {
        if (SectionAt(*img_, rva, n) == nullptr)
            Stop(what + " at RVA " + Hex(rva) + " lies in no section");
    }

    // ---- headers ------------------------------------------------------------

    void ReadHeaders()
    {
        if (size_ < 0x40 || f_[0] != 'M' || f_[1] != 'Z')
            Stop("it is not a PE image (no MZ header)");
        uint32_t pe = U32(0x3C, "the MS-DOS header");
        if (uint64_t(pe) + 4 > size_ || ReadDword(f_ + pe) != 0x00004550)
            Stop("it is not a PE image (no PE signature), perhaps an MS-DOS program");
        uint64_t coff = uint64_t(pe) + 4;
        At(coff, 20, "the COFF file header");
        img_->machine = U16(coff, "");
        nSections_ = U16(coff + 2, "");
        optSize_ = U16(coff + 16, "");
        img_->characteristics = U16(coff + 18, "");

        opt_ = coff + 20;
        img_->magic = U16(opt_, "the optional header");
        if (img_->magic == 0x020B)
            Stop("it is a 64-bit (PE32+) image");
        if (img_->magic != kMagicPe32)
            Stop("its optional header has the unknown magic number " + Hex(img_->magic));
        if (optSize_ < 96)
            Stop("its optional header is shorter than a PE32 one");
        At(opt_, optSize_, "the optional header");
        img_->entryRva = U32(opt_ + 16, "");
        img_->imageBase = U32(opt_ + 28, "");
        img_->sectionAlignment = U32(opt_ + 32, "");
        img_->fileAlignment = U32(opt_ + 36, "");
        img_->osVersion[0] = U16(opt_ + 40, "");
        img_->osVersion[1] = U16(opt_ + 42, "");
        img_->subsystemVersion[0] = U16(opt_ + 48, "");
        img_->subsystemVersion[1] = U16(opt_ + 50, "");
        img_->sizeOfImage = U32(opt_ + 56, "");
        img_->sizeOfHeaders = U32(opt_ + 60, "");
        img_->subsystem = U16(opt_ + 68, "");
        img_->stackReserve = U32(opt_ + 72, "");
        uint32_t nDirs = U32(opt_ + 92, "");
        if (nDirs > kDirectoryCount || 96 + 8 * uint64_t(nDirs) > optSize_)
            Stop("its optional header claims " + std::to_string(nDirs) + " data directories, more than it holds");
        for (uint32_t i = 0; i < nDirs; i++) {
            img_->directories[i].rva = U32(opt_ + 96 + 8 * i, "");
            img_->directories[i].size = U32(opt_ + 100 + 8 * i, "");
            if (img_->directories[i].rva == 0 && i != kSecurityDir)  // absent, whatever its size says
                img_->directories[i] = Directory();
        }

        if (!PowerOfTwo(img_->sectionAlignment) || !PowerOfTwo(img_->fileAlignment) ||
            img_->fileAlignment > img_->sectionAlignment)
            Stop("its section alignment " + Hex(img_->sectionAlignment) + " and file alignment " +
                   Hex(img_->fileAlignment) + " are not powers of two, the first at least the second");
        if (img_->sizeOfHeaders > size_)
            Stop("its headers are cut short (the file ends first)");
        if (img_->sizeOfImage < img_->sizeOfHeaders)
            Stop("its image size is smaller than its headers");
        if (uint64_t(img_->imageBase) + img_->sizeOfImage > 0x100000000ull)
            Stop("its image does not fit below 4 GiB at its base " + Hex(img_->imageBase));
    }

    void ReadSections()
    {
        uint64_t table = opt_ + optSize_;
        if (table + 40ull * nSections_ > img_->sizeOfHeaders)
            Stop("its section table lies outside its headers");
        At(table, 40ull * nSections_, "the section table");
        uint64_t previousEnd = img_->sizeOfHeaders;
        std::string previous = "the headers";
        for (uint16_t i = 0; i < nSections_; i++) {
            const uint8_t *e = f_ + table + 40ull * i;
            Section s;
            for (int c = 0; c < 8 && e[c] != 0; c++)
                s.name.push_back(char(e[c]));
            uint32_t vsize = ReadDword(e + 8), raw = ReadDword(e + 16);
            s.rva = ReadDword(e + 12);
            s.rawOffset = ReadDword(e + 20);
            s.characteristics = ReadDword(e + 36);
            s.virtualSize = vsize != 0 ? vsize : raw;
            s.rawSize = std::min(raw, s.virtualSize);
            std::string name = SectionName(s, i);
            if (s.rva % img_->sectionAlignment != 0)
                Stop(name + " is not aligned to the section alignment");
            if (uint64_t(s.rva) + s.virtualSize > img_->sizeOfImage)
                Stop(name + " runs past the end of the image");
            // All of SizeOfRawData must be in the file, though only the part
            // within VirtualSize is mapped: a file cut short is damaged.
            if (raw != 0 && uint64_t(s.rawOffset) + raw > size_)
                Stop(name + " runs past the end of the file");
            if (s.rva < previousEnd)
                Stop(name + " overlaps " + previous);
            uint64_t span = (uint64_t(s.virtualSize) + img_->sectionAlignment - 1) & ~uint64_t(img_->sectionAlignment - 1);
            previousEnd = uint64_t(s.rva) + span;
            previous = name;
            img_->sections.push_back(s);
        }
        if (img_->entryRva != 0) {
            bool inside = false;
            for (const Section &s : img_->sections)
                inside |= img_->entryRva >= s.rva && img_->entryRva - s.rva < s.virtualSize;
            if (!inside)
                Stop("its entry point " + Hex(img_->entryRva) + " lies in no section");
        }
    }

    void CheckDirectories() const
    {
        for (size_t i = 0; i < kDirectoryCount; i++) {
            const Directory &d = img_->directories[i];
            if (d.rva == 0 && d.size == 0)
                continue;
            if (i == kSecurityDir ? uint64_t(d.rva) + d.size > size_
                                  : uint64_t(d.rva) + d.size > img_->sizeOfImage)
                Stop(std::string("its ") + DirectoryName(i) + " directory lies outside the " +
                       (i == kSecurityDir ? "file" : "image"));
        }
    }

    // ---- imports --------------------------------------------------------------

    // The import descriptors: each a DLL's name, its lookup table (the
    // functions' names or ordinals) and its address table, which the loader
    // fills and which must therefore lie in a section.
    void ReadImports()
    {
        uint32_t desc = img_->directories[kImportDir].rva;
        if (desc == 0)
            return;
        size_t functions = 0, nameBytes = 0;
        auto countName = [&](const std::string &name) {
            nameBytes += name.size() + 1;
            if (nameBytes > kMaxImportNameBytes)
                Stop("the names of its imports take more than " + std::to_string(kMaxImportNameBytes >> 20) + " MiB");
        };
        for (size_t n = 0;; n++, desc += 20) {
            if (n > kMaxImportedDlls)
                Stop("its import directory lists more than " + std::to_string(kMaxImportedDlls) + " DLLs");
            const uint8_t *d = Rva(desc, 20, "an import descriptor");
            uint32_t lookup = ReadDword(d), nameRva = ReadDword(d + 12), iat = ReadDword(d + 16);
            if (lookup == 0 && nameRva == 0 && iat == 0)
                return;
            ImportedDll dll;
            dll.dll = RvaString(nameRva, "an imported DLL's name");
            countName(dll.dll);
            const std::string quoted = Quoted(dll.dll);
            if (iat == 0)
                Stop("its imports from " + quoted + " have no address table");
            uint32_t table = lookup != 0 ? lookup : iat;
            for (uint32_t i = 0;; i++) {
                if (uint64_t(table) + 4 * uint64_t(i) + 4 > UINT32_MAX || uint64_t(iat) + 4 * uint64_t(i) + 4 > UINT32_MAX)
                    Stop("the import tables of " + quoted + " run past the end of the image");
                uint32_t e = RvaU32(table + 4 * i, "the import table of " + quoted);
                if (e == 0)
                    break;
                if (++functions > kMaxImports)
                    Stop("it imports more than " + std::to_string(kMaxImports) + " functions");
                ImportedFunction fn;
                fn.iatRva = iat + 4 * i;
                InSection(fn.iatRva, 4, "the import address table of " + quoted);
                if (e & 0x80000000u) {
                    fn.byOrdinal = true;
                    fn.ordinal = uint16_t(e);
                } else {
                    fn.name = RvaString(e + 2, "the name of a function imported from " + quoted);  // after the hint
                    countName(fn.name);
                }
                dll.functions.push_back(std::move(fn));
            }
            img_->imports.push_back(std::move(dll));
        }
    }

    // ---- resources: type, name, language ---------------------------------------

    struct DirEntry {
        ResourceId id;
        bool isTable = false;
        uint32_t offset = 0;  // from the start of the resource directory
    };

    // A directory table's entries; its offsets count from the directory's RVA.
    // Tables may share subtables, so the entries read in all are counted.
    std::vector<DirEntry> Entries(uint32_t offset)
    {
        const uint32_t base = img_->directories[kResourceDir].rva;
        const uint8_t *t = Rva(base + offset, 16, "a resource directory table");
        uint32_t n = uint32_t(ReadWord(t + 12)) + ReadWord(t + 14);
        resourceEntriesRead_ += n + 1;
        if (resourceEntriesRead_ > kMaxResources)
            Stop("its resource directory has more than " + std::to_string(kMaxResources) + " entries");
        const uint8_t *e = Rva(base + offset + 16, 8 * n, "a resource directory table's entries");
        std::vector<DirEntry> out(n);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t id = ReadDword(e + 8 * i), where = ReadDword(e + 8 * i + 4);
            if (id & 0x80000000u) {
                // A counted UTF-16 string.
                uint32_t at = base + (id & 0x7FFFFFFFu);
                uint16_t len = ReadWord(Rva(at, 2, "a resource name"));
                resourceNameChars_ += len;
                if (resourceNameChars_ > kMaxResourceNameChars)
                    Stop("the names in its resource directory are longer than " +
                         std::to_string(kMaxResourceNameChars) + " characters in all");
                const uint8_t *s = Rva(at + 2, 2u * len, "a resource name");
                out[i].id.isString = true;
                for (uint16_t c = 0; c < len; c++) {
                    uint16_t u = ReadWord(s + 2 * c);
                    out[i].id.name.push_back(u < 0x80 ? char(u) : '?');
                }
            } else {
                out[i].id.ordinal = uint16_t(id);
            }
            out[i].isTable = (where & 0x80000000u) != 0;
            out[i].offset = where & 0x7FFFFFFFu;
        }
        return out;
    }

    void ReadResources()
    {
        if (img_->directories[kResourceDir].rva == 0)
            return;
        const uint32_t base = img_->directories[kResourceDir].rva;
        for (const DirEntry &type : Entries(0)) {
            if (!type.isTable)
                Stop("its resource directory has a type without a name table");
            for (const DirEntry &name : Entries(type.offset)) {
                if (!name.isTable)
                    Stop("its resource directory has a name without a language table");
                for (const DirEntry &lang : Entries(name.offset)) {
                    if (lang.isTable || lang.id.isString)
                        Stop("its resource directory is deeper than type, name and language");
                    const uint8_t *leaf = Rva(base + lang.offset, 16, "a resource data entry");
                    Resource r;
                    r.type = type.id;
                    r.name = name.id;
                    r.language = lang.id.ordinal;
                    r.dataRva = ReadDword(leaf);
                    r.size = ReadDword(leaf + 4);
                    Rva(r.dataRva, r.size, "a resource's data");
                    img_->resources.push_back(r);
                }
            }
        }
    }

    // ---- base relocations ---------------------------------------------------------

    // The fix-ups, each inside a section; none when the image says they were
    // stripped, whatever the directory holds.
    void ReadRelocations()
    {
        const Directory &dir = img_->directories[kRelocDir];
        if (dir.rva == 0 || dir.size == 0 || (img_->characteristics & kFileRelocsStripped))
            return;
        const uint8_t *p = Rva(dir.rva, dir.size, "the base relocation directory");
        for (uint32_t pos = 0; pos < dir.size;) {
            if (dir.size - pos < 8)
                Stop("its base relocation directory ends inside a block header");
            uint32_t page = ReadDword(p + pos), blockSize = ReadDword(p + pos + 4);
            if (blockSize < 8 || blockSize % 2 != 0 || blockSize > dir.size - pos)
                Stop("its base relocation directory has a block of impossible size " + std::to_string(blockSize));
            for (uint32_t e = pos + 8; e + 2 <= pos + blockSize; e += 2) {
                uint16_t entry = ReadWord(p + e);
                unsigned type = entry >> 12;
                if (type == 0)  // padding
                    continue;
                if (type != 3)
                    Stop("it has a base relocation of type " + std::to_string(type) +
                           ", where a 32-bit image has only HIGHLOW");
                uint64_t target = uint64_t(page) + (entry & 0xFFF);
                if (target + 4 > img_->sizeOfImage)
                    Stop("a base relocation lies outside the image");
                InSection(uint32_t(target), 4, "a base relocation");
                img_->relocations.push_back(uint32_t(target));
            }
            pos += blockSize;
        }
    }

    // ---- thread-local storage -------------------------------------------------------

    void ReadTls()
    {
        const Directory &dir = img_->directories[kTlsDir];
        if (dir.rva == 0)
            return;
        img_->hasTls = true;
        uint32_t callbacks = RvaU32(dir.rva + 12, "the TLS directory");  // AddressOfCallBacks, a VA
        if (callbacks == 0)
            return;
        if (callbacks < img_->imageBase || callbacks - img_->imageBase >= img_->sizeOfImage)
            Stop("its TLS callback list lies outside the image");
        uint32_t rva = callbacks - img_->imageBase;
        for (uint32_t i = 0;; i++) {
            if (i > kMaxTlsCallbacks)
                Stop("its TLS callback list has no end");
            if (RvaU32(rva + 4 * i, "the TLS callback list") == 0)
                break;
            img_->tlsCallbacks++;
        }
    }

    const uint8_t *f_;
    size_t size_;
    Image *img_;
    uint16_t nSections_ = 0;
    uint16_t optSize_ = 0;
    uint64_t opt_ = 0;
    size_t resourceEntriesRead_ = 0;
    size_t resourceNameChars_ = 0;
};

}  // namespace

std::string SectionName(const Section &s, size_t index)
{
    return "section " + (s.name.empty() ? "#" + std::to_string(index + 1) : Quoted(s.name));
}

std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(v));
    return buf;
}

const char *DirectoryName(size_t index)
{
    static const char *const kNames[kDirectoryCount] = {
        "export", "import", "resource", "exception", "certificate", "base relocation", "debug", "architecture",
        "global pointer", "TLS", "load configuration", "bound import", "import address table", "delay import",
        "COM runtime", "reserved"};
    return index < kDirectoryCount ? kNames[index] : "unknown";
}

namespace {

// The last section starting at or below `rva`: sections are sorted and do
// not overlap, so it is the only one that can hold `rva`. nullptr if none.
const Section *SectionFrom(const Image &image, uint32_t rva)
{
    auto it = std::upper_bound(image.sections.begin(), image.sections.end(), rva,
                               [](uint32_t r, const Section &s) { return r < s.rva; });
    return it == image.sections.begin() ? nullptr : &*(it - 1);
}

}  // namespace

const Section *SectionAt(const Image &image, uint32_t rva, uint32_t n)
{
    const Section *s = SectionFrom(image, rva);
    return s != nullptr && uint64_t(rva) + n - s->rva <= s->virtualSize ? s : nullptr;
}

const uint8_t *FileBytes(const Image &image, const uint8_t *file, size_t size, uint32_t rva, uint32_t n)
{
    uint64_t end = uint64_t(rva) + n;
    if (end <= image.sizeOfHeaders && end <= size)
        return file + rva;
    const Section *s = SectionFrom(image, rva);
    if (s != nullptr && end - s->rva <= s->rawSize && uint64_t(s->rawOffset) + s->rawSize <= size)
        return file + s->rawOffset + (rva - s->rva);
    return nullptr;
}

Result<Image> ReadImage(const uint8_t *file, size_t size)
{
    if (file == nullptr)
        size = 0;
    try {
        Image image;
        Reader(file, size, &image).Read();
        return image;
    } catch (const Stopped &s) {
        return Fail(s.why);
    } catch (const std::bad_alloc &) {
        return Fail("there is not enough memory to read it");
    }
}

}  // namespace w32::pe
