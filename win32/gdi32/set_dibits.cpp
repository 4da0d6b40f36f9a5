// set_dibits.cpp - CreateDIBitmap, SetDIBitsToDevice and StretchDIBits.
#include "base/out_of_memory.h"
#include "gdi32/gdi_objects.h"
#include "trace/trace.h"

using namespace w32;

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                              const BITMAPINFO *pbmi, UINT iUsage)
try {
    W32_TRACE_AS(trace::New<HBITMAP>, CreateDIBitmap, hdc, pbmih, flInit, pjBits, pbmi, iUsage);
    return NULL;
}
W32_OUT_OF_MEMORY(CreateDIBitmap, nullptr)

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const void *lpvBits, const BITMAPINFO *lpbmi, UINT ColorUse)
try {
    W32_TRACE(SetDIBitsToDevice, hdc, xDest, yDest, w, h, xSrc, ySrc, StartScan, cLines, lpvBits, lpbmi, ColorUse);
    return 0;
}
W32_OUT_OF_MEMORY(SetDIBitsToDevice, 0)

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void *lpBits, const BITMAPINFO *lpbmi, UINT iUsage,
                         DWORD rop)
try {
    W32_TRACE(StretchDIBits, hdc, xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight, lpBits, lpbmi,
              iUsage, trace::Rop{rop});
    return 0;
}
W32_OUT_OF_MEMORY(StretchDIBits, 0)
