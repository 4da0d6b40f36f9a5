// output_tail.cpp - the pipe, its reader thread and the bytes it keeps.
#include "check/output_tail.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace zantbug::check {

OutputTail::~OutputTail() { Close(); }

bool OutputTail::Open()
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0 || fcntl(out[0], F_SETFL, O_NONBLOCK) != 0)
        return false;
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        int err = errno;
        close(out[0]);
        close(out[1]);
        errno = err;
        return false;
    }
    read_ = out[0];
    write_ = out[1];
    // The thread takes no signal: the tool's handlers run on its main
    // thread, whatever they interrupt.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    reader_ = std::thread([this] { Read(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void OutputTail::CloseWriteEnd()
{
    if (write_ >= 0)
        close(write_);
    write_ = -1;
}

void OutputTail::Close()
{
    CloseWriteEnd();
    if (reader_.joinable()) {
        char stop = 1;
        ssize_t ignored = write(wake_[1], &stop, 1);
        (void)ignored;
        reader_.join();
    }
    for (int *fd : {&read_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void OutputTail::Read()
{
    for (;;) {
        pollfd p[2] = {{read_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!TakeLocked())
            return;  // every writer is gone
    }
}

// What the pipe holds now, read without waiting: by the thread, or by
// LastLines for what a child wrote just before it ended. Under the mutex,
// so that the bytes are kept in the order they came. False at the end.
bool OutputTail::TakeLocked()
{
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = read(read_, buf, sizeof buf);
        if (n > 0) {
            Keep(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

void OutputTail::Keep(const char *bytes, size_t n)
{
    if (n >= kKeptBytes) {
        kept_.assign(bytes + n - kKeptBytes, kKeptBytes);
        dropped_ = true;
        return;
    }
    if (kept_.size() + n > kKeptBytes) {
        kept_.erase(0, kept_.size() + n - kKeptBytes);
        dropped_ = true;
    }
    kept_.append(bytes, n);
}

std::vector<std::string> OutputTail::LastLines(size_t lines)
{
    std::string text;
    bool cut;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (read_ >= 0)
            TakeLocked();
        text = kept_;
        cut = dropped_;
    }
    std::vector<std::string> out;
    std::istringstream in(text);
    bool first = true;
    for (std::string line; std::getline(in, line); first = false)
        if (!line.empty() && !(first && cut))
            out.push_back(line);
    if (out.size() > lines)
        out.erase(out.begin(), out.end() - long(lines));
    return out;
}

}  // namespace zantbug::check
