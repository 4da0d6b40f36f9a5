// ending.h - how a process ended, from its wait status: what the process
// code (processes.cpp) and the code that starts children (spawn.h) share.
#pragma once

#include <string>

namespace zantbug::check {

struct Ending {
    bool exited = false;  // exited (status) or was killed (signal)
    int status = 0;
    int signal = 0;
    bool known = true;  // false: its parent took its status first
};
std::string DescribeEnding(const Ending &e);  // "with status 1", "by signal 11 (SIGSEGV)"

}  // namespace zantbug::check
