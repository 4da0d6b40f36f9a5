// batch.cpp - GdiFlush and GdiSetBatchLimit.
#include "base/out_of_memory.h"
#include "gdi32/gdi_objects.h"
#include "trace/trace.h"

using namespace w32;

BOOL WINAPI GdiFlush(void)
try {
    W32_TRACE(GdiFlush);
    return TRUE;
}
W32_OUT_OF_MEMORY(GdiFlush, FALSE)

DWORD WINAPI GdiSetBatchLimit(DWORD dw)
try {
    W32_TRACE(GdiSetBatchLimit, dw);
    return 0;
}
W32_OUT_OF_MEMORY(GdiSetBatchLimit, 0)
