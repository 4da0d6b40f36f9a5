// batch.cpp - the calling thread's queue of drawing calls, GdiFlush and
// GdiSetBatchLimit.
//
// As on Windows, a call that returns BOOL may be queued and run later:
// here BitBlt onto a DC that draws on a DIB section, the one case where a
// program can see the difference, by reading the section's bits before the
// queue has run. The queue runs in order at GdiFlush, when it reaches the
// batch limit, and at every GDI call that does not return BOOL (and before
// a DC or bitmap a queued call may use is deleted). Only GdiFlush reports
// whether the queued calls succeeded; what another flush finds is dropped,
// as are the calls still queued when the thread ends.
#include "base/out_of_memory.h"
#include "gdi32/gdi_objects.h"
#include "gdi32/raster.h"
#include "trace/trace.h"

namespace w32::gdi {
namespace {

// Windows' default limit [inferred: the GdiSetBatchLimit page gives none].
constexpr DWORD kDefaultBatchLimit = 20;
// The room for queued calls: a higher limit runs the queue when it is full,
// as Windows does with its buffers.
constexpr unsigned kBatchRoom = 64;

struct QueuedBlit {
    HDC hdc;
    int x, y, cx, cy;
    HDC hdcSrc;
    int x1, y1;
    DWORD rop;
};

// The calling thread's queue, all of it trivial so that a thread's first
// GDI call finds it zero with nothing to construct: every GDI call reads
// t_batchQueued.
thread_local QueuedBlit t_calls[kBatchRoom];
thread_local DWORD t_limit;  // 0 for the default

DWORD Limit()
{
    return t_limit ? t_limit : kDefaultBatchLimit;
}

// Run every queued call in order; FALSE if one failed. (A call that runs
// queues none: RunBitBlt draws at once.)
BOOL RunBatch()
{
    BOOL ok = TRUE;
    for (unsigned i = 0; i < t_batchQueued; i++) {
        const QueuedBlit &c = t_calls[i];
        if (!RunBitBlt(FindDc(c.hdc), c.x, c.y, c.cx, c.cy, c.hdcSrc, c.x1, c.y1, c.rop))
            ok = FALSE;
    }
    t_batchQueued = 0;
    return ok;
}

}  // namespace

thread_local constinit unsigned t_batchQueued = 0;

void RunBatchedCalls()
{
    RunBatch();
}

bool DrawsOnDibSection(const Dc &dc)
{
    if (!dc.IsMemory())
        return false;
    Bitmap *bm = FindBitmap(AsHandle<void *>(dc.bitmap));
    return bm && bm->dib;
}

BOOL QueueBitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    if (Limit() <= 1)
        return RunBitBlt(FindDc(hdc), x, y, cx, cy, hdcSrc, x1, y1, rop);
    t_calls[t_batchQueued++] = QueuedBlit{hdc, x, y, cx, cy, hdcSrc, x1, y1, rop};
    if (t_batchQueued >= Limit() || t_batchQueued == kBatchRoom)
        RunBatch();
    return TRUE;
}

}  // namespace w32::gdi

using namespace w32;
using namespace w32::gdi;

BOOL WINAPI GdiFlush(void)
try {
    W32_TRACE(GdiFlush);
    return RunBatch();
}
W32_OUT_OF_MEMORY(GdiFlush, FALSE)

// 0 asks for the default limit; 1 turns queueing off. Returns the limit
// before, after running the calls queued under it.
DWORD WINAPI GdiSetBatchLimit(DWORD dw)
try {
    W32_TRACE(GdiSetBatchLimit, dw);
    FlushBatch();
    DWORD old = Limit();
    t_limit = dw;
    return old;
}
W32_OUT_OF_MEMORY(GdiSetBatchLimit, 0)
