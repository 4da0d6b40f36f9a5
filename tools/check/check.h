// check.h - one run of zantbug-check, from the outside: run it, and the
// exit status of what came of it (outcome.h).
#pragma once

#include "check/outcome.h"

namespace zantbug::check {

// The exit status for an outcome: 0 pass, 1 fault, 2 no window or cannot
// tell, 3 error.
int ExitStatus(const Outcome &o);

// The outcome of a run that a signal ended, with the checks it got through.
void MarkInterrupted(Outcome *o, int sig);

// Everything: display, command, window, checks, clean-up.
Outcome RunChecks(const Options &opt);

}  // namespace zantbug::check
