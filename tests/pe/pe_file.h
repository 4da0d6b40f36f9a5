// pe_file.h - a small reader for what the tests check in ZantBug.exe: the
// headers, sections, imports and resources of a PE32 image, the entries of
// a .res file, and symbols of the linker's map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

struct Section {
    std::string name;
    uint32_t rva = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
};

struct Import {
    std::string dll;
    std::vector<std::string> names;  // imports by name, in table order
    int ordinals = 0;                // imports by ordinal
};

// A resource type or name: an ordinal, or a string (ASCII only here).
struct ResId {
    bool isString = false;
    uint16_t ordinal = 0;
    std::string name;
};

struct Resource {
    ResId type;
    ResId name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

enum DataDirectory { kImportDir = 1, kResourceDir = 2, kTlsDir = 9 };

struct Image {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t magic = 0;  // 0x10b for PE32
    uint32_t entryRva = 0;
    uint32_t imageBase = 0;
    uint16_t subsystem = 0;
    uint16_t osVersion[2] = {};         // major, minor
    uint16_t subsystemVersion[2] = {};  // major, minor
    struct { uint32_t rva, size; } directories[16] = {};
    std::vector<Section> sections;
    std::vector<Import> imports;
    std::vector<Resource> resources;  // in directory order
};

std::vector<uint8_t> ReadFile(const std::string &path);

// Parse a PE32 image. On damage, set `why` and return false.
bool ReadImage(const std::vector<uint8_t> &file, Image *out, std::string *why);

// Parse a 32-bit .res file, skipping its leading empty entry.
bool ReadRes(const std::vector<uint8_t> &file, std::vector<Resource> *out, std::string *why);

// Find a public symbol in an lld-link map: its address (base included) and
// the object that defines it. False if the map does not list it.
bool FindMapSymbol(const std::string &mapText, const std::string &symbol, uint64_t *address,
                   std::string *object);

}  // namespace pe
