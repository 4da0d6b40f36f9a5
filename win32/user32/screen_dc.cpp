// screen_dc.cpp - GetDC and ReleaseDC for the screen.
//
// GetDC(NULL) gives a DC of the screen's format, for what a program makes
// compatible with the screen (a memory DC, a colour bitmap); the screen
// itself has no pixels here (see gdi::CreateScreenDC). A window's DC
// outside painting is not provided: GetDC of a window gives NULL.
#include "base/out_of_memory.h"
#include "gdi32/gdi_internal.h"
#include "trace/trace.h"

using namespace w32;

HDC WINAPI GetDC(HWND hWnd)
try {
    W32_TRACE_AS(trace::New<HDC>, GetDC, hWnd);
    if (hWnd != NULL)
        return NULL;
    return gdi::CreateScreenDC();
}
W32_OUT_OF_MEMORY(GetDC, nullptr)

// 1 when the DC was GetDC's for that window (NULL for the screen), else 0.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC)
try {
    W32_TRACE(ReleaseDC, hWnd, hDC);
    if (hWnd != NULL)
        return 0;
    return gdi::ReleaseScreenDC(hDC) ? 1 : 0;
}
W32_OUT_OF_MEMORY(ReleaseDC, 0)
