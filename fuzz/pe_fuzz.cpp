// pe_fuzz.cpp - fuzz target: files as run-exe reads them, through the PE
// reader (loader/pe_image.h).
//
// The reader promises: a refused file gives a reason; a read image has its
// sections inside the image and in ascending order, its resources' data in
// the file, and every place the loader will write (fix-ups, import address
// table entries) inside one section.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "loader/pe_image.h"

using namespace w32::pe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    w32::Result<Image> read = ReadImage(data, size);
    if (!read) {
        CHECK(!read.why().empty());
        return 0;
    }
    const Image &img = *read;
    CHECK(img.magic == kMagicPe32);
    CHECK(img.sizeOfHeaders <= size && img.sizeOfHeaders <= img.sizeOfImage);
    uint64_t previousEnd = img.sizeOfHeaders;
    for (const Section &s : img.sections) {
        CHECK(s.rva >= previousEnd);
        CHECK(uint64_t(s.rva) + s.virtualSize <= img.sizeOfImage);
        CHECK(s.rawSize <= s.virtualSize);
        CHECK(s.rawSize == 0 || uint64_t(s.rawOffset) + s.rawSize <= size);
        previousEnd = uint64_t(s.rva) + s.virtualSize;
    }
    for (const Resource &r : img.resources)
        CHECK(FileBytes(img, data, size, r.dataRva, r.size) != nullptr);
    for (uint32_t rva : img.relocations)
        CHECK(SectionAt(img, rva, 4) != nullptr);
    for (const ImportedDll &dll : img.imports)
        for (const ImportedFunction &fn : dll.functions)
            CHECK(SectionAt(img, fn.iatRva, 4) != nullptr);
    return 0;
}
