// pe_image.h - reading a PE32 image (a 32-bit Windows executable) from its
// file: the headers, the section table, and the import, resource, base
// relocation and TLS directories. The loader maps images with it and the
// tests read ZantBug.exe with it.
//
// Every field and table is checked against the file before it is used, and
// the counts and sizes a file asks for against what a real program needs; a
// damaged file, or a format this reader does not read (PE32+), gives a short
// reason instead of an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

#include "base/resource_id.h"

namespace w32::pe {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileExecutable = 0x0002;
constexpr uint16_t kFile32BitMachine = 0x0100;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint16_t kSubsystemWindowsConsole = 3;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

enum DataDirectory : size_t {
    kImportDir = 1,
    kResourceDir = 2,
    kSecurityDir = 4,  // the one directory given as a file offset, not an RVA
    kRelocDir = 5,
    kTlsDir = 9,
    kDirectoryCount = 16,
};

struct Directory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct Section {
    std::string name;          // as in the file: up to 8 bytes of anything
    uint32_t rva = 0;
    uint32_t virtualSize = 0;  // as mapped: VirtualSize, or the file size when that is 0
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;      // file bytes to copy: SizeOfRawData, at most virtualSize
    uint32_t characteristics = 0;
};

struct ImportedFunction {
    std::string name;     // empty for an import by ordinal; any bytes but NUL
    bool byOrdinal = false;
    uint16_t ordinal = 0;
    uint32_t iatRva = 0;  // where the loader writes its address
};

struct ImportedDll {
    std::string dll;
    std::vector<ImportedFunction> functions;  // in table order
};

// A resource type, name or language: an ordinal, or a string (UTF-16 in the
// file).
using ResourceId = w32::ResourceId;

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t dataRva = 0;
    uint32_t size = 0;
};

struct Image {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t magic = 0;
    uint32_t entryRva = 0;
    uint32_t imageBase = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint16_t osVersion[2] = {};         // major, minor
    uint16_t subsystemVersion[2] = {};  // major, minor
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint16_t subsystem = 0;
    uint32_t stackReserve = 0;
    Directory directories[kDirectoryCount] = {};  // one with RVA 0 is absent: {0, 0}

    // What the directories hold, read once here: the loader maps by these
    // and never reads a directory again.
    std::vector<Section> sections;         // in ascending address order, none overlapping
    std::vector<ImportedDll> imports;      // every address table entry inside a section
    std::vector<Resource> resources;       // in directory order, their data in the file
    // RVAs of 32-bit (HIGHLOW) fix-ups, each inside a section; empty when the
    // image has none or says they were stripped, so it cannot be moved.
    std::vector<uint32_t> relocations;
    bool hasTls = false;
    uint32_t tlsCallbacks = 0;             // how many the TLS directory lists
};

// The name a report uses for directory `index` ("import", "TLS", ...).
const char *DirectoryName(size_t index);

// How sentences about an image name its sections and print its numbers:
// "section \".text\"" (the name quoted, whatever bytes it holds), or
// "section #3" for a section without a name; "0x1C4".
std::string SectionName(const Section &section, size_t index);
std::string Hex(uint32_t v);

// Read the image in file[0, size). On damage, for a PE32+ image, or when
// memory runs out, the error is a reason that reads after "it" or on its own
// ("it is not a PE image (no MZ header)", "section \".text\" runs past the
// end of the file"); names from the file in it are quoted.
Result<Image> ReadImage(const uint8_t *file, size_t size);

// The section whose memory, [rva, rva + VirtualSize), holds all of
// [rva, rva + n); nullptr if none does.
const Section *SectionAt(const Image &image, uint32_t rva, uint32_t n);

// The file's bytes for [rva, rva + n) when they lie in the headers or in
// one section's file data; nullptr otherwise.
const uint8_t *FileBytes(const Image &image, const uint8_t *file, size_t size, uint32_t rva, uint32_t n);

}  // namespace w32::pe
