// storm_test.cpp - ten thousand expose and resize events on the headless
// display: the memory the program holds after them is what it held after
// the first thousand, no GDI object outlives the run, and the display shows
// exactly both cards, after a thousand and after ten thousand.
//
// heap_meter.c, preloaded, writes down the program's heap in use and its
// resident memory each time it writes a screenshot; the script takes one
// after event 1,000 and one after event 10,000, both at the program's own
// size.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reliability.h"
#include "support/card_picture.h"
#include "support/image.h"

namespace {

using namespace testsupport;
using reliability::Sample;
using reliability::TestFile;

constexpr int kEvents = 10000;
constexpr int kFirst = 1000;
// What the heap in use may differ by between the two screenshots without
// counting as growth: the rectangle lists of the update and paint regions
// keep the largest capacity they have needed, a few KiB. One block of 32
// bytes kept per 30 events would be 9.6 KiB; one per paint, 200 KiB.
constexpr size_t kHeapSlack = 8192;
// Resident memory rises by some 150 KiB once, as freed heap pages land in
// new places, and then stays: more than this is growth. The heap figure is
// the exact one.
constexpr long kRssSlackKib = 1024;

// Exposes of random parts of the client area and beyond, and resizes
// between 40 x 20 and 300 x 180; after event `kFirst` and at the end, back
// to the client size the program asks for and a screenshot. The first two go to the largest sizes,
// where a resize holds the old and the new surface at once, so that the
// peak is reached before the first screenshot; a screenshot then pays for
// what the first one sets up for good (libpng, loaded then).
std::string StormScript(const std::string &warmUp, const std::string &first, const std::string &last)
{
    reliability::Random r;
    std::ostringstream out;
    out << "resize 300 180\nresize 300 179\n" << PngCommand(warmUp) << '\n';
    for (int i = 2; i < kEvents; i++) {
        if (r.Under(2) == 0)
            out << "expose " << r.Under(320) - 10 << ' ' << r.Under(200) - 10 << ' ' << r.Under(140) << ' '
                << r.Under(140) << '\n';
        else
            out << "resize " << 40 + r.Under(261) << ' ' << 20 + r.Under(161) << '\n';
        if (i == kFirst - 1)
            out << "resize " << kClientWidth << ' ' << kClientHeight << '\n' << PngCommand(first) << '\n';
    }
    out << "resize " << kClientWidth << ' ' << kClientHeight << '\n' << PngCommand(last) << '\n';
    return out.str();
}

TEST(HeadlessStorm, TenThousandExposesAndResizesLeaveMemoryFlatAndTheCardsExact)
{
    std::string warmUp = TestFile("0.png"), first = TestFile("1000.png"), last = TestFile("10000.png");
    std::string scriptPath = TestFile("storm.script"), meterPath = TestFile("storm.meter");
    std::ofstream(scriptPath) << StormScript(warmUp, first, last);
    std::remove(meterPath.c_str());
    std::vector<std::string> env = {"W32_HEADLESS_SCRIPT=@" + scriptPath, "W32_HEADLESS_TRACE=1"};
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory, and its own malloc
    for (const std::string &v : reliability::Preload(HEAP_METER_SO))
        env.push_back(v);
    env.push_back("HEAP_METER_OUT=" + meterPath);
#endif
    env.push_back("W32_DRIVER=headless");
    env.push_back("W32_GDI_REPORT=1");
    RunResult r = RunProgram(ZANTBUG_EXE, {}, env, 60000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, reliability::NoObjectsLeft(ZANTBUG_EXE));
    size_t presents = 0;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        presents += line.rfind("present ", 0) == 0;
    // Every expose inside the window and every resize that grows presents.
    EXPECT_GT(presents, size_t(kEvents) / 2);

    EXPECT_TRUE(ImagesEqual("storm_1000", ExpectedClient(kClientWidth, kClientHeight), reliability::Shot(first)));
    EXPECT_TRUE(ImagesEqual("storm_10000", ExpectedClient(kClientWidth, kClientHeight), reliability::Shot(last)));

#ifndef __SANITIZE_ADDRESS__
    std::vector<Sample> all = reliability::ReadSamples(meterPath);
    ASSERT_EQ(all.size(), 3u) << "one sample per screenshot in " << meterPath;
    const Sample *s = &all[1];
    std::printf("[  STORM   ] headless, after 1000 events: heap %zu B, RSS %ld KiB, peak RSS %ld KiB\n", s[0].heap,
                s[0].rss, s[0].hwm);
    std::printf("[  STORM   ] headless, after 10000 events: heap %zu B, RSS %ld KiB, peak RSS %ld KiB; %zu presents, "
                "0 GDI objects at exit\n",
                s[1].heap, s[1].rss, s[1].hwm, presents);
    EXPECT_LE(s[1].heap, s[0].heap + kHeapSlack) << "the heap grew over 9,000 events";
    EXPECT_LE(s[1].rss, s[0].rss + kRssSlackKib) << "resident memory grew over 9,000 events";
#endif
}

}  // namespace
