// verdict_test.cpp - zantbug-verdict on screenshots of the real program,
// from the headless display and from an X11 window, on both behaviours of
// the platform (W32_RGBRESERVED unset: correct; counts: the right card
// loaded as a colour bitmap), and on what DPI scaling, JPEG, a desktop, a
// dark theme and a small window make of them; then on pictures that show
// the other ways a platform can draw the cards, on images without ZantBug
// and on files that are no image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "card/card_picture.h"
#include "support/card_picture.h"
#include "support/process.h"
#include "verdict/renderings.h"
#include "verdict/report.h"
#include "verdict/verdict.h"

namespace verdicttest {
namespace {

using namespace zantbug::verdict;
using zantbug::CardPicture;
using zantbug::MonoPicture;

// ---- the renderings the cases start from ----------------------------------------

enum class Source {
    Headless,         // W32_RGBRESERVED unset
    HeadlessCounts,   // W32_RGBRESERVED=counts
    X11,
    X11Counts,
    HeadlessSmall,        // client area resized to 120 x 60
    HeadlessSmallCounts,
};

const char *SourceName(Source s)
{
    switch (s) {
    case Source::Headless: return "headless";
    case Source::HeadlessCounts: return "headless_counts";
    case Source::X11: return "x11";
    case Source::X11Counts: return "x11_counts";
    case Source::HeadlessSmall: return "headless_120x60";
    case Source::HeadlessSmallCounts: return "headless_120x60_counts";
    }
    return "";
}

// Each real run once per test program.
const RgbImage &Rendering(Source s)
{
    static std::map<Source, RgbImage> made;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    auto it = made.find(s);
    if (it != made.end())
        return it->second;
    const std::vector<std::string> counts = {"W32_RGBRESERVED=counts"};
    const std::vector<std::string> unset = {"W32_RGBRESERVED"};
    RgbImage img;
    std::string why;
    switch (s) {
    case Source::Headless: img = HeadlessShot("headless", unset); break;
    case Source::HeadlessCounts: img = HeadlessShot("counts", counts); break;
    case Source::HeadlessSmall: img = HeadlessShot("small", unset, 120, 60); break;
    case Source::HeadlessSmallCounts: img = HeadlessShot("small-counts", counts, 120, 60); break;
    case Source::X11: img = X11Shot(unset, &why); break;
    case Source::X11Counts: img = X11Shot(counts, &why); break;
    }
    EXPECT_GT(img.width, 0) << SourceName(s) << ": " << why;
    return made[s] = img;
}

// ---- the table -------------------------------------------------------------------

struct Case {
    std::string name;
    Source source;
    std::function<RgbImage(const RgbImage &)> transform;
    CardState left, right;
    int exit;
    std::vector<int> visible;  // of each card, [lw, lh, rw, rh], if cut
};

RgbImage Same(const RgbImage &img) { return img; }

std::vector<Case> Cases()
{
    const CardState M = CardState::Monochrome, C = CardState::Colour;
    struct Base {
        Source source;
        CardState right;
        int exit;
    };
    const Base bases[] = {{Source::Headless, M, 0}, {Source::HeadlessCounts, C, 1},
                          {Source::X11, M, 0},      {Source::X11Counts, C, 1}};
    std::vector<Case> cases;
    for (const Base &b : bases) {
        std::string n = SourceName(b.source);
        auto add = [&](const std::string &what, std::function<RgbImage(const RgbImage &)> t) {
            cases.push_back({n + "_" + what, b.source, std::move(t), M, b.right, b.exit, {}});
        };
        add("as_is", Same);
        for (double f : {1.25, 1.5, 2.0, 3.0})
            for (Filter filter : {Filter::Nearest, Filter::Bilinear}) {
                char what[32];
                std::snprintf(what, sizeof what, "scaled_%d_%s", int(f * 100),
                              filter == Filter::Nearest ? "nearest" : "bilinear");
                add(what, [=](const RgbImage &i) { return Scaled(i, f, filter); });
            }
        for (int q : {75, 90})
            add("jpeg_" + std::to_string(q), [=](const RgbImage &i) { return Jpeg(i, q); });
        add("scaled_150_bilinear_jpeg_75", [](const RgbImage &i) { return Jpeg(Scaled(i, 1.5, Filter::Bilinear), 75); });
        add("on_desktop", [](const RgbImage &i) { return Desktop(i, 523, 297); });
        add("on_desktop_scaled_150_jpeg_90",
            [](const RgbImage &i) { return Jpeg(Desktop(Scaled(i, 1.5, Filter::Bilinear), 390, 250, 1.5), 90); });
        add("on_desktop_scaled_200_nearest",
            [](const RgbImage &i) { return Desktop(Scaled(i, 2, Filter::Nearest), 500, 180, 2); });
        add("dark_window", [](const RgbImage &i) { return WindowColour(i, 0x1E1E1E); });
        add("dark_window_on_desktop_jpeg_75",
            [](const RgbImage &i) { return Jpeg(Desktop(WindowColour(i, 0x202020), 611, 333), 75); });
        add("black_window_scaled_125_bilinear",
            [](const RgbImage &i) { return Scaled(WindowColour(i, 0x000000), 1.25, Filter::Bilinear); });
    }
    for (Source s : {Source::HeadlessSmall, Source::HeadlessSmallCounts}) {
        CardState right = s == Source::HeadlessSmall ? M : C;
        int exit = s == Source::HeadlessSmall ? 0 : 1;
        std::string n = SourceName(s);
        cases.push_back({n + "_as_is", s, Same, M, right, exit, {71, 60, 20, 60}});
        cases.push_back({n + "_scaled_200_bilinear", s, [](const RgbImage &i) { return Scaled(i, 2, Filter::Bilinear); },
                         M, right, exit, {71, 60, 20, 60}});
        cases.push_back({n + "_jpeg_90", s, [](const RgbImage &i) { return Jpeg(i, 90); }, M, right, exit,
                         {71, 60, 20, 60}});
    }
    return cases;
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Renderings : public ::testing::TestWithParam<Case> {};

TEST_P(Renderings, EachCardHasItsStateAndTheVerdictItsExitStatus)
{
    const Case &c = GetParam();
    const RgbImage &base = Rendering(c.source);
    ASSERT_GT(base.width, 0);
    RgbImage img = c.transform(base);
    Verdict v = Judge(img);
    EXPECT_STREQ(StateName(v.left.state), StateName(c.left)) << CardSentence(v, false);
    EXPECT_STREQ(StateName(v.right.state), StateName(c.right)) << CardSentence(v, true);
    EXPECT_EQ(ExitStatus(v), c.exit) << VerdictSentence(v);
    if (!c.visible.empty())
        EXPECT_EQ((std::vector<int>{v.left.visibleWidth, v.left.visibleHeight, v.right.visibleWidth,
                                    v.right.visibleHeight}),
                  c.visible);
    else
        EXPECT_EQ((std::vector<int>{v.left.visibleWidth, v.left.visibleHeight, v.right.visibleWidth,
                                    v.right.visibleHeight}),
                  (std::vector<int>{71, 96, 71, 96}));
    if (::testing::Test::HasFailure())
        WritePng(testsupport::OutputPath("verdict-" + c.name + ".png"), img);
}

INSTANTIATE_TEST_SUITE_P(Verdict, Renderings, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace verdicttest
