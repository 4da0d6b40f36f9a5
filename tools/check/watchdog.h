// watchdog.h - a bound on every request zantbug-check makes of the X
// server. Xlib waits for a reply for as long as it takes; a server that
// stops answering (another client holds a server grab, as twm does while a
// window waits to be placed by hand) would hold the tool for good. A
// thread of its own watches the time the tool has been inside a request
// and, past the limit, shuts the connection's socket down: Xlib's wait ends
// in its I/O error path, which XSession turns into an answer.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zantbug::check {

// XOpenDisplay, waiting at most `limitMs` (0: as long as it takes): a
// server that holds a grab does not answer a new client either. nullptr
// with `stalled` set when it did not answer in time (the attempt is left to
// end by itself, in a thread of its own), or unset when it refused.
Display *OpenDisplayWithin(const std::string &name, long limitMs, bool *stalled);

class Watchdog {
public:
    Watchdog() = default;
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;
    ~Watchdog() { Stop(); }

    // Watch the connection on `fd`, allowing each request `limitMs`.
    void Start(int fd, long limitMs);
    // Before the connection's socket is closed.
    void Stop();
    // Whether the limit was reached and the connection shut down.
    bool fired() const { return fired_; }

    // The tool is inside requests of the server while one of these lives;
    // they nest, and each new one starts the time again.
    class Busy {
    public:
        explicit Busy(Watchdog &w);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        Watchdog &w_;
    };

private:
    void Watch();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    int fd_ = -1;
    long limitMs_ = 0;
    int depth_ = 0;
    long since_ = 0;          // when the latest Busy began
    unsigned long entry_ = 0;  // which one
    bool stop_ = false;
    bool asleep_ = false;  // the thread waits for a Busy to begin
    std::atomic<bool> fired_{false};
};

}  // namespace zantbug::check
