// map_file.h - what the image tests read besides the image itself: whole
// files, and symbols of lld-link's map. The image is read with the layer's
// own PE reader (loader/pe_image.h).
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

}  // namespace pe
