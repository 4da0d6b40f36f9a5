// parallel.h - work on a screenshot's rows spread over the machine's cores.
#pragma once

#include <functional>

namespace zantbug::verdict {

// Runs work(begin, end) over bands of [0, n) that together cover it once,
// each band at least `least` long, on as many threads as there are cores
// (up to 8), and returns when all are done. The bands touch no common
// data but what they only read. Called from within a band, it runs all of
// `work` on that band's thread. If `work` throws in a band, the other
// bands still run and the first exception is thrown again here. Any
// number of threads may call it at once; each gets its own work done.
void ForEachBand(int n, int least, const std::function<void(int begin, int end)> &work);

// The most threads ForEachBand uses: 0 for one per core (up to 8), 1 to
// run everything on the calling thread.
void SetThreads(int threads);

}  // namespace zantbug::verdict
