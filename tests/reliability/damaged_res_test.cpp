// damaged_res_test.cpp - ZantBug built with a damaged card bitmap, or a
// damaged resource file: LoadBitmapA gives NULL and says why in one
// sentence, and the program runs on, showing the window colour where that
// card would be and the other card exactly, and ends with status 0 and no
// GDI object left alive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability.h"
#include "support/card_picture.h"
#include "support/image.h"

namespace {

using namespace testsupport;
using reliability::RunHeadless;
using reliability::Shot;
using reliability::TestFile;

struct DamageCase {
    const char *name;     // damage_res.cpp's name; the program is ZantBug-<name>
    int missing;          // the card that is not drawn: 101, 102, or 0 for both
    const char *reason;   // a piece of the sentence on stderr
};

void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

const DamageCase kDamages[] = {
    {"empty-101", 101, "0 bytes long"},
    {"truncated-101", 101, "rows need 1152 bytes, only 552 follow"},
    {"table-cut-102", 102, "colour table ends at byte 48, after the end of its 44 bytes"},
    {"bisize-core-102", 102, "biSize is 12"},
    {"bisize-v5-101", 101, "biSize is 124"},
    {"width-zero-101", 101, "biWidth is 0"},
    {"width-negative-102", 102, "biWidth is -71"},
    {"height-zero-102", 102, "biHeight is 0"},
    {"height-huge-101", 101, "biHeight is 2147483647"},
    {"height-most-negative-102", 102, "biHeight is -2147483648"},
    {"pixels-wrap-32-bits-101", 101, "biWidth is 65536"},
    {"pixels-too-many-102", 102, "16384 x 16384 pixels"},
    {"colours-more-than-bits-101", 101, "biClrUsed is 3"},
    {"colours-past-the-data-102", 102, "colour table ends at byte 4294967336"},
    {"size-image-short-101", 101, "biSizeImage is 1151"},
    {"compression-unknown-102", 102, "biCompression is 127"},
    {"compression-rle8-101", 101, "biCompression is 1 "},
    {"res-entry-overruns", 0, "an entry's data runs past the end"},
    {"res-no-marker", 0, "does not start with the empty entry"},
};

// The client area after a full paint with card `missing` (0: both) left out.
Image WithoutCard(int w, int h, int missing)
{
    Image img = ExpectedClient(w, h);
    const MonoPicture &card = CardPicture();
    for (int left : {0, kRightCardX}) {
        bool gone = missing == 0 || (missing == 101 && left == 0) || (missing == 102 && left == kRightCardX);
        for (int y = 0; gone && y < card.height && y < h; y++)
            for (int x = 0; x < card.width && left + x < w; x++)
                img.At(left + x, y) = kWindow;
    }
    return img;
}

class DamagedResource : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedResource, LoadBitmapFailsInOneSentenceAndTheProgramRunsOn)
{
    const DamageCase &c = GetParam();
    std::string first = TestFile("first.png"), grown = TestFile("grown.png");
    const std::string program = std::string(DAMAGED_DIR) + "/ZantBug-" + c.name;
    RunResult r = RunHeadless(program,
                              PngCommand(first) + "; resize 300 200; " + PngCommand(grown), {first, grown});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // One sentence, then the report of objects alive at exit.
    std::string sentence = r.err.substr(0, r.err.find('\n') + 1);
    EXPECT_EQ(r.err, sentence + reliability::NoObjectsLeft(program));
    if (c.missing != 0)
        EXPECT_EQ(sentence.rfind(SpeakerOf(program) + "bitmap resource " + std::to_string(c.missing) + " is damaged (", 0), 0u)
            << sentence;
    else
        EXPECT_EQ(sentence.rfind(SpeakerOf(program) + "the executable's resources are damaged (", 0), 0u) << sentence;
    EXPECT_NE(sentence.find(c.reason), std::string::npos) << sentence;

    EXPECT_TRUE(ImagesEqual(std::string("damaged_") + c.name, WithoutCard(kClientWidth, kClientHeight, c.missing), Shot(first)));
    EXPECT_TRUE(ImagesEqual(std::string("damaged_grown_") + c.name, WithoutCard(300, 200, c.missing), Shot(grown)));
}

INSTANTIATE_TEST_SUITE_P(Reliability, DamagedResource, ::testing::ValuesIn(kDamages),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

}  // namespace
