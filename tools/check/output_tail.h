// output_tail.h - what a child process writes on stdout and stderr, read
// as it comes from a pipe by a thread of its own, of which only the last
// few kilobytes are kept: enough for the last lines a sentence quotes,
// however much the child writes, and the child never waits on the tool to
// write more.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zantbug::check {

class OutputTail {
public:
    OutputTail() = default;
    OutputTail(const OutputTail &) = delete;
    OutputTail &operator=(const OutputTail &) = delete;
    ~OutputTail();  // stops reading

    // A pipe whose write end is for the child's stdout and stderr, and the
    // thread that reads it; false with errno set when either cannot be made.
    bool Open();
    int writeEnd() const { return write_; }
    // To be called once the child has the write end: the tool's copy is
    // closed, so that the pipe ends when the child and what it started do.
    void CloseWriteEnd();
    // Stop reading (what comes later is lost), and wait for the thread.
    void Close();

    // The last `lines` lines that are not empty, without their newlines;
    // the oldest kept line is left out when it may have lost its start.
    std::vector<std::string> LastLines(size_t lines);

    static constexpr size_t kKeptBytes = 16 * 1024;

private:
    void Read();
    bool TakeLocked();
    void Keep(const char *bytes, size_t n);  // with the mutex held

    int read_ = -1, write_ = -1;
    int wake_[2] = {-1, -1};  // Close writes to it to end Read
    std::thread reader_;
    mutable std::mutex mutex_;  // kept_, dropped_ and reads of the pipe
    std::string kept_;     // at most kKeptBytes, the newest last
    bool dropped_ = false;  // bytes came before those kept
};

}  // namespace zantbug::check
