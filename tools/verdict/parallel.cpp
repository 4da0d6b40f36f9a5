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
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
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

// One caller's bands: taken by whichever thread comes first, the caller's
// own among them. Lives on the caller's stack; every field but `left` is
// under the pool's mutex.
struct Job {
    const std::function<void(int)> *band = nullptr;
    int bands = 0, next = 0;
    std::atomic<int> left{0};
    std::exception_ptr error;
};

// Any number of threads may run jobs at once: each job waits in the queue
// until all its bands are taken, and its caller until they are all done.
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
        Job job;
        job.band = &band;
        job.bands = bands;
        job.left = bands;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Grow(bands - 1);
            queue_.push_back(&job);
            generation_++;
        }
        wake_.notify_all();
        // The caller works on its own job only: another caller's may take
        // long, and this one would wait for it.
        std::unique_lock<std::mutex> lock(mutex_);
        while (job.next < job.bands)
            RunBand(&job, lock);
        lock.unlock();
        // The last bands are a moment away, as a rule.
        for (auto until = std::chrono::steady_clock::now() + kSpin;
             job.left.load() != 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
        // Taken even when all is done: the thread that finished the last
        // band may still hold it, about to notify, and the job must outlive
        // that.
        lock.lock();
        done_.wait(lock, [&] { return job.left.load() == 0; });
        // A band that failed (out of memory, as a rule) fails the whole, on
        // the calling thread, once no band runs any more.
        if (job.error)
            std::rethrow_exception(job.error);
    }

private:
    // Takes the job's next band and runs it with the mutex released; the
    // job leaves the queue once its last band is taken.
    void RunBand(Job *job, std::unique_lock<std::mutex> &lock)
    {
        int b = job->next++;
        if (job->next == job->bands)
            queue_.erase(std::find(queue_.begin(), queue_.end(), job));
        lock.unlock();
        bool was = t_inBand;
        t_inBand = true;
        std::exception_ptr failed;
        try {
            (*job->band)(b);
        } catch (...) {
            failed = std::current_exception();
        }
        t_inBand = was;
        lock.lock();
        if (failed && !job->error)
            job->error = failed;
        if (--job->left == 0)
            done_.notify_all();
    }

    // Under mutex_. A thread that cannot be started leaves its bands to the
    // others.
    void Grow(int want)
    {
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
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!queue_.empty() && !stopping_)
                RunBand(queue_.front(), lock);
            if (stopping_)
                return;
            seen = generation_.load();
            lock.unlock();
            for (auto until = std::chrono::steady_clock::now() + kSpin;
                 generation_.load() == seen && std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            lock.lock();
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;  // the rest under mutex_ too
    std::deque<Job *> queue_;           // jobs with bands not yet taken
    std::atomic<uint64_t> generation_{0};  // one more for every job queued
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
