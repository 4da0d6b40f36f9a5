// dib_section.cpp - CreateDIBSection.
#include "base/out_of_memory.h"
#include "gdi32/gdi_objects.h"
#include "trace/trace.h"

using namespace w32;

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection,
                                DWORD offset)
try {
    W32_TRACE_AS(trace::New<HBITMAP>, CreateDIBSection, hdc, pbmi, usage, ppvBits, hSection, offset);
    if (ppvBits)
        *ppvBits = nullptr;
    return NULL;
}
W32_OUT_OF_MEMORY(CreateDIBSection, nullptr)
