// api.h - zantbug-check --api: a program that asks the platform through the
// Win32 API itself (ZantBugTest) runs with no display and prints TAP; each
// of its test points is reported as a check.
#pragma once

#include "check/check.h"

namespace zantbug::check {

// Run opt.command with no display and W32_DRIVER=headless, read its
// standard output as TAP, and judge it: a pass only when the program ran
// to its plan, every point is ok and it ended with status 0.
Outcome RunApiChecks(const Options &opt);

}  // namespace zantbug::check
