// resource_id.h - a resource's type or name: an ordinal or a string, and
// an entry of a module's resources. The .res reader (kernel32) and the PE
// reader (loader) both give them so.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace w32 {

struct ResourceId {
    bool isString = false;  // else an ordinal
    uint16_t ordinal = 0;
    std::string name;  // characters beyond ASCII read as '?'
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    const BYTE *data = nullptr;
    DWORD size = 0;
};

}  // namespace w32
