// watchdog.cpp - the thread that ends a request the X server does not
// answer in time.
#include "check/watchdog.h"

#include <sys/socket.h>

#include <chrono>
#include <memory>

#include "check/processes.h"

namespace zantbug::check {

Display *OpenDisplayWithin(const std::string &name, long limitMs, bool *stalled)
{
    *stalled = false;
    if (limitMs <= 0)
        return XOpenDisplay(name.c_str());
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false, abandoned = false;
        Display *dpy = nullptr;
    };
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, name] {
        Display *dpy = XOpenDisplay(name.c_str());
        std::lock_guard<std::mutex> lock(attempt->mutex);
        if (attempt->abandoned && dpy) {
            XCloseDisplay(dpy);  // answered too late: the run has moved on
            return;
        }
        attempt->dpy = dpy;
        attempt->finished = true;
        attempt->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->done.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return attempt->finished; })) {
        attempt->abandoned = true;
        *stalled = true;
        return nullptr;
    }
    return attempt->dpy;
}

void Watchdog::Start(int fd, long limitMs)
{
    Stop();
    fd_ = fd;
    limitMs_ = limitMs;
    stop_ = false;
    thread_ = std::thread([this] { Watch(); });
}

void Watchdog::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Watchdog::Watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (depth_ == 0) {
            asleep_ = true;
            wake_.wait(lock);
            asleep_ = false;
            continue;
        }
        unsigned long entry = entry_;
        long left = since_ + limitMs_ - NowMs();
        if (left > 0) {
            wake_.wait_for(lock, std::chrono::milliseconds(left));
            continue;
        }
        if (depth_ > 0 && entry == entry_) {
            // Only the socket is touched here: Xlib itself is the main
            // thread's. Its blocked read or poll returns at once.
            fired_ = true;
            shutdown(fd_, SHUT_RDWR);
            return;
        }
    }
}

Watchdog::Busy::Busy(Watchdog &w) : w_(w)
{
    // Each one, nested too, begins with a request: the one before it was
    // answered, and the time runs again from here.
    std::lock_guard<std::mutex> lock(w_.mutex_);
    w_.depth_++;
    w_.since_ = NowMs();
    w_.entry_++;
    if (w_.asleep_)
        w_.wake_.notify_all();
}

Watchdog::Busy::~Busy()
{
    std::lock_guard<std::mutex> lock(w_.mutex_);
    w_.depth_--;
}

}  // namespace zantbug::check
