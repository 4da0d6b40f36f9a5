// main.cpp - zantbug-verdict [--json] [--diff OUT.png] IMAGE
//
// Reads a screenshot of ZantBug from any platform, finds the two cards and
// says how the platform drew each, then whether it loads the two bitmaps
// alike. Exit status: 0 correct, 1 a platform fault, 2 no ZantBug cards in
// the image, 3 the image cannot be read (or the command line is wrong).
#include <cstdio>
#include <cstring>
#include <string>

#include "verdict/image_file.h"
#include "verdict/report.h"
#include "verdict/verdict.h"

using namespace zantbug::verdict;

static int Usage()
{
    std::fprintf(stderr, "usage: zantbug-verdict [--json] [--diff OUT.png] IMAGE\n");
    return 3;
}

int main(int argc, char **argv)
{
    bool json = false;
    const char *diff = nullptr, *path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (std::strcmp(argv[i], "--diff") == 0 && i + 1 < argc)
            diff = argv[++i];
        else if (std::strcmp(argv[i], "--") == 0 && i + 2 == argc && !path)
            path = argv[++i];
        else if ((argv[i][0] == '-' && argv[i][1] != 0) || path)
            return Usage();
        else
            path = argv[i];
    }
    if (!path)
        return Usage();

    RgbImage img;
    std::string why;
    if (!ReadImageFile(path, &img, &why)) {
        std::fprintf(stderr, "zantbug-verdict: the image %s %s.\n", path, why.c_str());
        return 3;
    }
    Verdict v = Judge(img);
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
        RgbImage picture = DiffPicture(img, v);
        if (picture.width == 0) {
            std::fprintf(stderr, "zantbug-verdict: no cards were found, so no difference picture was written to %s.\n", diff);
        } else if (!WritePng(diff, picture)) {
            std::fprintf(stderr, "zantbug-verdict: the difference picture cannot be written to %s.\n", diff);
            return 3;
        }
    }
    return ExitStatus(v);
}
