// xvfb.cpp - Xvfb started, and the display number it says once it takes
// clients.
#include "check/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "check/text.h"

namespace zantbug::check {

// Runs Xvfb as a child that reports its display number through a pipe, and turns that number into
// a name such as ":7". The write end goes to the child and the read end is polled until a newline,
// the deadline, the child's end or an interrupt. On failure `display` is left untouched.
bool StartXvfb(Child *xvfb, const XvfbScreen &screen, long deadline, std::string *display, std::string *why)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *why = "no pipe for Xvfb";
        return false;
    }
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" +
                                         std::to_string(screen.depth),
                                     "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), screen.extraArgs.begin(), screen.extraArgs.end());
    std::string err;
    bool started = xvfb->Start(args, {}, fds[1], true, &err);
    // Closed here too, so that the read end reports a hangup once Xvfb's own copy is gone.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        *why = "Xvfb cannot be started (" + err + "; Debian's package xvfb has it)";
        return false;
    }
    // Xvfb writes the display number and a newline once it takes clients.
    std::string line;
    while (line.find('\n') == std::string::npos) {
        long left = deadline - NowMs();
        pollfd p[3] = {{fds[0], POLLIN, 0}, {xvfb->pidfd(), POLLIN, 0}, {InterruptFd(), POLLIN, 0}};
        char buf[32];
        ssize_t n = 0;
        // The pipe is tested first: output that arrives together with Xvfb's end is still read. A
        // wakeup by the other two descriptors alone leaves `line` without its newline.
        if (left <= 0 || poll(p, 3, int(left)) <= 0 || !(p[0].revents & (POLLIN | POLLHUP)) ||
            (n = read(fds[0], buf, sizeof buf)) <= 0)
            break;
        line.append(buf, size_t(n));
    }
    close(fds[0]);
    // Comes after the close, so a throw leaves no pipe end open.
    ThrowIfInterrupted();
    if (line.find('\n') == std::string::npos) {
        std::vector<std::string> said = xvfb->LastLines(1);
        *why = xvfb->Ended() ? "Xvfb ended " + DescribeEnding(xvfb->ending()) + " before it took clients" +
                                   (said.empty() ? "" : " (" + Printable(said.back(), 200) + ")")
                             : "Xvfb did not take clients within the timeout";
        return false;
    }
    *display = ":" + line.substr(0, line.find('\n'));
    return true;
}

}  // namespace zantbug::check
