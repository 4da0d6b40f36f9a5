// out_of_memory.h - the last line of every exported function: memory that
// runs out inside it gives the function's documented failure result, with
// one sentence on stderr, instead of an exception that would leave the
// layer (into a Windows program's frames, which cannot unwind it, or into
// a C program's).
//
//     BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
//     try {
//         W32_TRACE(ShowWindow, ...);
//         ...
//     }
//     W32_OUT_OF_MEMORY(ShowWindow, FALSE)
//
// A function that returns nothing leaves the result empty. The build checks
// that each exported function ends so (win32/check_exports.cmake).
#pragma once

#include <new>

namespace w32 {

// "PROGRAM: NAME failed: there is not enough memory."
void SayOutOfMemory(const char *function);

}  // namespace w32

#define W32_OUT_OF_MEMORY(function, failure)  \
    catch (const std::bad_alloc &)            \
    {                                         \
        ::w32::SayOutOfMemory(#function);     \
        return failure;                       \
    }
