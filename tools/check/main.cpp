// main.cpp - zantbug-check [OPTION]... [--] COMMAND [ARGS...]
//
// Runs COMMAND, which shows ZantBug's window on an X display, drives that
// window as a user and a window manager would, and says whether the
// platform under the command draws and runs it correctly; with --api,
// runs COMMAND with no display and reads the TAP it prints. Exit status:
// 0 every check passed, 1 a platform fault, 2 no ZantBug window (or, with
// --api, a program that did not run to its plan), 3 the tool cannot run.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "check/api.h"
#include "check/check.h"
#include "cli/command_line.h"
#include "check/processes.h"
#include "check/report.h"

using namespace zantbug::check;

namespace {

constexpr char kName[] = "zantbug-check";

void PrintHelp()
{
    std::printf(
        "Usage: zantbug-check [OPTION]... [--] COMMAND [ARGS...]\n"
        "Run COMMAND, which shows ZantBug's window on an X display, check that window\n"
        "as a user and a window manager would, and give the platform's verdict.\n"
        "\n"
        "Checks, in order: window, minimised (with --minimised), first-paint, resize\n"
        "(one per --resize), expose (with --expose), close.\n"
        "\n"
        "      --api           COMMAND prints TAP (such as ZantBugTest): run it with no\n"
        "                      display (W32_DRIVER=headless) and report each of its\n"
        "                      test points as a check\n"
        "      --json          print one JSON object instead of sentences\n"
        "  -q, --quiet         print the verdict's sentence only\n"
        "      --junit FILE    also write a JUnit XML report to FILE\n"
        "      --diff OUT.png  write the first failed capture beside the correct\n"
        "                      picture to OUT.png\n"
        "      --timeout S     wait at most S seconds for each phase, with --api for\n"
        "                      the whole run (default 10)\n"
        "      --minimised     COMMAND starts the program minimised: check its iconic\n"
        "                      start, restore it\n"
        "      --resize WxH    resize the client area to W x H and check the picture\n"
        "                      (may be repeated)\n"
        "      --expose N      expose the window N times whole, then in parts; check\n"
        "                      each repaint and for leaks\n"
        "      --xvfb          run COMMAND on an Xvfb of its own even when DISPLAY\n"
        "                      is set\n"
        "      --bisect        exit as git bisect run reads it: 0 every check passed,\n"
        "                      1 a platform fault, 125 for all else\n"
        "  -h, --help          print this help and exit\n"
        "  -V, --version       print the version and exit\n"
        "\n"
        "Without --xvfb, COMMAND runs on $DISPLAY; with no DISPLAY, on an Xvfb of its\n"
        "own. Long options may be shortened to any beginning that names one alone.\n"
        "\n"
        "Exit status:\n"
        "  0  every check passed\n"
        "  1  a platform fault: a check failed once the window was found (with --api,\n"
        "     a point is not ok)\n"
        "  2  no ZantBug window appeared, or COMMAND ended before showing one, or it\n"
        "     cannot be seen whole (covered for good, or off the screen, with no\n"
        "     Composite); with --api, COMMAND did not run to its plan (it crashed,\n"
        "     hung, printed no TAP or TAP that breaks its plan) or its points are all\n"
        "     ok while its exit status is not 0\n"
        "  3  zantbug-check cannot run (bad usage, no X display and no Xvfb, COMMAND\n"
        "     not found)\n"
        "\n"
        "See zantbug-check(1).\n");
}

// Returns 3, the status for bad usage, so that main can report and leave in one statement. The
// message goes to stderr and stdout stays empty, even after --json.
int UsageError(const std::string &sentence)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kName, sentence.c_str(), kName);
    return 3;
}

// The last %c is there to fail: "400x300" converts three items and passes, "400x300a" converts
// four and "400x" two, and both are refused. The sizes are compared only after the count is known
// to be 3, since otherwise *w or *h may never have been set.
bool ParseSize(const char *s, int *w, int *h)
{
    char x = 0, rest = 0;
    return std::sscanf(s, "%d%c%d%c", w, &x, h, &rest) == 3 && (x == 'x' || x == 'X') && *w >= 1 && *h >= 1 &&
           *w <= 16384 && *h <= 16384;
}

// --timeout's seconds, above 0 and up to a day, in milliseconds (at least 1).
bool ParseSeconds(const char *s, long *ms)
{
    char *end = nullptr;
    errno = 0;
    double seconds = std::strtod(s, &end);
    if (errno || end == s || *end || !(seconds > 0) || seconds > 86400)
        return false;
    *ms = std::max(1L, std::lround(seconds * 1000));
    return true;
}

bool ParseCount(const char *s, long max, int *n)
{
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(s, &end, 10);
    if (errno || end == s || *end || value < 0 || value > max)
        return false;
    *n = int(value);
    return true;
}

// The sentence for an option the parser does not know or that was given
// wrongly: `word` is the argument just read.
int OptionError(const option *longopts, const char *word)
{
    // optopt is the option's code when it was given a value it takes none of.
    if (optopt >= 256)
        return UsageError("the option '" + std::string(word) + "' takes no value.");
    std::string ambiguous = zantbug::cli::AmbiguousSentence(longopts, word);
    if (!ambiguous.empty())
        return UsageError(ambiguous);
    if (optopt > 0 && optopt < 256)
        return UsageError(std::string("unknown option '-") + char(optopt) + "'.");
    return UsageError("unknown option '" + std::string(word) + "'.");
}

// The first option given that checks the window, for a run with --api.
const char *WindowOption(const Options &opt)
{
    if (!opt.api)
        return nullptr;
    if (opt.minimised)
        return "--minimised";
    if (!opt.resizes.empty())
        return "--resize";
    if (opt.exposes > 0)
        return "--expose";
    if (!opt.diff.empty())
        return "--diff";
    return opt.xvfb ? "--xvfb" : nullptr;
}

// Reads the command line into `opt`; returns -1 to go on, or the status to
// exit with (after --help, --version or a usage error). Options come first:
// the first word that is no option is COMMAND, and what follows is its own.
int ParseCommandLine(int argc, char **argv, Options *opt)
{
    enum { kApi = 256, kJson, kQuiet, kJunit, kDiff, kTimeout, kMinimised, kResize, kExpose, kXvfb, kBisect, kHelp,
           kVersion };
    static const option kLong[] = {
        {"api", no_argument, nullptr, kApi},
        {"json", no_argument, nullptr, kJson},
        {"quiet", no_argument, nullptr, kQuiet},
        {"junit", required_argument, nullptr, kJunit},
        {"diff", required_argument, nullptr, kDiff},
        {"timeout", required_argument, nullptr, kTimeout},
        {"minimised", no_argument, nullptr, kMinimised},
        {"resize", required_argument, nullptr, kResize},
        {"expose", required_argument, nullptr, kExpose},
        {"xvfb", no_argument, nullptr, kXvfb},
        {"bisect", no_argument, nullptr, kBisect},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages are ours
    for (;;) {
        int prev = optind;
        int c = getopt_long(argc, argv, "+:qhV", kLong, nullptr);
        if (c == -1)
            break;
        const char *word = argv[prev];
        int w = 0, h = 0;
        switch (c) {
        case kApi: opt->api = true; break;
        case kJson: opt->json = true; break;
        case 'q':
        case kQuiet: opt->quiet = true; break;
        case kJunit: opt->junit = optarg; break;
        case kDiff: opt->diff = optarg; break;
        case kTimeout:
            if (!ParseSeconds(optarg, &opt->timeoutMs))
                return UsageError("--timeout wants a number of seconds above 0 and at most 86400 (a day), not '" +
                                  std::string(optarg) + "'.");
            break;
        case kMinimised: opt->minimised = true; break;
        case kResize:
            if (!ParseSize(optarg, &w, &h))
                return UsageError("--resize wants WIDTHxHEIGHT between 1x1 and 16384x16384, such as 400x300, not '" +
                                  std::string(optarg) + "'.");
            opt->resizes.emplace_back(w, h);
            break;
        case kExpose:
            if (!ParseCount(optarg, 100000, &opt->exposes))
                return UsageError("--expose wants a count from 0 to 100000, not '" + std::string(optarg) + "'.");
            break;
        case kXvfb: opt->xvfb = true; break;
        case kBisect: opt->bisect = true; break;
        case 'h':
        case kHelp: PrintHelp(); return 0;
        case 'V':
        case kVersion: std::printf("%s %s\n", kName, ZANTBUG_VERSION); return 0;
        case ':': return UsageError("the option '" + std::string(word) + "' needs an argument.");
        default: return OptionError(kLong, word);
        }
    }
    for (int i = optind; i < argc; i++)
        opt->command.push_back(argv[i]);
    if (opt->command.empty())
        return UsageError("no COMMAND to run was given.");
    if (const char *window = WindowOption(*opt))
        return UsageError("--api runs no window, so " + std::string(window) + " has nothing to check.");
    opt->progress = !opt->json && !opt->quiet;
    return -1;
}

// The reports asked for can be written, known before the run rather than
// after it: returns -1, or the status to exit with.
int CheckOutputs(const Options &opt)
{
    std::string why;
    if (!opt.junit.empty() && !zantbug::cli::CanWrite(opt.junit, &why)) {
        std::fprintf(stderr, "%s: the JUnit report cannot be written to %s: %s.\n", kName, opt.junit.c_str(),
                     why.c_str());
        return 3;
    }
    if (!opt.diff.empty() && !zantbug::cli::CanWrite(opt.diff, &why)) {
        std::fprintf(stderr, "%s: the difference picture cannot be written to %s: %s.\n", kName, opt.diff.c_str(),
                     why.c_str());
        return 3;
    }
    return -1;
}

// Says what came of the run: on stdout, and in the files asked for. The
// exit status.
int Report(const Options &opt, const Outcome &o)
{
    int status = ExitStatus(o);
    if (o.verdict == Verdict::Error)
        std::fprintf(stderr, "%s: %s\n", kName, o.sentence.c_str());
    if (opt.json)
        std::printf("%s\n", Json(opt, o).c_str());
    else if (o.verdict != Verdict::Error)
        std::fputs(opt.quiet ? (o.sentence + "\n").c_str() : Words(o).c_str(), stdout);
    std::fflush(stdout);

    if (!opt.junit.empty()) {
        std::ofstream f(opt.junit, std::ios::binary | std::ios::trunc);
        f << JUnit(opt, o);
        f.close();
        if (!f) {
            std::fprintf(stderr, "%s: the JUnit report cannot be written to %s: %s.\n", kName, opt.junit.c_str(),
                         std::strerror(errno));
            return 3;
        }
    }
    if (!opt.diff.empty() && o.failedCapture) {
        if (!zantbug::verdict::WritePng(opt.diff, DiffPicture(*o.failedCapture, *o.failedJudged))) {
            std::fprintf(stderr, "%s: the difference picture cannot be written to %s.\n", kName, opt.diff.c_str());
            return 3;
        }
    }
    return status;
}

int Main(int argc, char **argv, Options &opt)
{
    int parsed = ParseCommandLine(argc, argv, &opt);
    if (parsed < 0)
        parsed = CheckOutputs(opt);
    if (parsed >= 0)
        return parsed;

    InstallSignalHandlers();
    // Memory the tool cannot have is its own failure, not the platform's:
    // one sentence and status 3. What it started is taken down as the run
    // unwinds.
    try {
        Outcome o = opt.api ? RunApiChecks(opt) : RunChecks(opt);
        int status = Report(opt, o);
        // Interrupted, the tool has said how far it got, and ends as the
        // signal ends any program.
        if (InterruptSignal())
            RaiseInterrupt();
        return status;
    } catch (const Interrupted &i) {
        Outcome o;  // --api keeps no checks of a run cut short
        MarkInterrupted(&o, i.signal);
        Report(opt, o);
        RaiseInterrupt();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: the checks need more memory than there is.\n", kName);
        return 3;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    int status = Main(argc, argv, opt);
    return opt.bisect ? zantbug::cli::BisectStatus(status) : status;
}
