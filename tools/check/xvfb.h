// xvfb.h - an Xvfb of one's own, on a display number it picks itself
// (-displayfd): zantbug-check's, the X test harness's and the benchmarks'.
#pragma once

#include <string>
#include <vector>

#include "check/processes.h"

namespace zantbug::check {

struct XvfbScreen {
    int width = 1280, height = 1024, depth = 24;
    std::vector<std::string> extraArgs;  // such as {"-extension", "Composite"}
};

// Start `xvfb` as Xvfb with one screen and no TCP, and wait until it takes
// clients, up to `deadline` (NowMs). Its display (":N") in `display`; false
// with `why` set (a sentence's clause: "Xvfb cannot be started (...)").
bool StartXvfb(Child *xvfb, const XvfbScreen &screen, long deadline, std::string *display, std::string *why);

}  // namespace zantbug::check
