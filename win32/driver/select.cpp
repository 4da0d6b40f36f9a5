// select.cpp - which display driver the process uses.
//
// W32_DRIVER=headless picks the headless driver; otherwise X11. There is no
// silent fallback: without a display the process says so and ends.
#include <cstdlib>
#include <cstring>

#include "base/env.h"
#include "base/say.h"
#include "driver/driver.h"
#include "kernel32/process.h"

namespace w32::drv {

namespace {
const Driver *g_current;  // once opened
}  // namespace

const Driver &Current()
{
    const Driver *&current = g_current;
    if (current != nullptr)
        return *current;
    const char *name = std::getenv("W32_DRIVER");
    const Driver *chosen = &X11Driver;
    if (name != nullptr && *name != 0) {
        if (std::strcmp(name, "headless") == 0) {
            chosen = &HeadlessDriver;
        } else if (std::strcmp(name, "x11") != 0) {
            Say("W32_DRIVER=%s names no display driver (use x11 or headless).", Quoted(name).c_str());
            k32::EndProcess(1, k32::Ending::LayerGivesUp);
        }
    }
    if (!chosen->Open())
        k32::EndProcess(1, k32::Ending::LayerGivesUp);
    current = chosen;
    return *current;
}

void FinishSession()
{
    if (g_current != nullptr && g_current->Finish != nullptr)
        g_current->Finish();
}

}  // namespace w32::drv
