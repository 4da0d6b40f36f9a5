// map_file.h - what the image tests read besides the image itself: whole
// files, symbols of lld-link's map, and the disassembled code. The image is
// read with the layer's own PE reader (loader/pe_image.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

std::vector<uint8_t> ReadFile(const std::string &path);

// Find a public symbol in an lld-link map: its address (base included) and
// the object that defines it. False if the map does not list it.
bool FindMapSymbol(const std::string &mapText, const std::string &symbol, uint64_t *address,
                   std::string *object);

// Disassemble the image at `exe` with llvm-objdump and fail the current test
// at every instruction a 486 cannot run, or a 486SX without its x87. With
// `codeEnd`, the disassembly stops at that address, where constants merged
// into the code's section begin.
void CheckCodeRunsOnA486(const std::string &objdump, const std::string &exe, uint64_t codeEnd = 0);

}  // namespace pe
