// outcome.h - what one run of zantbug-check is given and what came of it:
// the options, each check's result and the verdict. check.h runs it;
// run.h, the run's inside, fills it in.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/judging.h"

namespace zantbug::check {

struct Options {
    bool api = false;  // COMMAND prints TAP (--api) rather than showing the window
    bool json = false;
    std::string junit;  // empty: none
    std::string diff;
    long timeoutMs = 10000;  // per phase
    bool minimised = false;
    std::vector<std::pair<int, int>> resizes;
    int exposes = 0;
    bool xvfb = false;
    bool quiet = false;     // the verdict's sentence only
    bool bisect = false;    // exit 0, 1 or 125, for git bisect run
    bool progress = false;  // on stderr, when it is a terminal
    std::vector<std::string> command;
};

struct CheckResult {
    std::string name;  // window, minimised, first-paint, resize, expose, close
    bool ok = false;
    long ms = 0;
    std::string sentence;
    // Made of nothing: with --api, a point the program marked SKIP; else a
    // check the window manager would not let be made. ok stays true.
    bool skipped = false;
};

// CannotTell: the window cannot be seen whole (another window stays over
// it, or it is partly off the screen, and the server has no Composite to
// read what it holds); with --api, the program did not run to its plan
// (exit status 2, as no window).
// Interrupted: SIGINT, SIGTERM or SIGHUP came before the checks were done.
enum class Verdict { Pass, Fault, NotFound, Error, CannotTell, Interrupted };

struct Outcome {
    Verdict verdict = Verdict::Error;
    std::string display;  // ":N", empty when none was reached
    bool windowManager = false;
    bool windowFound = false;
    std::string caption;
    int clientWidth = 0, clientHeight = 0;
    std::vector<CheckResult> checks;
    std::optional<Judged> cards;  // the first paint's capture, judged
    std::optional<int> exitStatus;  // COMMAND's, when it exited
    std::string sentence;           // the verdict in one sentence
    // The first capture that failed, and its judgement, for --diff.
    std::optional<RgbImage> failedCapture;
    std::optional<Judged> failedJudged;
};

}  // namespace zantbug::check
