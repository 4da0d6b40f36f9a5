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
#include <vector>

#include "base/out_of_memory.h"
#include "gdi32/gdi_objects.h"
#include "gdi32/raster.h"
#include "trace/trace.h"

namespace w32::gdi {
namespace {

// Windows' default limit [inferred: the GdiSetBatchLimit page gives none].
constexpr DWORD kDefaultBatchLimit = 20;

struct QueuedBlit {
    HDC hdc;
    int x, y, cx, cy;
    HDC hdcSrc;
    int x1, y1;
    DWORD rop;
};

struct Batch {
    std::vector<QueuedBlit> calls;
    DWORD limit = kDefaultBatchLimit;
};
thread_local Batch t_batch;

// Run every queued call in order; FALSE if one failed. (A call that runs
// queues none: RunBitBlt draws at once.)
BOOL RunBatch()
{
    BOOL ok = TRUE;
    for (const QueuedBlit &c : t_batch.calls)
        if (!RunBitBlt(c.hdc, c.x, c.y, c.cx, c.cy, c.hdcSrc, c.x1, c.y1, c.rop))
            ok = FALSE;
    t_batch.calls.clear();
    return ok;
}

}  // namespace

void FlushBatch()
{
    if (!t_batch.calls.empty()) [[unlikely]]
        RunBatch();
}

bool DrawsOnDibSection(const Dc &dc)
{
    if (!dc.IsMemory())
        return false;
    Bitmap *bm = FindBitmap(AsHandle<void *>(dc.bitmap));
    return bm && bm->dibSection;
}

BOOL QueueBitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    if (t_batch.limit <= 1)
        return RunBitBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop);
    t_batch.calls.push_back(QueuedBlit{hdc, x, y, cx, cy, hdcSrc, x1, y1, rop});
    if (t_batch.calls.size() >= t_batch.limit)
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
    DWORD old = t_batch.limit;
    t_batch.limit = dw == 0 ? kDefaultBatchLimit : dw;
    return old;
}
W32_OUT_OF_MEMORY(GdiSetBatchLimit, 0)
