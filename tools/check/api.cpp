// api.cpp - zantbug-check --api: the command runs with no display, in the
// tool's process group machinery like any command it runs, its standard
// output is read through a pipe as TAP as it comes (so a program that
// writes without end costs no memory), and its test points become the
// run's checks.
#include "check/api.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "check/processes.h"
#include "check/run.h"
#include "check/tap.h"
#include "check/text.h"

namespace zantbug::check {
namespace {

// Failing points named in the verdict sentence after the first, which is
// said in full; the rest are counted.
constexpr int kNamedFailures = 8;

// Read the command's output into `tap` until the command has ended and
// the pipe is closed. False if the command had not ended by the deadline.
// A pipe that stays open after the command ended (something it started
// holds it) is read until the deadline, and judged as read so far; once
// the TAP is whole, only what is in the pipe already is read.
bool ReadOutput(Child *cmd, int *fd, TapReader *tap, long start, long deadline)
{
    std::vector<char> buf(65536);
    for (;;) {
        bool ended = cmd->Ended();
        if (ended && *fd < 0)
            return true;
        long left = deadline - NowMs();
        if (left <= 0)
            return ended;
        bool drain = ended && tap->Complete();
        pollfd p[3] = {{*fd, POLLIN, 0}, {ended ? -1 : cmd->pidfd(), POLLIN, 0}, {InterruptFd(), POLLIN, 0}};
        int ready = poll(p, 3, drain ? 0 : int(std::min(left, 1000L)));
        ThrowIfInterrupted();
        if ((ready < 0 && errno != EINTR) || (ready == 0 && drain))
            return ended;
        if (*fd < 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t got = read(*fd, buf.data(), buf.size());
        if (got > 0) {
            tap->Feed(std::string_view(buf.data(), size_t(got)), NowMs() - start);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(*fd);
            *fd = -1;
        }
    }
}

std::string Points(int n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

// How far the program got: "after 12 of the 40 points of its plan".
std::string Progress(const TapReader &tap)
{
    int n = int(tap.points().size());
    if (tap.plan() >= 0)
        return n == 0 ? "before the first of the " + Points(tap.plan()) + " of its plan"
                      : "after " + std::to_string(n) + " of the " + Points(tap.plan()) + " of its plan";
    return n == 0 ? "before any test point" : "after " + Points(n) + " and no plan";
}

// "; its last lines: A / B; on standard error: C", or ", and it wrote nothing".
std::string LastOutput(const TapReader &tap, Child &cmd)
{
    std::string out, err;
    for (const std::string &line : tap.LastLines())
        out += (out.empty() ? "" : " / ") + line;
    for (const std::string &line : cmd.LastLines(3))
        err += (err.empty() ? "" : " / ") + Printable(line, TapReader::kMaxLastLine);
    if (out.empty() && err.empty())
        return ", and it wrote nothing";
    std::string said = out.empty() ? "" : "; its last lines: " + out;
    return said + (err.empty() ? "" : "; on standard error: " + err);
}

CheckResult PointCheck(const TapPoint &p, long sinceMs)
{
    CheckResult c;
    c.name = std::to_string(p.number) + (p.name.empty() ? "" : " " + p.name);
    c.ok = !p.Failed();
    c.skipped = p.directive == "SKIP";
    c.ms = std::max(0L, p.atMs - sinceMs);
    std::string said = p.sentence.empty() ? "The program gave no sentence for it." : p.sentence;
    if (p.directive == "SKIP")
        c.sentence = "Skipped" + (p.reason.empty() ? "" : " (" + p.reason + ")") + ": " + said;
    else if (p.directive == "TODO")
        c.sentence = std::string(p.ok ? "Ok" : "Not ok") + ", marked TODO" +
                     (p.reason.empty() ? "" : " (" + p.reason + ")") + ", so not counted: " + said;
    else
        c.sentence = said;
    return c;
}

// The failing points in the program's own words: the first with its
// sentence, "point 6 (format 102): GetObjectA gives ...", then the next
// few by their names, "; also 8 (query 102), 12 (draw 102) and 3 more".
std::string FailedPoints(const TapReader &tap)
{
    std::string first, also;
    int named = 0;
    for (const TapPoint &p : tap.points()) {
        if (!p.Failed() || named > kNamedFailures)
            continue;
        std::string name = std::to_string(p.number) + (p.name.empty() ? "" : " (" + p.name + ")");
        if (named++ == 0) {
            std::string said = p.sentence;
            if (!said.empty() && said.back() == '.')
                said.pop_back();
            first = "point " + name + (said.empty() ? "" : ": " + said);
        } else {
            also += (also.empty() ? "; also " : ", ") + name;
        }
    }
    int rest = tap.failures() - named;
    return first + also + (rest > 0 ? " and " + std::to_string(rest) + " more" : "");
}

// Why the run says nothing of the platform, or empty when it ran to its
// plan: a hang, a crash, a bail-out, no TAP, TAP that breaks itself or its
// plan, no points at all, or a status that disagrees with its points.
std::string Unfinished(const Options &opt, const TapReader &tap, Child &cmd, bool ended)
{
    if (!ended)
        return "The program did not end within " + Seconds(opt.timeoutMs) + " (--timeout), " + Progress(tap) +
               LastOutput(tap, cmd) + ".";
    const Ending &e = cmd.ending();
    std::string how = "The program ended " + DescribeEnding(e);
    if (!e.exited)
        return how + " " + Progress(tap) + LastOutput(tap, cmd) + ".";
    if (tap.bailedOut())
        return how + ", having bailed out " + Progress(tap) +
               (tap.bailReason().empty() ? "" : " (\"" + tap.bailReason() + "\")") + ".";
    if (!tap.SawTap())
        return how + " and printed no TAP (no plan and no test point)" + LastOutput(tap, cmd) + ".";
    if (!tap.broken().empty())
        return how + ", but its TAP is broken: " + tap.broken() + ".";
    if (tap.plan() == 0)
        return how + " and planned no points (1..0" + (tap.planReason().empty() ? "" : ", " + tap.planReason()) +
               "): nothing was checked.";
    int n = int(tap.points().size());
    if (tap.failures() == 0 && e.status != 0)
        return (n == 1 ? "Its one point is ok" : "Every one of its " + Points(n) + " is ok") +
               ", but the program ended with status " + std::to_string(e.status) +
               ", not 0: its TAP and its status disagree, so this is no pass.";
    return "";
}

Outcome Judge(const Options &opt, const TapReader &tap, Child &cmd, bool ended)
{
    Outcome o;
    long since = 0;
    for (const TapPoint &p : tap.points()) {
        o.checks.push_back(PointCheck(p, since));
        since = p.atMs;
    }
    if (ended && cmd.ending().exited)
        o.exitStatus = cmd.ending().status;
    o.sentence = Unfinished(opt, tap, cmd, ended);
    if (!o.sentence.empty()) {
        o.verdict = Verdict::CannotTell;
        return o;
    }
    int n = int(tap.points().size());
    if (tap.failures() > 0) {
        o.verdict = Verdict::Fault;
        o.sentence = "Platform fault: " +
                     (n == 1 ? "its one point failed" : std::to_string(tap.failures()) + " of the " + Points(n) +
                                                           " failed") +
                     ": " + FailedPoints(tap) + ".";
    } else {
        o.verdict = Verdict::Pass;
        o.sentence = "Pass: " + (n == 1 ? std::string("its one point is ok") : "all " + Points(n) + " are ok") +
                     " and the program ended with status 0, so this platform answers each of its checks as it "
                     "should: correct.";
    }
    return o;
}

}  // namespace

Outcome RunApiChecks(const Options &opt)
{
    Outcome out;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        out.sentence = "No pipe can be made for the command's output.";
        return out;
    }
    long start = NowMs();
    std::string why;
    // No display of any kind: our layer draws into memory, and another
    // platform must do without one too.
    Child cmd;
    cmd.SendOutputTo(fds[1]);
    bool started = cmd.Start(opt.command, {"W32_DRIVER=headless", "DISPLAY", "WAYLAND_DISPLAY"}, -1, false, &why);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        out.sentence = CannotStart(opt, why);
        return out;
    }
    TapReader tap;
    int fd = fds[0];
    bool ended = ReadOutput(&cmd, &fd, &tap, start, start + opt.timeoutMs);
    if (fd >= 0)
        close(fd);
    tap.End();
    if (ended && cmd.ExecFailed(&why)) {
        out.sentence = CannotStart(opt, why);
        return out;
    }
    cmd.Stop();  // what it left behind, and a hung command
    return Judge(opt, tap, cmd, ended);
}

}  // namespace zantbug::check
