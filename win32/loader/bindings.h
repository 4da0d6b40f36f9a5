// bindings.h - what a Windows program's imports are bound to: for each
// DLL!function the layer provides to Windows programs, the entry the image
// calls and the bytes of arguments it pops (its stdcall @N decoration).
//
// Each entry is a small stdcall thunk around the layer's own function. The
// image keeps only 4-byte stack alignment and has no unwind tables, so the
// thunk realigns the stack for the layer's code and lets no C++ exception
// back into the image's frames. The table lives in bindings.cpp, generated
// from the .def files.
#pragma once

#include <cstddef>
#include <string_view>

namespace w32::loader {

struct Binding {
    const char *dll;       // as the .def names it: "USER32.dll"
    const char *function;  // the undecorated name: "CreateWindowExA"
    void *entry;           // what the import address table gets
    unsigned argBytes;     // the @N of its decoration
};

// The binding for an import, the DLL name compared without regard to case
// (as Windows does), the function name exactly; nullptr if there is none.
const Binding *FindBinding(std::string_view dll, std::string_view function);

}  // namespace w32::loader
