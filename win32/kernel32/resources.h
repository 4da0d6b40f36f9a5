// resources.h - the executable's resources, read from a compiled .res image.
//
// The build links the program's .res into the executable unchanged; this
// index finds entries in it by type, name and language, as FindResource does
// in a PE image.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/resource_id.h"
#include "base/result.h"

namespace w32::k32 {

// A type or name: an ordinal, or a string (stored upper-case, compared
// without case, as Windows does).
using ResourceId = w32::ResourceId;
using ResourceEntry = w32::ResourceEntry;

// Parse a .res image: its entries, or on damage a short reason. `data`
// must outlive the entries.
Result<std::vector<ResourceEntry>> ParseResources(const BYTE *data, size_t size);

// The entry of module `hmod` of this type and name (each a MAKEINTRESOURCE
// ordinal or a string). Among several languages, LANG_NEUTRAL wins, then the
// first in the file. nullptr if there is none or `hmod` is not a module.
const ResourceEntry *FindModuleResource(HMODULE hmod, LPCSTR type, LPCSTR name);

// The same search, saying where it ended: the entry's index among the
// executable's resources, or what was missing (FindResourceA tells a missing
// type from a missing name).
enum class Lookup { Found, NoModule, NoType, NoName };
struct ResourceLookup {
    Lookup result = Lookup::NoModule;
    size_t index = 0;
};
ResourceLookup LookUpModuleResource(HMODULE hmod, LPCSTR type, LPCSTR name);

// A resource name as a reader would write it in a sentence: 101, or
// "CARD" (quoted as outside text is).
std::string ResourceNameText(LPCSTR name);

// The executable's resource at `index`, or nullptr past the last.
const ResourceEntry *ModuleResourceAt(size_t index);

// Give the executable these resources instead of its embedded .res: run-exe
// passes the entries of the Windows program's own resource directory, whose
// data stays where the image is mapped. String names are made upper-case
// here, as the lookup stores them.
void SetExecutableResources(std::vector<ResourceEntry> entries);

}  // namespace w32::k32
