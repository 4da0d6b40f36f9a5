// parallel.cpp - bands of rows on a few threads kept for the purpose.
//
// The threads are started on first use and wait between uses: a verdict
// spreads a hundred or more pieces of work, each a few milliseconds long,
// and starting a thread for each would cost as much as some of them.
#include "verdict/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zantbug::verdict {
namespace {

int g_threads = 0;

int Threads()
{
    if (g_threads > 0)
        return g_threads;
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
}

class Pool {
public:
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    // Runs band(b) for every b of [0, bands), on the pool and on the
    // calling thread, and returns when all are done.
    void Run(int bands, const std::function<void(int)> &band)
    {
        Grow(bands - 1);
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = &band;
        bands_ = bands;
        next_ = 0;
        left_ = bands;
        generation_++;
        wake_.notify_all();
        Work(lock);
        done_.wait(lock, [&] { return left_ == 0; });
        job_ = nullptr;
    }

private:
    // Takes bands of the current job until none is left; called and
    // returns with the lock held.
    void Work(std::unique_lock<std::mutex> &lock)
    {
        while (job_ && next_ < bands_) {
            int b = next_++;
            const std::function<void(int)> *job = job_;
            lock.unlock();
            (*job)(b);
            lock.lock();
            if (--left_ == 0)
                done_.notify_all();
        }
    }

    void Grow(int want)
    {
        // A thread that cannot be started leaves its bands to the others.
        while (int(threads_.size()) < want) {
            try {
                threads_.emplace_back([this] { Serve(); });
            } catch (...) {
                return;
            }
        }
    }

    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t seen = 0;
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            Work(lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)> *job_ = nullptr;
    int bands_ = 0, next_ = 0, left_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace

void SetThreads(int threads) { g_threads = std::max(threads, 0); }

void ForEachBand(int n, int least, const std::function<void(int, int)> &work)
{
    if (n <= 0)
        return;
    int bands = std::clamp(n / std::max(least, 1), 1, Threads());
    if (bands == 1) {
        work(0, n);
        return;
    }
    static Pool pool;
    pool.Run(bands, [&](int b) { work(int(int64_t(n) * b / bands), int(int64_t(n) * (b + 1) / bands)); });
}

}  // namespace zantbug::verdict
