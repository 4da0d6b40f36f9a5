// load_image.cpp - LoadImageA for bitmaps.
#include "base/out_of_memory.h"
#include "trace/trace.h"

using namespace w32;

HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad)
try {
    W32_TRACE(LoadImageA, hInst, name, type, cx, cy, fuLoad);
    return NULL;
}
W32_OUT_OF_MEMORY(LoadImageA, nullptr)
