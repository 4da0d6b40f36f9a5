// pe_file.cpp - reading PE32 images and .res files for the tests. Every
// offset is checked against the file; a bad one ends the parse with a reason.
#include "pe_file.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace pe {
namespace {

// Turns raw file bytes into the Image and Resource structures that the tests inspect. ReadImage
// runs the header, import and resource passes in that order over one Bytes view, and the later two
// turn RVAs into file positions through the sections that the header pass stored. ReadRes walks
// the entries of a .res file with the same reader. Damage found at any depth is thrown as Damaged,
// which these two entry points catch and turn into false plus a reason. ReadFile and FindMapSymbol
// stand apart from that scheme.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Little-endian reads at file offsets, bounds-checked.
class Bytes {
public:
    explicit Bytes(const std::vector<uint8_t> &b) : b_(b) {}

    size_t size() const { return b_.size(); }
    void Need(uint64_t off, uint64_t n, const char *what) const
    {
        // Subtracting only after off is known to be within the file keeps the test from wrapping,
        // as off + n could. With 100 bytes, off 98 and n 4, 4 > 2 throws.
        if (off > b_.size() || n > b_.size() - off)
            throw Damaged(std::string(what) + " lies outside the file");
    }
    uint8_t U8(uint64_t off) const
    {
        Need(off, 1, "a byte");
        return b_[off];
    }
    uint16_t U16(uint64_t off) const
    {
        Need(off, 2, "a 16-bit field");
        return uint16_t(b_[off] | b_[off + 1] << 8);
    }
    uint32_t U32(uint64_t off) const
    {
        Need(off, 4, "a 32-bit field");
        // Each byte is widened to uint32_t before shifting, because a plain uint8_t would promote
        // to int and a high byte shifted by 24 could reach the sign bit.
        return uint32_t(b_[off]) | uint32_t(b_[off + 1]) << 8 | uint32_t(b_[off + 2]) << 16 |
               uint32_t(b_[off + 3]) << 24;
    }
    std::string CString(uint64_t off) const
    {
        std::string s;
        // A string with no terminator runs to the end of the file, where U8 throws, so the loop
        // cannot read past the buffer.
        for (uint8_t c; (c = U8(off)) != 0; off++)
            s += char(c);
        return s;
    }
    std::vector<uint8_t> Slice(uint64_t off, uint64_t n) const
    {
        Need(off, n, "a block of data");
        return std::vector<uint8_t>(b_.begin() + off, b_.begin() + off + n);
    }

private:
    // Held by reference, so the file's vector must outlive this object; Slice returns copies,
    // which do not depend on it.
    const std::vector<uint8_t> &b_;
};

std::string Hex(uint32_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// Maps an address in the loaded image to a position in the file. For a section with rva 0x1000 and
// rawOffset 0x400, RVA 0x1010 gives 0x410. Both sizes limit the match: beyond rawSize there are no
// bytes in the file, and beyond virtualSize the bytes are only padding.
uint64_t FileOffset(const Image &img, uint32_t rva)
{
    for (const Section &s : img.sections)
        if (rva >= s.rva && rva - s.rva < s.rawSize && rva - s.rva < s.virtualSize)
            return uint64_t(s.rawOffset) + (rva - s.rva);
    throw Damaged("RVA " + Hex(rva) + " is in no section's file data");
}

void ReadHeaders(const Bytes &f, Image *img)
{
    if (f.U16(0) != 0x5A4D)
        throw Damaged("no MZ signature");
    uint32_t peOff = f.U32(0x3C);
    if (f.U32(peOff) != 0x00004550)
        throw Damaged("no PE signature");
    uint64_t coff = peOff + 4;
    img->machine = f.U16(coff);
    uint16_t nSections = f.U16(coff + 2);
    uint16_t optSize = f.U16(coff + 16);
    img->characteristics = f.U16(coff + 18);

    uint64_t opt = coff + 20;
    img->magic = f.U16(opt);
    if (img->magic != 0x10B)
        throw Damaged("not a PE32 optional header: magic " + Hex(img->magic));
    img->entryRva = f.U32(opt + 16);
    img->imageBase = f.U32(opt + 28);
    img->subsystem = f.U16(opt + 68);
    img->osVersion[0] = f.U16(opt + 40);
    img->osVersion[1] = f.U16(opt + 42);
    img->subsystemVersion[0] = f.U16(opt + 48);
    img->subsystemVersion[1] = f.U16(opt + 50);
    uint32_t nDirs = f.U32(opt + 92);
    // The count comes from the file, so it is capped at the 16 slots of the array; directories the
    // file omits stay zero, which the later passes take as absent.
    for (uint32_t i = 0; i < nDirs && i < 16; i++) {
        img->directories[i].rva = f.U32(opt + 96 + 8 * i);
        img->directories[i].size = f.U32(opt + 100 + 8 * i);
    }

    // The section table is located by the header's stated size, not by the number of directories
    // read.
    uint64_t sec = opt + optSize;
    for (uint16_t i = 0; i < nSections; i++, sec += 40) {
        f.Need(sec, 40, "the section table");
        Section s;
        // A name that fills all 8 bytes has no NUL, so the length bounds the loop too.
        for (int c = 0; c < 8 && f.U8(sec + c) != 0; c++)
            s.name += char(f.U8(sec + c));
        s.virtualSize = f.U32(sec + 8);
        s.rva = f.U32(sec + 12);
        s.rawSize = f.U32(sec + 16);
        s.rawOffset = f.U32(sec + 20);
        img->sections.push_back(s);
    }
}

void ReadImports(const Bytes &f, Image *img)
{
    if (img->directories[kImportDir].rva == 0)
        return;
    // The directory's size is not used: an all-zero descriptor ends the list, and a list without
    // one ends in a throw.
    for (uint64_t d = FileOffset(*img, img->directories[kImportDir].rva);; d += 20) {
        uint32_t lookup = f.U32(d), nameRva = f.U32(d + 12), iat = f.U32(d + 16);
        if (lookup == 0 && nameRva == 0 && iat == 0)
            return;
        Import imp;
        imp.dll = f.CString(FileOffset(*img, nameRva));
        // The lookup table is optional; without it, the address table in the file holds the same
        // entries.
        uint64_t t = FileOffset(*img, lookup != 0 ? lookup : iat);
        for (;; t += 4) {
            uint32_t e = f.U32(t);
            if (e == 0)
                break;
            // The top bit marks an import by ordinal; otherwise the entry is the RVA of a hint and
            // name.
            if (e & 0x80000000u)
                imp.ordinals++;
            else
                imp.names.push_back(f.CString(FileOffset(*img, e) + 2));  // after the hint
        }
        img->imports.push_back(imp);
    }
}

// A string name in the resource tree: a length, then UTF-16 units.
std::string ResourceString(const Bytes &f, uint64_t off)
{
    uint16_t n = f.U16(off);
    std::string s;
    for (uint16_t i = 0; i < n; i++)
        s += char(f.U16(off + 2 + 2 * i));
    return s;
}

void ReadResources(const Bytes &f, Image *img)
{
    if (img->directories[kResourceDir].rva == 0)
        return;
    uint64_t base = FileOffset(*img, img->directories[kResourceDir].rva);

    // Entries of the directory table at `table` (an offset from `base`).
    struct Entry {
        ResId id;
        bool isTable;
        uint32_t offset;
    };
    auto entries = [&](uint32_t table) {
        uint64_t t = base + table;
        // Named entries and numbered ones are counted separately but stored in one run, 8 bytes
        // each, after the 16-byte table header.
        int n = f.U16(t + 12) + f.U16(t + 14);
        std::vector<Entry> out;
        for (int i = 0; i < n; i++) {
            uint32_t id = f.U32(t + 16 + 8 * i), where = f.U32(t + 20 + 8 * i);
            Entry e;
            if (id & 0x80000000u) {
                e.id.isString = true;
                e.id.name = ResourceString(f, base + (id & 0x7FFFFFFFu));
            } else {
                e.id.ordinal = uint16_t(id);
            }
            // The top bit tells a subtable from a data leaf; the remaining bits are an offset from
            // base in both cases.
            e.isTable = (where & 0x80000000u) != 0;
            e.offset = where & 0x7FFFFFFFu;
            out.push_back(e);
        }
        return out;
    };

    for (const Entry &type : entries(0)) {
        if (!type.isTable)
            throw Damaged("a resource type without a name table");
        for (const Entry &name : entries(type.offset)) {
            if (!name.isTable)
                throw Damaged("a resource name without a language table");
            for (const Entry &lang : entries(name.offset)) {
                if (lang.isTable || lang.id.isString)
                    throw Damaged("a resource tree deeper than type, name, language");
                uint64_t leaf = base + lang.offset;
                Resource r;
                r.type = type.id;
                r.name = name.id;
                r.language = lang.id.ordinal;
                // Unlike the tree's own offsets, the leaf gives its data as an RVA, so it goes
                // through the sections.
                r.data = f.Slice(FileOffset(*img, f.U32(leaf)), f.U32(leaf + 4));
                img->resources.push_back(r);
            }
        }
    }
}

// A .res type or name field at `*off`: 0xFFFF and an ordinal, or a
// NUL-terminated UTF-16 string. Advances `*off`.
ResId ResField(const Bytes &f, uint64_t *off)
{
    ResId id;
    // The ordinal form takes 4 bytes; the string "AB" takes 6, terminator included.
    if (f.U16(*off) == 0xFFFF) {
        id.ordinal = f.U16(*off + 2);
        *off += 4;
        return id;
    }
    id.isString = true;
    for (uint16_t c; (c = f.U16(*off)) != 0; *off += 2)
        id.name += char(c);
    *off += 2;
    return id;
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadImage(const std::vector<uint8_t> &file, Image *out, std::string *why)
{
    *out = Image();
    try {
        Bytes f(file);
        // Must come first: the other passes need its directories and sections.
        ReadHeaders(f, out);
        ReadImports(f, out);
        ReadResources(f, out);
        return true;
    } catch (const Damaged &e) {
        *why = e.what();
        *out = Image();
        return false;
    }
}

bool ReadRes(const std::vector<uint8_t> &file, std::vector<Resource> *out, std::string *why)
{
    out->clear();
    try {
        Bytes f(file);
        for (uint64_t off = 0; off < f.size();) {
            uint32_t dataSize = f.U32(off), headerSize = f.U32(off + 4);
            uint64_t p = off + 8;
            Resource r;
            r.type = ResField(f, &p);
            r.name = ResField(f, &p);
            // Rounds up to a multiple of 4, since names of odd length leave the fixed fields
            // unaligned: 30 becomes 32.
            p = (p + 3) & ~uint64_t(3);
            r.language = f.U16(p + 6);  // after DataVersion and MemoryFlags
            r.data = f.Slice(off + headerSize, dataSize);
            bool empty = dataSize == 0 && !r.type.isString && r.type.ordinal == 0;
            if (!empty)
                out->push_back(r);
            // Entries start on 4-byte boundaries: a 32-byte header with 5 bytes of data at offset
            // 0 puts the next at 40.
            off = (off + headerSize + dataSize + 3) & ~uint64_t(3);
        }
        return true;
    } catch (const Damaged &e) {
        *why = e.what();
        out->clear();
        return false;
    }
}

bool FindMapSymbol(const std::string &mapText, const std::string &symbol, uint64_t *address,
                   std::string *object)
{
    // Lines of the publics list: "sect:offset  symbol  address  object".
    std::istringstream lines(mapText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string where, name, addr, obj;
        // Lines with fewer than four words, such as headings and blanks, are skipped, and the
        // first match wins. The outputs are left untouched when nothing matches.
        if (!(words >> where >> name >> addr >> obj) || name != symbol)
            continue;
        *address = std::stoull(addr, nullptr, 16);
        *object = obj;
        return true;
    }
    return false;
}

}  // namespace pe
