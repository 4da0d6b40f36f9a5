// names.h - the trace's names for handles and procedures, shared by the
// nesting (trace.cpp) and the printing (print.cpp).
#pragma once

#include <cstdint>

namespace w32::trace {

// The name of value `v`: the one it was given, or the next of `kind`
// ("hwnd" -> hwnd1, hwnd2, ...). "?" when memory is short.
const char *NameOf(uintptr_t v, const char *kind);

// Whether `h` is the executable's module, which prints as "hinst".
bool IsExecutable(const void *h);

}  // namespace w32::trace
