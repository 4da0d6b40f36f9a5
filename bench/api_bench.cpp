// api_bench.cpp - the API self-check's cost: the whole process of the Linux
// ZantBugTest and of ZantBugTest.exe under run-exe, from exec to exit, against
// the headless ZantBug run to its first paint (W32_HEADLESS_SCRIPT=close: the
// window is closed once the first paint is done, and the program ends).
//
//   api_bench [--runs N] ZANTBUG ZANTBUGTEST RUN_EXE ZANTBUGTEST.EXE
//
// The three run in turn, ZantBug, ZantBugTest, run-exe, ZantBug, ..., so that
// all see the same machine; each with the headless driver, its standard
// output to /dev/null. Prints the median wall time of each and the two
// ratios against ZantBug, with the target of at most 1.5x. Exit status 0 when
// every run ended as it should (ZantBug with 0, ZantBugTest with 0: every
// check passed), whatever the ratios; 1 otherwise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

// One run of argv with the headless driver and `extra` in its environment:
// its wall time in ms, or a negative number if it did not exit with 0.
double TimeRun(const std::vector<const char *> &argv, const char *extra)
{
    std::vector<std::string> env = bench::RunEnvironment({"W32_DRIVER=headless"});
    if (extra)
        env.push_back(extra);
    std::vector<char *> envp = bench::ExecArray(env);
    std::vector<char *> args;
    for (const char *a : argv)
        args.push_back(const_cast<char *>(a));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    double start = bench::NowMs();
    pid_t pid;
    int status = 0;
    bool ok = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) == 0 &&
              waitpid(pid, &status, 0) == pid;
    double ms = bench::NowMs() - start;
    posix_spawn_file_actions_destroy(&fa);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 41;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
        first = 3;
    }
    if (argc - first != 4 || runs < 1) {
        std::fprintf(stderr, "usage: api_bench [--runs N] ZANTBUG ZANTBUGTEST RUN_EXE ZANTBUGTEST.EXE\n");
        return 2;
    }
    const char *zantbug = argv[first], *native = argv[first + 1], *runExe = argv[first + 2], *exe = argv[first + 3];

    std::vector<double> tZantBug, tNative, tExe;
    for (int i = 0; i < runs; i++) {
        double a = TimeRun({zantbug}, "W32_HEADLESS_SCRIPT=close");
        double b = TimeRun({native}, nullptr);
        double c = TimeRun({runExe, exe}, nullptr);
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "api_bench: a run did not end with status 0 (%s%s%s).\n", a < 0 ? "ZantBug " : "",
                         b < 0 ? "ZantBugTest " : "", c < 0 ? "run-exe ZantBugTest.exe" : "");
            return 1;
        }
        tZantBug.push_back(a);
        tNative.push_back(b);
        tExe.push_back(c);
    }
    double z = bench::Median(tZantBug), n = bench::Median(tNative), e = bench::Median(tExe);
    std::printf("  median of %d interleaved runs, exec to exit:\n", runs);
    std::printf("    headless ZantBug to its first paint: %.2f ms\n", z);
    std::printf("    ZantBugTest (Linux):                 %.2f ms, %.2fx (target at most 1.5x): %s\n", n, n / z,
                n / z <= 1.5 ? "met" : "MISSED");
    std::printf("    run-exe ZantBugTest.exe:             %.2f ms, %.2fx (target at most 1.5x): %s\n", e, e / z,
                e / z <= 1.5 ? "met" : "MISSED");
    return 0;
}
