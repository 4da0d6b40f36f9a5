// parallel.cpp - bands of rows on a few threads kept for the purpose.
//
// The threads are started on first use and wait between uses: a verdict
// spreads a few hundred pieces of work, some a tenth of a millisecond
// long, so a thread that has just finished looks for the next piece for a
// little while before it sleeps.
#include "verdict/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zantbug::verdict {
namespace {

int g_threads = 0;
// Set on a thread while it runs a band: work spread from within a band
// runs on that band's thread.
thread_local bool t_inBand = false;

constexpr auto kSpin = std::chrono::microseconds(300);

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
            generation_++;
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &band;
            bands_ = bands;
            next_ = 0;
            left_ = bands;
            error_ = nullptr;
            generation_++;
        }
        wake_.notify_all();
        Work();
        // The last bands are a moment away, as a rule.
        for (auto until = std::chrono::steady_clock::now() + kSpin;
             left_.load() != 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return left_.load() == 0; });
        job_ = nullptr;
        // A band that failed (out of memory, as a rule) fails the whole, on
        // the calling thread, once no band runs any more.
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    // Takes bands, of whichever job is current, until none is left.
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (job_ && next_ < bands_) {
            int b = next_++;
            const std::function<void(int)> *job = job_;
            lock.unlock();
            bool was = t_inBand;
            t_inBand = true;
            std::exception_ptr failed;
            try {
                (*job)(b);
            } catch (...) {
                failed = std::current_exception();
            }
            t_inBand = was;
            lock.lock();
            if (failed && !error_)
                error_ = failed;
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
        uint64_t seen = 0;
        for (;;) {
            for (auto until = std::chrono::steady_clock::now() + kSpin;
                 generation_.load() == seen && std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_.load() != seen; });
                if (stopping_)
                    return;
                seen = generation_.load();
            }
            Work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)> *job_ = nullptr;  // the rest under mutex_
    int bands_ = 0, next_ = 0;
    std::atomic<int> left_{0};
    std::atomic<uint64_t> generation_{0};
    std::exception_ptr error_;
    bool stopping_ = false;
};

}  // namespace

void SetThreads(int threads) { g_threads = std::max(threads, 0); }

void ForEachBand(int n, int least, const std::function<void(int, int)> &work)
{
    if (n <= 0)
        return;
    int bands = std::clamp(n / std::max(least, 1), 1, Threads());
    if (bands == 1 || t_inBand) {
        work(0, n);
        return;
    }
    static Pool pool;
    pool.Run(bands, [&](int b) { work(int(int64_t(n) * b / bands), int(int64_t(n) * (b + 1) / bands)); });
}

}  // namespace zantbug::verdict
