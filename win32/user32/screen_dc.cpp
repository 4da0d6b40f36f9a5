// screen_dc.cpp - GetDC and ReleaseDC.
#include "base/out_of_memory.h"
#include "trace/trace.h"

using namespace w32;

HDC WINAPI GetDC(HWND hWnd)
try {
    W32_TRACE_AS(trace::New<HDC>, GetDC, hWnd);
    return NULL;
}
W32_OUT_OF_MEMORY(GetDC, nullptr)

int WINAPI ReleaseDC(HWND hWnd, HDC hDC)
try {
    W32_TRACE(ReleaseDC, hWnd, hDC);
    return 0;
}
W32_OUT_OF_MEMORY(ReleaseDC, 0)
