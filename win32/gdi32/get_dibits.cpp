// get_dibits.cpp - GetDIBits.
#include "base/out_of_memory.h"
#include "gdi32/gdi_objects.h"
#include "trace/trace.h"

using namespace w32;

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage)
try {
    W32_TRACE(GetDIBits, hdc, hbm, start, cLines, lpvBits, lpbmi, usage);
    return 0;
}
W32_OUT_OF_MEMORY(GetDIBits, 0)
