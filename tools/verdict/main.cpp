// main.cpp - zantbug-verdict [OPTION]... SCREENSHOT
//
// Reads a screenshot of ZantBug from any platform, finds the two cards and
// says how the platform drew each, then whether it loads the two bitmaps
// alike. Exit status: 0 correct, 1 a platform fault, 2 no ZantBug cards in
// the screenshot or what is in view cannot tell, 3 the screenshot cannot be
// read or the command line is wrong; with --bisect, 0, 1 or 125 for git
// bisect run. The options follow GNU getopt_long, as Debian's tools do.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/command_line.h"
#include "verdict/image_file.h"
#include "verdict/report.h"
#include "verdict/verdict.h"

using namespace zantbug::verdict;

namespace {

constexpr int kUsageStatus = 3;

struct Options {
    bool json = false;
    bool quiet = false;
    bool bisect = false;
    const char *diff = nullptr;
    const char *screenshot = nullptr;  // "-": standard input
};

void PrintHelp()
{
    std::printf(
        "Usage: zantbug-verdict [OPTION]... SCREENSHOT\n"
        "Judge a PNG or JPEG screenshot of ZantBug's window: how the platform drew\n"
        "each card, and whether it loads the two card bitmaps alike. A SCREENSHOT\n"
        "of - is read from standard input.\n"
        "\n"
        "      --json          print one JSON object instead of the sentences\n"
        "  -q, --quiet         print the verdict's sentence only\n"
        "      --diff OUT.png  write the difference picture to OUT.png\n"
        "      --bisect        exit as git bisect run reads it: 0 correct, 1 a fault,\n"
        "                      125 when the screenshot cannot tell or be read\n"
        "  -h, --help          print this help and exit\n"
        "  -V, --version       print the version and exit\n"
        "\n"
        "Exit status: 0 the platform is correct, 1 a platform fault, 2 no ZantBug\n"
        "cards in the screenshot or what is in view cannot tell (scaled down,\n"
        "compressed too coarsely, or a card partly covered), 3 the screenshot\n"
        "cannot be read or the command line is wrong.\n"
        "\n"
        "See zantbug-verdict(1).\n");
}

// One sentence naming what is wrong, the hint, and the usage status.
int UsageError(const std::string &sentence)
{
    std::fprintf(stderr, "zantbug-verdict: %s\nTry 'zantbug-verdict --help'.\n", sentence.c_str());
    return kUsageStatus;
}

// A sentence of its own for a long option given by a beginning that fits
// several, else the usage error `otherwise`.
int OptionError(const option *longopts, const char *word, const std::string &otherwise)
{
    std::string ambiguous = zantbug::cli::AmbiguousSentence(longopts, word);
    return UsageError(ambiguous.empty() ? otherwise : ambiguous);
}

// Reads the command line into `opts`; returns -1 to go on, or the status to
// exit with (after --help, --version or a usage error).
int ParseCommandLine(int argc, char **argv, Options *opts)
{
    enum { kJson = 256, kQuiet, kDiff, kBisect, kHelp, kVersion };
    static const option kLong[] = {
        {"json", no_argument, nullptr, kJson},
        {"quiet", no_argument, nullptr, kQuiet},
        {"diff", required_argument, nullptr, kDiff},
        {"bisect", no_argument, nullptr, kBisect},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages are ours
    for (;;) {
        int c = getopt_long(argc, argv, ":qhV", kLong, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case kJson:
            opts->json = true;
            break;
        case 'q':
        case kQuiet:
            opts->quiet = true;
            break;
        case kDiff:
            opts->diff = optarg;
            break;
        case kBisect:
            opts->bisect = true;
            break;
        case 'h':
        case kHelp:
            PrintHelp();
            return 0;
        case 'V':
        case kVersion:
            std::printf("zantbug-verdict %s\n", ZANTBUG_VERSION);
            return 0;
        case ':':
            return UsageError(std::string("the option '") + argv[optind - 1] + "' needs an argument.");
        default:
            // A short option is named by its letter (it may sit inside a
            // cluster such as -xy); a long one is the argument just read.
            if (optopt > 0 && optopt < 256)
                return UsageError(std::string("unknown option '-") + char(optopt) + "'.");
            if (std::strchr(argv[optind - 1], '=') && optopt >= 256)
                return UsageError(std::string("the option '") + argv[optind - 1] + "' takes no value.");
            return OptionError(kLong, argv[optind - 1], std::string("unknown option '") + argv[optind - 1] + "'.");
        }
    }
    if (optind == argc)
        return UsageError("no SCREENSHOT was given.");
    if (argc - optind > 1)
        return UsageError(std::string("one SCREENSHOT is judged at a time, and '") + argv[optind + 1] +
                          "' is one too many.");
    opts->screenshot = argv[optind];
    return -1;
}

// Reads the screenshot, judges it, says so and writes the difference
// picture; returns the exit status.
int Run(const Options &opts)
{
    bool json = opts.json;
    const char *diff = opts.diff;
    const bool piped = std::strcmp(opts.screenshot, "-") == 0;
    const std::string path = piped ? "on standard input" : opts.screenshot;

    std::string why;
    if (diff && !zantbug::cli::CanWrite(diff, &why)) {
        std::fprintf(stderr, "zantbug-verdict: the difference picture cannot be written to %s: %s.\n", diff,
                     why.c_str());
        return 3;
    }
    if (piped && isatty(STDIN_FILENO) == 1) {
        std::fprintf(stderr, "zantbug-verdict: standard input is a terminal, not a screenshot; pipe one in, as in "
                             "'import -window root png:- | zantbug-verdict -'.\n");
        return 3;
    }
    RgbImage img;
    Verdict v;
    // Out of memory is a screenshot this machine cannot read, said as such.
    try {
        if (!(piped ? ReadImageStream(STDIN_FILENO, &img, &why) : ReadImageFile(path, &img, &why))) {
            std::fprintf(stderr, "zantbug-verdict: the image %s %s.\n", path.c_str(), why.c_str());
            return 3;
        }
        v = Judge(img);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "zantbug-verdict: the image %s needs more memory than there is.\n", path.c_str());
        return 3;
    }
    if (json) {
        std::printf("%s\n", VerdictJson(v).c_str());
    } else if (opts.quiet) {
        std::printf("%s\n", VerdictSentence(v).c_str());
    } else {
        for (bool right : {false, true}) {
            std::string s = CardSentence(v, right);
            if (!s.empty())
                std::printf("%s\n", s.c_str());
        }
        std::printf("%s\n", VerdictSentence(v).c_str());
    }
    if (diff) {
        RgbImage picture = DiffPicture(img.space ? InSrgb(img) : img, v);
        if (picture.width == 0) {
            std::fprintf(stderr, "zantbug-verdict: no cards were found, so no difference picture was written to %s.\n", diff);
        } else if (!WritePng(diff, picture)) {
            std::fprintf(stderr, "zantbug-verdict: the difference picture cannot be written to %s.\n", diff);
            return 3;
        }
    }
    return ExitStatus(v);
}

}  // namespace

int main(int argc, char **argv)
{
    Options opts;
    int status = ParseCommandLine(argc, argv, &opts);
    if (status < 0)
        status = Run(opts);
    return opts.bisect ? zantbug::cli::BisectStatus(status) : status;
}
