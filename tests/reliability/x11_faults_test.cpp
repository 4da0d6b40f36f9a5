// x11_faults_test.cpp - the real ZantBug on a private Xvfb under faults and
// floods: the X server killed under it at several moments, and ten thousand
// expose and resize events sent by the test.
//
// Killed, the server takes the program's connection with it: the program
// must say so in one sentence and end with a nonzero status within a second,
// whatever it was doing. Gone while the program writes a large image to it
// (a proxy between them stops taking the program's bytes), the server makes
// the program's next write fail with EPIPE: the same sentence and status,
// not death by SIGPIPE. Flooded, it must paint exactly both cards at the
// end, hold no more heap after 10,000 events than after 1,000 (heap_meter.c
// samples it at every XPutImage) and keep its resident memory.
#include "x11/xharness.h"

#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/card_picture.h"
#include "support/image.h"
#include "reliability.h"

namespace x11test {
namespace {

using testsupport::ExpectedClient;
using testsupport::SpeakerOf;
using testsupport::kClientHeight;
using testsupport::kClientWidth;

constexpr int kTimeoutMs = 20000;

// `count` events for the program's window: resizes between 40 x 20 and
// 300 x 180 (ConfigureNotify, and Expose for the new strips) and cleared
// areas with exposures (Expose), in turn, flushed in batches. `scale`
// multiplies the sizes (large resizes, at 30: up to 9000 x 5400).
void SendStorm(Display *dpy, ::Window w, reliability::Random &r, int count, int scale = 1)
{
    for (int i = 0; i < count; i++) {
        if (i % 2 == 0)
            XResizeWindow(dpy, w, unsigned(std::min(32767, (40 + r.Under(261)) * scale)),
                          unsigned(std::min(32767, (20 + r.Under(161)) * scale)));
        else
            XClearArea(dpy, w, r.Under(320) - 10, r.Under(200) - 10, unsigned(1 + r.Under(140)),
                       unsigned(1 + r.Under(140)), True);
        if (i % 256 == 255)
            XFlush(dpy);
    }
    XFlush(dpy);
}

// ---- the server killed under the program ------------------------------------------

enum class Moment { Idle, Minimized, DuringStorm, DuringLargeResizes };

struct KillCase {
    const char *name;
    bool withWindowManager;
    Moment moment;
};

void PrintTo(const KillCase &c, std::ostream *os) { *os << c.name; }

class ServerKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(ServerKilled, TheProgramSaysSoAndEndsWithinASecond)
{
    const KillCase &c = GetParam();
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(c.withWindowManager, &why)) << why;
    Display *dpy = server.dpy();
    Program program;
    ASSERT_TRUE(program.Start(server, {}));
    std::optional<::Window> w = WaitForWindowOfPid(dpy, program.pid(), kTimeoutMs);
    ASSERT_TRUE(w) << program.Stderr();
    ASSERT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(kClientWidth, kClientHeight), std::string("before_kill_") + c.name, kTimeoutMs));
    if (c.moment == Moment::Minimized) {
        Iconify(dpy, *w);
        ASSERT_TRUE(WaitUntil(dpy, [&] { return WmState(dpy, *w) == IconicState; }, kTimeoutMs));
    } else if (c.moment == Moment::DuringStorm) {
        reliability::Random r;
        SendStorm(dpy, *w, r, 4000);
    } else if (c.moment == Moment::DuringLargeResizes) {
        reliability::Random r;
        SendStorm(dpy, *w, r, 4000, 30);
    }

    long killedMs = NowMs();
    server.Kill();
    std::optional<int> code = program.WaitExit(1000);
    ASSERT_TRUE(code) << "the program did not end within a second of losing its display (or died of a signal)";
    std::printf("[  KILLED  ] %s: ended %ld ms after the server was killed\n", c.name, NowMs() - killedMs);
    EXPECT_NE(*code, 0);
    std::string err = program.Stderr();
    EXPECT_EQ(err, SpeakerOf(ZANTBUG_EXE) + "the connection to the X display was lost.\n");
}

INSTANTIATE_TEST_SUITE_P(Reliability, ServerKilled,
                         ::testing::Values(KillCase{"idle_bare", false, Moment::Idle},
                                           KillCase{"idle_openbox", true, Moment::Idle},
                                           KillCase{"minimized_openbox", true, Moment::Minimized},
                                           KillCase{"during_storm_bare", false, Moment::DuringStorm},
                                           KillCase{"during_storm_openbox", true, Moment::DuringStorm},
                                           KillCase{"during_large_resizes_bare", false, Moment::DuringLargeResizes},
                                           KillCase{"during_large_resizes_openbox", true,
                                                    Moment::DuringLargeResizes}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the server gone in the middle of a request -------------------------------------

// Between the program and the real server: listens on the abstract socket
// of an unused display :N (where Xlib looks first for a local display) and
// passes bytes both ways, the program's request by request. Once told to
// hold, it stops at the next PutImage of kBigPut bytes or more, with that
// request's header taken and not passed on. (Xlib cuts an image into
// PutImage requests of at most 256 KiB.) A program painting megabytes is
// then left writing far more than the socket holds.
class Proxy {
public:
    static constexpr size_t kBigPut = 128 << 10;

    Proxy() = default;
    Proxy(const Proxy &) = delete;
    Proxy &operator=(const Proxy &) = delete;
    ~Proxy()
    {
        if (thread_.joinable()) {
            char c = 0;
            ssize_t n = write(wake_[1], &c, 1);
            (void)n;
            thread_.join();
        }
        for (int fd : {listen_, client_, server_, wake_[0], wake_[1]})
            if (fd >= 0)
                close(fd);
    }

    bool Start(const std::string &serverDisplay, std::string *why)
    {
        serverDisplay_ = serverDisplay.substr(1);
        if (pipe2(wake_, O_CLOEXEC) != 0) {
            *why = "no pipe";
            return false;
        }
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Far above the numbers Xvfb -displayfd picks (from 0 up), and one
        // that no server holds: a server that finds a display's socket taken
        // moves on to the next.
        for (int n = 600 + int(getpid() % 300), tries = 0; listen_ >= 0 && tries < 300; n++, tries++) {
            sockaddr_un a;
            socklen_t len = Abstract(std::to_string(n), &a);
            if (bind(listen_, reinterpret_cast<sockaddr *>(&a), len) == 0 && listen(listen_, 1) == 0) {
                display_ = ":" + std::to_string(n);
                break;
            }
        }
        if (display_.empty()) {
            *why = "no free display number for the proxy";
            return false;
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    const std::string &display() const { return display_; }

    // Stop at the next PutImage of kBigPut bytes or more.
    void HoldAtBigPut() { hold_ = true; }

    // True once the proxy has stopped there; false if the connection ended
    // first or `timeoutMs` passed.
    bool WaitUntilHeld(int timeoutMs, std::string *why)
    {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_ != State::Passing; })) {
            *why = "the program began no PutImage of " + std::to_string(kBigPut) + " bytes or more";
            return false;
        }
        *why = why_;
        return state_ == State::Held;
    }

    // What a server that has died does: take none of the program's bytes
    // any more, and drop those it has sent, so that its socket has room and
    // its next write fails with EPIPE. The connection stays open until the
    // program has ended: a hang-up would show when Xlib polls before that
    // write, and it would never make it.
    void Refuse()
    {
        if (thread_.joinable())
            thread_.join();  // it has stopped at the PutImage
        shutdown(client_, SHUT_RD);
        char buf[65536];
        while (recv(client_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }

private:
    enum class State { Passing, Held, Ended };

    static socklen_t Abstract(const std::string &display, sockaddr_un *a)
    {
        std::string path = "/tmp/.X11-unix/X" + display;
        *a = {};
        a->sun_family = AF_UNIX;
        std::memcpy(a->sun_path + 1, path.data(), path.size());
        return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    }

    // Xvfb's abstract socket, or else the one in /tmp/.X11-unix.
    bool ConnectToServer()
    {
        sockaddr_un a;
        socklen_t len = Abstract(serverDisplay_, &a);
        if (connect(server_, reinterpret_cast<sockaddr *>(&a), len) == 0)
            return true;
        std::memmove(a.sun_path, a.sun_path + 1, sizeof a.sun_path - 1);  // the same path, in the file system
        return connect(server_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }

    void End(State s, const std::string &why)
    {
        std::lock_guard<std::mutex> lock(m_);
        state_ = s;
        why_ = why;
        cv_.notify_all();
    }

    static bool SendAll(int fd, const unsigned char *p, size_t n)
    {
        while (n > 0) {
            ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }

    uint32_t Card(size_t at, int bytes) const
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= uint32_t(header_[at + size_t(i)]) << (8 * (lsb_ ? i : bytes - 1 - i));
        return v;
    }

    // How many bytes the header being read has: the connection setup's 12,
    // or a request's 4, or 8 with a BIG-REQUESTS length (the 16-bit one 0).
    size_t HeaderSize() const
    {
        if (!setupDone_)
            return 12;
        return header_.size() >= 4 && Card(2, 2) == 0 ? 8 : 4;
    }

    // Pass on what the program has sent, up to the end of the current
    // request, or read the next header. False when the connection ended or
    // the big PutImage has begun.
    bool FromProgram()
    {
        unsigned char buf[65536];
        if (left_ == 0) {
            ssize_t n = recv(client_, buf, HeaderSize() - header_.size(), 0);
            if (n <= 0) {
                End(State::Ended, "the program closed its connection");
                return false;
            }
            header_.insert(header_.end(), buf, buf + n);
            if (header_.size() < HeaderSize())
                return true;
            size_t total;
            if (!setupDone_) {
                lsb_ = header_[0] == 'l';
                auto pad = [](size_t n) { return (n + 3) & ~size_t(3); };
                total = 12 + pad(Card(6, 2)) + pad(Card(8, 2));
                setupDone_ = true;
            } else {
                uint32_t words = Card(2, 2) ? Card(2, 2) : Card(4, 4);
                total = std::max(size_t(words) * 4, header_.size());
                if (hold_ && header_[0] == X_PutImage && total >= kBigPut) {
                    End(State::Held, "");
                    return false;
                }
            }
            if (!SendAll(server_, header_.data(), header_.size())) {
                End(State::Ended, "the server closed the connection");
                return false;
            }
            left_ = total - header_.size();
            header_.clear();
            return true;
        }
        ssize_t n = recv(client_, buf, std::min(left_, sizeof buf), 0);
        if (n <= 0 || !SendAll(server_, buf, size_t(n))) {
            End(State::Ended, "the connection ended in a request");
            return false;
        }
        left_ -= size_t(n);
        return true;
    }

    bool FromServer()
    {
        unsigned char buf[65536];
        ssize_t n = recv(server_, buf, sizeof buf, 0);
        if (n <= 0 || !SendAll(client_, buf, size_t(n))) {
            End(State::Ended, "the connection ended in the server's data");
            return false;
        }
        return true;
    }

    void Run()
    {
        for (;;) {
            pollfd p[3] = {{wake_[0], POLLIN, 0}, {client_ < 0 ? listen_ : client_, POLLIN, 0}, {server_, POLLIN, 0}};
            if (poll(p, client_ < 0 ? 2 : 3, -1) < 0 && errno != EINTR) {
                End(State::Ended, "poll failed");
                return;
            }
            if (p[0].revents)
                return;
            if (client_ < 0) {
                if (!p[1].revents)
                    continue;
                client_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                server_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (client_ < 0 || server_ < 0 || !ConnectToServer()) {
                    End(State::Ended, "the proxy could not connect to Xvfb on :" + serverDisplay_);
                    return;
                }
                continue;
            }
            if (p[1].revents && !FromProgram())
                return;
            if (p[2].revents && !FromServer())
                return;
        }
    }

    std::string serverDisplay_;  // N of the real server's ":N"
    std::string display_;         // ":N" of the proxy
    int listen_ = -1, client_ = -1, server_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    State state_ = State::Passing;
    std::string why_;
    std::atomic<bool> hold_{false};

    // The program's stream (the proxy's thread only).
    bool setupDone_ = false;
    bool lsb_ = true;
    std::vector<unsigned char> header_;
    size_t left_ = 0;  // bytes of the current request still to pass on
};

// The server stops taking the program's requests while the program is in
// the middle of a multi-megabyte PutImage: its next write fails with EPIPE.
// The program must say so in its one sentence and end with status 1, not
// die of SIGPIPE before Xlib can call the driver's handler.
TEST(X11ServerGoneMidWrite, TheProgramSaysSoRatherThanDyingOfSigpipe)
{
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(false, &why)) << why;
    Display *dpy = server.dpy();
    Proxy proxy;
    ASSERT_TRUE(proxy.Start(server.display(), &why)) << why;
    Program program;
    ASSERT_TRUE(program.Start(server, {"DISPLAY=" + proxy.display()}));
    std::optional<::Window> w = WaitForWindowOfPid(dpy, program.pid(), kTimeoutMs);
    ASSERT_TRUE(w) << program.Stderr();
    ASSERT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(kClientWidth, kClientHeight), "mid_write_before", kTimeoutMs));

    // 1000 x 700: the new area alone is over 2 MB of pixels.
    proxy.HoldAtBigPut();
    Resize(dpy, *w, 1000, 700);
    ASSERT_TRUE(proxy.WaitUntilHeld(kTimeoutMs, &why)) << why << "; " << program.Stderr();
    proxy.Refuse();
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code) << (program.Running() ? "the program did not end"
                                            : "the program died of signal " + std::to_string(program.TermSignal()) +
                                                  " (" + strsignal(program.TermSignal()) + ")");
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(program.Stderr(), SpeakerOf(ZANTBUG_EXE) + "the connection to the X display was lost.\n");
}

// ---- a window larger than 2 GiB of pixels ----------------------------------------------

// 23200 x 23200 is past 2^31 bytes of image: one XPutImage of it crashed
// inside Xlib. The program paints it, then paints the cards exactly again
// when made small.
TEST(X11HugeWindow, IsPaintedAndTheProgramGoesOn)
{
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(false, &why)) << why;
    Display *dpy = server.dpy();
    Program program;
    ASSERT_TRUE(program.Start(server, {}));
    std::optional<::Window> w = WaitForWindowOfPid(dpy, program.pid(), kTimeoutMs);
    ASSERT_TRUE(w) << program.Stderr();
    ASSERT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(kClientWidth, kClientHeight), "huge_before", kTimeoutMs));
    long before = PresentCount(dpy, *w);
    Resize(dpy, *w, 23200, 23200);
    ASSERT_TRUE(WaitUntil(dpy, [&] { return PresentCount(dpy, *w) > before || !program.Running(); }, 60000));
    ASSERT_TRUE(program.Running()) << program.Stderr();
    Resize(dpy, *w, 300, 200);
    EXPECT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(300, 200), "huge_after", 60000));
    SendDeleteWindow(dpy, *w);
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(program.Stderr(), "");
}

// ---- ten thousand events --------------------------------------------------------------

// The meter's sample at the last XPutImage.
std::optional<reliability::Sample> LastPut(const std::string &path)
{
    std::optional<reliability::Sample> last;
    for (const reliability::Sample &s : reliability::ReadSamples(path))
        if (s.at == "put")
            last = s;
    return last;
}

// The heap may differ by this between the two samples: the update and
// paint regions keep the largest capacity they have needed. One block of 32
// bytes kept per 30 events would be 9.6 KiB; one per paint, 300 KiB.
constexpr size_t kHeapSlack = 8192;
constexpr long kRssSlackKib = 1024;

TEST(X11Storm, TenThousandExposesAndResizesLeaveMemoryFlatAndTheCardsExact)
{
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(false, &why)) << why;
    Display *dpy = server.dpy();
    std::string meter = reliability::TestFile("storm.meter");
    std::remove(meter.c_str());
    std::vector<std::string> env = {"W32_GDI_REPORT=1"};
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory, and its own malloc
    for (const std::string &v : reliability::Preload(HEAP_METER_SO))
        env.push_back(v);
    env.push_back("HEAP_METER_OUT=" + meter);
#endif
    Program program;
    ASSERT_TRUE(program.Start(server, env));
    std::optional<::Window> w = WaitForWindowOfPid(dpy, program.pid(), kTimeoutMs);
    ASSERT_TRUE(w) << program.Stderr();
    ASSERT_TRUE(WaitForPicture(dpy, *w, ExpectedClient(kClientWidth, kClientHeight), "x11_storm_start", kTimeoutMs));

    // A resize past every size of the storm: the picture is complete only
    // once the program has painted the new strips, that is, once it has
    // handled every event before.
    auto caughtUp = [&](const std::string &name) {
        Resize(dpy, *w, 320, 200);
        return WaitForPicture(dpy, *w, ExpectedClient(320, 200), name, 60000);
    };
    // Xlib keeps what it once needed: a queue entry for as many events as
    // ever waited at once, and a scratch buffer as large as the largest
    // rectangle narrower than the window that it copied for XPutImage. So the
    // storm starts with 600 events sent while the program is stopped, more
    // than can wait at once in the bursts of a hundred, each waited out,
    // that make up the rest; and with an expose of all but one column of
    // the largest window.
    reliability::Random r;
    kill(program.pid(), SIGSTOP);
    SendStorm(dpy, *w, r, 600);
    XSync(dpy, False);
    kill(program.pid(), SIGCONT);
    ASSERT_TRUE(caughtUp("x11_storm_600"));
    long before = PresentCount(dpy, *w);
    XClearArea(dpy, *w, 1, 0, 319, 200, True);
    XFlush(dpy);
    ASSERT_TRUE(WaitUntil(dpy, [&] { return PresentCount(dpy, *w) > before; }, kTimeoutMs));
    std::optional<reliability::Sample> first, last;
    for (int sent = 600; sent < 10000; sent += 100) {
        SendStorm(dpy, *w, r, 100);
        ASSERT_TRUE(caughtUp("x11_storm_" + std::to_string(sent + 100)));
        if (sent + 100 == 1000)
            first = LastPut(meter);
    }
    last = LastPut(meter);
    ASSERT_TRUE(program.Running());
    SendDeleteWindow(dpy, *w);
    std::optional<int> code = program.WaitExit(kTimeoutMs);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(program.Stderr(), reliability::NoObjectsLeft(ZANTBUG_EXE));

#ifndef __SANITIZE_ADDRESS__
    ASSERT_TRUE(first && last) << "no XPutImage samples in " << meter;
    std::printf("[  STORM   ] x11, after 1000 events: heap %zu B, RSS %ld KiB, peak RSS %ld KiB\n", first->heap,
                first->rss, first->hwm);
    std::printf("[  STORM   ] x11, after 10000 events: heap %zu B, RSS %ld KiB, peak RSS %ld KiB\n", last->heap,
                last->rss, last->hwm);
    EXPECT_LE(last->heap, first->heap + kHeapSlack) << "the heap grew over 9,000 events";
    EXPECT_LE(last->rss, first->rss + kRssSlackKib) << "resident memory grew over 9,000 events";
#endif
}

}  // namespace
}  // namespace x11test
