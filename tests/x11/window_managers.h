// window_managers.h - how the X harness starts each window manager it
// knows: the command, its environment and the configuration files it is
// given in the test's scratch folder.
#pragma once

#include <string>
#include <vector>

#include "x11/xharness.h"

namespace x11test {

struct ManagerLaunch {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // NAME=VALUE, or NAME alone to unset it
    // Whether the manager names itself on the root (_NET_SUPPORTING_WM_CHECK);
    // twm does not, and is known by the first window it manages.
    bool ewmh = true;
};

// Writes what `wm` reads into `dir` (its HOME is `dir`/home); false with
// `why` set when a file cannot be written.
bool PrepareManager(WindowManager wm, const std::string &dir, const std::string &display, ManagerLaunch *launch,
                    std::string *why);

}  // namespace x11test
