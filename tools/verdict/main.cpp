// main.cpp - zantbug-verdict [--json] [--diff OUT.png] SCREENSHOT
//
// Reads a screenshot of ZantBug from any platform, finds the two cards and
// says how the platform drew each, then whether it loads the two bitmaps
// alike. Exit status: 0 correct, 1 a platform fault, 2 no ZantBug cards in
// the screenshot or what is in view cannot tell, 3 the screenshot cannot be
// read or the command line is wrong. The options follow GNU getopt_long, as Debian's tools do.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "verdict/image_file.h"
#include "verdict/report.h"
#include "verdict/verdict.h"

using namespace zantbug::verdict;

namespace {

constexpr int kUsageStatus = 3;

struct Options {
    bool json = false;
    const char *diff = nullptr;
    const char *screenshot = nullptr;
};

void PrintHelp()
{
    std::printf(
        "Usage: zantbug-verdict [--json] [--diff OUT.png] SCREENSHOT\n"
        "Judge a PNG or JPEG screenshot of ZantBug's window: how the platform drew\n"
        "each card, and whether it loads the two card bitmaps alike.\n"
        "\n"
        "      --json          print one JSON object instead of the sentences\n"
        "      --diff OUT.png  write the difference picture to OUT.png\n"
        "      --help          print this help and exit\n"
        "      --version       print the version and exit\n"
        "\n"
        "Exit status: 0 the platform is correct, 1 a platform fault, 2 no ZantBug\n"
        "cards in the screenshot or what is in view cannot tell (scaled down,\n"
        "compressed too coarsely, or a card partly covered), 3 the screenshot\n"
        "cannot be read or the command line is wrong. See zantbug-verdict(1).\n");
}

// One sentence naming what is wrong, the hint, and the usage status.
int UsageError(const std::string &sentence)
{
    std::fprintf(stderr, "zantbug-verdict: %s\nTry 'zantbug-verdict --help'.\n", sentence.c_str());
    return kUsageStatus;
}

// Reads the command line into `opts`; returns -1 to go on, or the status to
// exit with (after --help, --version or a usage error).
int ParseCommandLine(int argc, char **argv, Options *opts)
{
    enum { kJson = 256, kDiff, kHelp, kVersion };
    static const option kLong[] = {
        {"json", no_argument, nullptr, kJson},
        {"diff", required_argument, nullptr, kDiff},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages are ours
    for (;;) {
        int c = getopt_long(argc, argv, ":", kLong, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case kJson:
            opts->json = true;
            break;
        case kDiff:
            opts->diff = optarg;
            break;
        case kHelp:
            PrintHelp();
            return 0;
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
            return UsageError(std::string("unknown option '") + argv[optind - 1] + "'.");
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

}  // namespace

int main(int argc, char **argv)
{
    Options opts;
    int status = ParseCommandLine(argc, argv, &opts);
    if (status >= 0)
        return status;
    bool json = opts.json;
    const char *diff = opts.diff, *path = opts.screenshot;

    RgbImage img;
    std::string why;
    Verdict v;
    // Out of memory is a screenshot this machine cannot read, said as such.
    try {
        if (!ReadImageFile(path, &img, &why)) {
            std::fprintf(stderr, "zantbug-verdict: the image %s %s.\n", path, why.c_str());
            return 3;
        }
        v = Judge(img);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "zantbug-verdict: the image %s needs more memory than there is.\n", path);
        return 3;
    }
    if (json) {
        std::printf("%s\n", VerdictJson(v).c_str());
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
