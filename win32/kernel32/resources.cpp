// resources.cpp - reading a compiled .res image and finding entries in it.
//
// A 32-bit .res is a run of entries, each a header followed by its data,
// both DWORD-aligned. It opens with an empty entry (type 0, name 0) that
// tells it from a 16-bit file. Header layout:
//   DWORD DataSize, DWORD HeaderSize, TYPE, NAME, (pad to DWORD),
//   DWORD DataVersion, WORD MemoryFlags, WORD LanguageId,
//   DWORD Version, DWORD Characteristics
// where TYPE and NAME are either FFFF + WORD ordinal or a NUL-terminated
// UTF-16 string.
#include "kernel32/resources.h"

#include "base/bytes.h"
#include "base/env.h"
#include "base/say.h"
#include "kernel32/kernel32_state.h"
#include "kernel32/process.h"

extern "C" {
// Defined by the executable's embedded .res object; absent in programs
// without resources.
extern const unsigned char w32_resources_begin[] __attribute__((weak));
extern const unsigned char w32_resources_end[] __attribute__((weak));
}

namespace w32::k32 {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

void UpperCase(std::string *s)
{
    for (char &c : *s)
        c = UpperAscii(c);
}

// Read a TYPE or NAME field at p (within [p, end)); advance p.
bool ReadId(const BYTE *&p, const BYTE *end, ResourceId *id)
{
    if (end - p < 2)
        return false;
    if (ReadWord(p) == 0xFFFF) {
        if (end - p < 4)
            return false;
        id->isString = false;
        id->ordinal = ReadWord(p + 2);
        p += 4;
        return true;
    }
    id->isString = true;
    id->name.clear();
    for (;;) {
        if (end - p < 2)
            return false;
        uint16_t c = ReadWord(p);
        p += 2;
        if (c == 0)
            return true;
        id->name.push_back(c < 0x80 ? UpperAscii(char(c)) : '?');
    }
}

bool SameId(const ResourceId &a, const ResourceId &b)
{
    return a.isString == b.isString && (a.isString ? a.name == b.name : a.ordinal == b.ordinal);
}

}  // namespace

Result<std::vector<ResourceEntry>> ParseResources(const BYTE *data, size_t size)
{
    std::vector<ResourceEntry> out;
    auto fail = [](const char *reason) { return Error{reason}; };
    if (size == 0)
        return out;
    if (data == nullptr)
        return fail("there is no data");
    size_t pos = 0;
    bool first = true;
    while (pos < size) {
        if (size - pos < 32)
            return fail("an entry header is cut short");
        const BYTE *entry = data + pos;
        uint32_t dataSize = ReadDword(entry);
        uint32_t headerSize = ReadDword(entry + 4);
        if (headerSize < 32 || headerSize % 4 != 0 || headerSize > size - pos)
            return fail("an entry header has an impossible size");
        const BYTE *hdrEnd = entry + headerSize;
        const BYTE *p = entry + 8;
        ResourceEntry e;
        if (!ReadId(p, hdrEnd, &e.type) || !ReadId(p, hdrEnd, &e.name))
            return fail("a resource type or name runs past its header");
        p = entry + ((p - entry + 3) & ~size_t(3));
        if (hdrEnd - p < 16)
            return fail("an entry header is cut short");
        e.language = ReadWord(p + 6);
        if (dataSize > size - pos - headerSize)
            return fail("an entry's data runs past the end");
        e.data = hdrEnd;
        e.size = dataSize;
        bool isNullEntry = !e.type.isString && e.type.ordinal == 0 && !e.name.isString && e.name.ordinal == 0;
        if (first && !(isNullEntry && dataSize == 0))
            return fail("it does not start with the empty entry of a 32-bit .res");
        first = false;
        if (!isNullEntry)
            out.push_back(e);
        size_t next = pos + headerSize + ((size_t(dataSize) + 3) & ~size_t(3));
        pos = next > size ? size : next;
    }
    return out;
}

// The ID of a type or name argument, as the lookup sees it.
static ResourceId ResourceIdFrom(LPCSTR idOrName)
{
    ResourceId id;
    if (IS_INTRESOURCE(idOrName)) {
        id.isString = false;
        id.ordinal = WORD(UINT_PTR(idOrName));
        return id;
    }
    if (idOrName[0] == '#') {  // "#101" names ordinal 101, as FindResource reads it
        unsigned v = 0;
        const char *s = idOrName + 1;
        while (*s >= '0' && *s <= '9' && v <= 0xFFFF)
            v = v * 10 + unsigned(*s++ - '0');
        if (*s == 0 && s != idOrName + 1 && v <= 0xFFFF) {
            id.isString = false;
            id.ordinal = WORD(v);
            return id;
        }
    }
    id.isString = true;
    for (const char *s = idOrName; *s; s++)
        id.name.push_back(UpperAscii(*s));
    return id;
}

void SetExecutableResources(std::vector<ResourceEntry> entries)
{
    for (ResourceEntry &e : entries) {
        UpperCase(&e.type.name);
        UpperCase(&e.name.name);
    }
    g_kernel32.resources = std::move(entries);
    g_kernel32.resourcesLoaded = true;
}

// The executable's resource index, read on first use.
static const std::vector<ResourceEntry> &ExecutableResources()
{
    if (!g_kernel32.resourcesLoaded) {
        g_kernel32.resourcesLoaded = true;
        const BYTE *begin = w32_resources_begin;
        const BYTE *end = w32_resources_end;
        if (begin && end && end > begin) {
            Result<std::vector<ResourceEntry>> parsed = ParseResources(begin, size_t(end - begin));
            if (parsed)
                g_kernel32.resources = std::move(*parsed);
            else
                Say("the executable's resources are damaged (%s), so it has none.", parsed.why().c_str());
        }
    }
    return g_kernel32.resources;
}

ResourceLookup LookUpModuleResource(HMODULE hmod, LPCSTR type, LPCSTR name)
{
    ResourceLookup out;
    if (hmod == nullptr || hmod != ExecutableModule() || type == nullptr || name == nullptr)
        return out;
    ResourceId t = ResourceIdFrom(type), n = ResourceIdFrom(name);
    const std::vector<ResourceEntry> &all = ExecutableResources();
    out.result = Lookup::NoType;
    for (size_t i = 0; i < all.size(); i++) {
        const ResourceEntry &e = all[i];
        if (!SameId(e.type, t))
            continue;
        if (!SameId(e.name, n)) {
            if (out.result == Lookup::NoType)
                out.result = Lookup::NoName;
            continue;
        }
        if (PRIMARYLANGID(e.language) == LANG_NEUTRAL)
            return ResourceLookup{Lookup::Found, i};
        if (out.result != Lookup::Found)
            out = ResourceLookup{Lookup::Found, i};
    }
    return out;
}

const ResourceEntry *FindModuleResource(HMODULE hmod, LPCSTR type, LPCSTR name)
{
    ResourceLookup found = LookUpModuleResource(hmod, type, name);
    return found.result == Lookup::Found ? ModuleResourceAt(found.index) : nullptr;
}

std::string ResourceNameText(LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return std::to_string(unsigned(UINT_PTR(name)));
    return Quoted(name);
}

const ResourceEntry *ModuleResourceAt(size_t index)
{
    const std::vector<ResourceEntry> &all = ExecutableResources();
    return index < all.size() ? &all[index] : nullptr;
}

}  // namespace w32::k32
