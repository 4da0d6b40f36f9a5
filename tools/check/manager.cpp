// manager.cpp - what the window manager would not do. A tiling manager
// (i3) shows a window at once, whatever start it asks for, and keeps the
// sizes of its windows itself: neither is the platform's doing, and the
// check that needs it is skipped, saying why, instead of failing.
#include <algorithm>

#include "check/run.h"

namespace zantbug::check {

void Run::Skip(const char *name, long since, const std::string &sentence)
{
    Add(name, true, since, sentence, true);
}

// The program asked for an iconic start (WM_HINTS IconicState) and the
// manager showed the window instead.
void Run::ManagerShowedIconic(long since)
{
    Skip("minimised", since,
         "The window asks for an iconic start (WM_HINTS IconicState), but the window manager showed it at once "
         "(WM_STATE " + std::to_string(win_.wmState) +
             ") instead of iconifying it, as a manager that never iconifies does: skipped, as the start it asks "
             "for cannot be seen here.");
}

// Until `resized` holds, or the deadline; once the manager has answered
// the request without resizing (ICCCM's synthetic ConfigureNotify), a
// moment more for a resize that may follow its answer.
Wake Run::WaitForResize(long deadline, const std::function<bool()> &resized)
{
    Wake w = x_.Wait(deadline, [&] { return resized() || (out_.windowManager && x_.ResizeAnswered()); }, &cmd_);
    if (w != Wake::Done || resized())
        return w;
    return x_.Wait(std::min(deadline, NowMs() + 1000), resized, &cmd_);
}

// The window stayed at cw x ch where w x h was asked (the top-level at
// topW x topH). Skipped, and true, when the window manager kept it so: one
// runs, the window never had the size, and its own size hints allow it
// (hints that forbid it are the platform's).
bool Run::ResizeRefused(const char *name, long since, int w, int h, int topW, int topH, int cw, int ch)
{
    if (!out_.windowManager || x_.WasSized(topW, topH) || !x_.HintsAllow(win_.client, topW, topH))
        return false;
    Skip(name, since,
         "Asked for a client area of " + Size(w, h) + ", the window manager kept the window at " + Size(cw, ch) +
             (x_.ResizeAnswered() ? " and said so" : "") +
             " (it sizes its windows itself, as a tiling manager does): skipped, as the resize cannot be made here.");
    return true;
}

}  // namespace zantbug::check
