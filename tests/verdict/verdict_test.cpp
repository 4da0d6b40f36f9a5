// verdict_test.cpp - zantbug-verdict on screenshots of the real program,
// from the headless display and from an X11 window, on both behaviours of
// the platform (W32_RGBRESERVED unset: correct; counts: the right card
// loaded as a colour bitmap), and on what DPI scaling, JPEG, a desktop, a
// dark theme and a small window make of them; then on pictures that show
// the other ways a platform can draw the cards, on images without ZantBug
// and on files that are no image.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "card/card_picture.h"
#include "support/card_picture.h"
#include "support/process.h"
#include "verdict/judge.h"
#include "verdict/renderings.h"
#include "verdict/report.h"
#include "verdict/verdict.h"

namespace verdicttest {
namespace {

using namespace zantbug::verdict;
using zantbug::CardPicture;
using zantbug::MonoPicture;
using zantbug::kClientHeight;
using zantbug::kClientWidth;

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
    bool downscaled = false;   // may also be exit 2, with the pixels unsure (or nearest, not whole)
    int covered = -1;          // the card another window partly covers: 0 left, 1 right
    bool mostlyCovered = false;  // more than half of it in view: exit 2 whatever is in view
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
        auto addDownscaled = [&](const std::string &what, std::function<RgbImage(const RgbImage &)> tr) {
            add(what, std::move(tr));
            cases.back().downscaled = true;
        };
        for (double f : {1.25, 1.5, 2.0, 3.0})
            for (Filter filter : {Filter::Nearest, Filter::Bilinear}) {
                char what[32];
                std::snprintf(what, sizeof what, "scaled_%d_%s", int(f * 100),
                              filter == Filter::Nearest ? "nearest" : "bilinear");
                add(what, [=](const RgbImage &i) { return Scaled(i, f, filter); });
            }
        // Image tools' filters, up to 400% and down to 75%.
        const std::pair<double, Filter> tools[] = {
            {0.75, Filter::Box},        {0.75, Filter::Bilinear},   {0.75, Filter::Lanczos},
            {0.75, Filter::Mitchell},   {1.75, Filter::CatmullRom}, {2.5, Filter::Mitchell},
            {3.5, Filter::Lanczos},     {3.5, Filter::Nearest},     {3.5, Filter::Bilinear},
            {4.0, Filter::Box},         {4.0, Filter::Nearest},     {4.0, Filter::Bilinear},
            // ImageMagick's convert -filter point -resize 133% and -filter
            // Lanczos -resize 175%, and their neighbours.
            {1.33, Filter::Point},      {1.75, Filter::Lanczos},    {1.1, Filter::Point},
            {1.66, Filter::Point},      {2.33, Filter::Point},      {1.33, Filter::Lanczos},
            {1.1, Filter::Lanczos},     {2.75, Filter::Lanczos},    {3.3, Filter::Point},
        };
        const char *filterNames[] = {"nearest", "bilinear", "box", "catrom", "mitchell", "lanczos", "point"};
        for (auto [f, filter] : tools) {
            char what[32];
            std::snprintf(what, sizeof what, "scaled_%d_%s", int(f * 100), filterNames[int(filter)]);
            auto scale = [=](const RgbImage &i) { return Scaled(i, f, filter); };
            // Nearest pixel at a scale that is not whole repeats columns by
            // a pattern the model may miss by a pixel: exit 2 then, never 1.
            if (f < 1 || (filter == Filter::Point && f != std::round(f)))
                addDownscaled(what, scale);
            else
                add(what, scale);
        }
        add("scaled_125_mitchell_jpeg_75", [](const RgbImage &i) { return Jpeg(Scaled(i, 1.25, Filter::Mitchell), 75); });
        for (int q : {75, 90})
            add("jpeg_" + std::to_string(q), [=](const RgbImage &i) { return Jpeg(i, q); });
        add("scaled_150_bilinear_jpeg_75", [](const RgbImage &i) { return Jpeg(Scaled(i, 1.5, Filter::Bilinear), 75); });
        add("on_desktop", [](const RgbImage &i) { return Desktop(i, 523, 297); });
        add("on_desktop_scaled_150_jpeg_90",
            [](const RgbImage &i) { return Jpeg(Desktop(Scaled(i, 1.5, Filter::Bilinear), 390, 250, 1.5), 90); });
        add("on_desktop_scaled_200_nearest",
            [](const RgbImage &i) { return Desktop(Scaled(i, 2, Filter::Nearest), 500, 180, 2); });
        // Saved as JPEG by a colour-managed system, in a wide space.
        for (int q : {80, 90})
            add("adobe_rgb_jpeg_" + std::to_string(q),
                [=](const RgbImage &i) { return JpegInProfile(i, q, AdobeRgbProfile()); });
        add("display_p3_jpeg_85_on_desktop",
            [](const RgbImage &i) { return JpegInProfile(Desktop(i, 523, 297), 85, DisplayP3Profile()); });
        add("adobe_rgb_jpeg_90_on_desktop_scaled_150_bilinear", [](const RgbImage &i) {
            return JpegInProfile(Desktop(Scaled(i, 1.5, Filter::Bilinear), 390, 250, 1.5), 90, AdobeRgbProfile());
        });
        // Coarser, card pixels that differ cannot be told from what
        // compression makes of them.
        addDownscaled("adobe_rgb_jpeg_75_on_desktop",
                      [](const RgbImage &i) { return JpegInProfile(Desktop(i, 611, 333), 75, AdobeRgbProfile()); });
        // Saved as PNG with a file gamma of its own (gAMA), an old Mac's.
        add("png_gama_1_8_dark_window_on_desktop", [](const RgbImage &i) {
            return PngDecoded(InGamma(Desktop(WindowColour(i, 0x1E1E1E), 611, 333), 1 / 1.8), {"", false, false, 1 / 1.8});
        });
        add("dark_window", [](const RgbImage &i) { return WindowColour(i, 0x1E1E1E); });
        add("dark_window_on_desktop_jpeg_75",
            [](const RgbImage &i) { return Jpeg(Desktop(WindowColour(i, 0x202020), 611, 333), 75); });
        add("black_window_scaled_125_bilinear",
            [](const RgbImage &i) { return Scaled(WindowColour(i, 0x000000), 1.25, Filter::Bilinear); });
        // Another small window over part of a card, reaching over the window
        // colour beside it: judged on the rest, and said to be covered; what
        // lies under it cannot be told, so a correct platform is exit 2 and
        // a fault in view a fault.
        auto addCovered = [&](const std::string &what, int card, std::function<RgbImage(const RgbImage &)> t) {
            add(what, std::move(t));
            cases.back().covered = card;
            cases.back().exit = b.exit == 0 ? 2 : b.exit;
        };
        addCovered("left_covered_by_a_window", 0,
                   [](const RgbImage &i) { return CoveredBy(i, 40, 30, 60, 60, Cover::Framed); });
        addCovered("left_covered_by_a_window_on_desktop_scaled_150_bilinear", 0, [](const RgbImage &i) {
            return CoveredBy(Desktop(Scaled(i, 1.5, Filter::Bilinear), 390, 250, 1.5), 450, 295, 90, 90, Cover::Framed);
        });
        addCovered("left_covered_by_a_window_dark_window_jpeg_90", 0, [](const RgbImage &i) {
            return Jpeg(CoveredBy(WindowColour(i, 0x1E1E1E), 40, 30, 60, 60, Cover::Framed), 90);
        });
    }
    // The right card covered, or the left one across the frame, or both
    // over the gap between them, on a correct platform. (On one that draws
    // the right card black on white, a window in black, white and grey over
    // it shows nothing of its own there, and the card is judged `other`: a
    // fault still, said less precisely.)
    {
        struct Covering {
            std::string what;
            int card;  // the one covered most
            std::function<RgbImage(const RgbImage &)> take;
        };
        const Covering covers[] = {
            {"right_covered_by_a_window", 1, [](const RgbImage &i) { return CoveredBy(i, 140, 20, 60, 60, Cover::Framed); }},
            {"right_covered_by_an_oval_on_desktop", 1,
             [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 653, 337, 60, 60, Cover::Oval); }},
            {"right_covered_by_an_oval_below_on_desktop_scaled_150_bilinear", 1,
             [](const RgbImage &i) {
                 return CoveredBy(Desktop(Scaled(i, 1.5, Filter::Bilinear), 390, 250, 1.5), 585, 340, 105, 105, Cover::Oval);
             }},
            {"right_covered_by_a_window_on_desktop_jpeg_90", 1,
             [](const RgbImage &i) { return Jpeg(CoveredBy(Desktop(i, 523, 297), 663, 317, 60, 60, Cover::Framed), 90); }},
            {"left_covered_across_the_frame_on_desktop", 0,
             [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 493, 317, 60, 60, Cover::Framed); }},
            {"left_covered_across_the_frame_on_desktop_scaled_150_bilinear", 0,
             [](const RgbImage &i) {
                 return CoveredBy(Desktop(Scaled(i, 1.5, Filter::Bilinear), 390, 250, 1.5), 345, 280, 90, 90, Cover::Framed);
             }},
            {"both_covered_over_the_gap_by_an_oval_on_desktop", 0,
             [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 578, 317, 60, 60, Cover::Oval); }},
            {"both_covered_over_the_gap_by_a_window", 0,
             [](const RgbImage &i) { return CoveredBy(i, 60, 40, 40, 40, Cover::Framed); }},
            // A window with no colour of its own (white, a grey line) over
            // the white client area, across its top edge into the caption.
            {"left_covered_across_the_top_edge_by_a_plain_window_on_desktop", 0,
             [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 553, 282, 40, 35, Cover::Plain); }},
            {"right_covered_across_the_top_edge_by_a_framed_window_on_desktop", 1,
             [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 643, 262, 50, 70, Cover::Framed); }},
        };
        for (Source src : {Source::Headless, Source::X11})
            for (const Covering &c : covers) {
                cases.push_back({std::string(SourceName(src)) + "_" + c.what, src, c.take, M, M, 2, {}});
                cases.back().covered = c.card;
            }
        cases.push_back({"headless_counts_right_covered_by_a_window", Source::HeadlessCounts,
                         [](const RgbImage &i) { return CoveredBy(i, 140, 20, 60, 60, Cover::Framed); },
                         M, CardState::Other, 1, {}});
        cases.back().covered = 1;
        // Too much of a card under another window to tell: exit 2, never a
        // verdict.
        cases.push_back({"headless_right_mostly_covered_by_a_window", Source::Headless,
                         [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 628, 337, 80, 80, Cover::Framed); },
                         M, M, 2, {}, false, 1, true});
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
        // Cut by the window's own frame rather than by the image's edge.
        cases.push_back({n + "_on_desktop", s, [](const RgbImage &i) { return Desktop(i, 611, 333); }, M, right,
                         exit, {71, 60, 20, 60}});
        cases.push_back({n + "_on_desktop_scaled_150_bilinear", s,
                         [](const RgbImage &i) { return Desktop(Scaled(i, 1.5, Filter::Bilinear), 611, 333, 1.5); },
                         M, right, exit, {71, 60, 20, 60}});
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
    if (c.downscaled && ExitStatus(v) == 2 && v.pixelsUnsure)
        return;
    if (c.mostlyCovered) {
        EXPECT_EQ(ExitStatus(v), 2) << VerdictSentence(v) << "\n" << CardSentence(v, true);
        EXPECT_TRUE(v.tooCovered) << VerdictSentence(v);
        EXPECT_NE(VerdictSentence(v).find("Another window covers more than half of the right card"), std::string::npos)
            << VerdictSentence(v);
        return;
    }
    // A cover is said, on the card it covers; nothing else is taken for one.
    for (int card : {0, 1}) {
        const CardJudgement &j = card ? v.right : v.left;
        if (card == c.covered) {
            EXPECT_GT(j.covered, 200) << CardSentence(v, card);
            EXPECT_NE(CardSentence(v, card).find("partly covered by another window"), std::string::npos)
                << CardSentence(v, card);
            EXPECT_NE(VerdictSentence(v).find("partly covered by another window"), std::string::npos)
                << VerdictSentence(v);
            if (c.exit == 2) {
                EXPECT_NE(VerdictSentence(v).find("what lies under it cannot be told"), std::string::npos)
                    << VerdictSentence(v);
            }
        } else if (c.covered < 0) {
            EXPECT_EQ(j.covered, 0) << CardSentence(v, card);
        }
    }
    EXPECT_STREQ(StateName(v.left.state), StateName(c.left)) << CardSentence(v, false);
    EXPECT_STREQ(StateName(v.right.state), StateName(c.right)) << CardSentence(v, true);
    EXPECT_EQ(ExitStatus(v), c.exit) << VerdictSentence(v);
    std::vector<int> visible = {v.left.visibleWidth, v.left.visibleHeight, v.right.visibleWidth,
                                v.right.visibleHeight};
    const std::vector<int> whole = {71, 96, 71, 96};
    EXPECT_EQ(visible, c.visible.empty() ? whole : c.visible);
    if (::testing::Test::HasFailure())
        WritePng(testsupport::OutputPath("verdict-" + c.name + ".png"), img);
}

INSTANTIATE_TEST_SUITE_P(Verdict, Renderings, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return info.param.name; });

// ---- the other ways a platform can draw the cards ----------------------------------

// The client area with each card drawn by `paint(x, y, ink)`, which gives
// the colour of card pixel (x, y) of a card whose pixel is ink or not; the
// window colour around them.
using Painter = std::function<uint32_t(int x, int y, bool ink)>;

RgbImage Client(const Painter &left, const Painter &right)
{
    const MonoPicture &card = CardPicture();
    RgbImage img(kClientWidth, kClientHeight);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            img.SetPixel(x, y, 0xFFFFFF);
    for (int y = 0; y < card.height; y++)
        for (int x = 0; x < card.width; x++) {
            img.SetPixel(x, y, left(x, y, card.Black(x, y)));
            img.SetPixel(zantbug::kRightCardX + x, y, right(x, y, card.Black(x, y)));
        }
    return img;
}

uint32_t Mono(int, int, bool ink) { return ink ? 0x00FF00 : 0xFF0000; }
uint32_t InOwnColours(int, int, bool ink) { return ink ? 0x000000 : 0xFFFFFF; }
uint32_t Swapped(int, int, bool ink) { return ink ? 0xFF0000 : 0x00FF00; }
uint32_t Nothing(int, int, bool) { return 0xFFFFFF; }
uint32_t BlueOnYellow(int, int, bool ink) { return ink ? 0x0000FF : 0xFFFF00; }
// Rows in the wrong order: the card drawn upside down, as a decoder that
// takes a bottom-up DIB for top-down would.
uint32_t UpsideDown(int x, int y, bool) { return CardPicture().Black(x, 95 - y) ? 0x00FF00 : 0xFF0000; }
// Rows read with a wrong stride: the bitmap's rows are 12 bytes (71 bits,
// padded to whole 32-bit words), read as if they were 10.
uint32_t WrongStride(int x, int y, bool)
{
    int bit = y * 80 + x, row = bit / 96, column = bit % 96;
    bool ink = column < 71 && row < 96 && CardPicture().Black(column, row);
    return ink ? 0x00FF00 : 0xFF0000;
}
// Bits in the wrong order within each byte.
uint32_t BitsReversed(int x, int y, bool)
{
    int flipped = (x & ~7) | (7 - (x & 7));
    bool ink = flipped < 71 ? CardPicture().Black(flipped, y) : false;
    return ink ? 0x00FF00 : 0xFF0000;
}

struct Drawn {
    std::string name;
    Painter left, right;
    CardState leftState, rightState;
    int exit;
    bool rightPixelsDiffer = false;  // not only its colours
};

std::vector<Drawn> DrawnCases()
{
    const CardState M = CardState::Monochrome, C = CardState::Colour, S = CardState::Swapped,
                    X = CardState::Missing, O = CardState::Other;
    return {
        {"both_monochrome", Mono, Mono, M, M, 0},
        {"right_in_its_own_colours", Mono, InOwnColours, M, C, 1},
        {"both_in_their_own_colours", InOwnColours, InOwnColours, C, C, 1},
        {"left_in_its_own_colours", InOwnColours, Mono, C, M, 1},
        {"right_swapped", Mono, Swapped, M, S, 1},
        {"both_swapped", Swapped, Swapped, S, S, 1},
        {"right_missing", Mono, Nothing, M, X, 1},
        {"left_missing", Nothing, Mono, X, M, 1},
        {"right_blue_on_yellow", Mono, BlueOnYellow, M, O, 1},
        {"right_upside_down", Mono, UpsideDown, M, O, 1, true},
        {"right_bits_reversed", Mono, BitsReversed, M, O, 1, true},
    };
}

void PrintTo(const Drawn &d, std::ostream *os) { *os << d.name; }

class OtherRenderings : public ::testing::TestWithParam<Drawn> {};

TEST_P(OtherRenderings, AreToldApartAsIsScaledAndOnADesktop)
{
    const Drawn &d = GetParam();
    RgbImage client = Client(d.left, d.right);
    const std::pair<const char *, RgbImage> shots[] = {
        {"as_is", client},
        {"scaled_150_bilinear_jpeg_90", Jpeg(Scaled(client, 1.5, Filter::Bilinear), 90)},
        {"on_desktop", Desktop(client, 431, 377)},
        {"adobe_rgb_jpeg_85", JpegInProfile(client, 85, AdobeRgbProfile())},
        {"adobe_rgb_jpeg_85_on_desktop", JpegInProfile(Desktop(client, 431, 377), 85, AdobeRgbProfile())},
        {"adobe_rgb_png_on_desktop", PngDecoded(InProfile(Desktop(client, 431, 377), AdobeRgbProfile()), {AdobeRgbProfile()})},
    };
    for (const auto &[how, img] : shots) {
        SCOPED_TRACE(how);
        Verdict v = Judge(img);
        EXPECT_STREQ(StateName(v.left.state), StateName(d.leftState)) << CardSentence(v, false);
        EXPECT_STREQ(StateName(v.right.state), StateName(d.rightState)) << CardSentence(v, true);
        EXPECT_EQ(ExitStatus(v), d.exit) << VerdictSentence(v);
        if (std::string(how).find("on_desktop") != std::string::npos) {
            EXPECT_NEAR(v.originX, 431, 0.5);
            EXPECT_NEAR(v.originY, 377, 0.5);
        }
        if (std::string(how) == "as_is") {
            // Exact pixels: a card in two colours has none that differ from
            // the card's pattern, a wrong pattern many.
            EXPECT_EQ(v.left.mismatch, 0);
            if (d.rightPixelsDiffer) {
                EXPECT_GT(v.right.mismatch, 500);
            } else {
                EXPECT_EQ(v.right.mismatch, 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Verdict, OtherRenderings, ::testing::ValuesIn(DrawnCases()),
                         [](const auto &info) { return info.param.name; });

// ---- faults drawn into real renderings ---------------------------------------------

// A correct platform's real client area with one thing drawn differently,
// as a faulty platform would: each must be a fault, said as what it is,
// however the screenshot was taken within the README's claims.
struct Fault {
    std::string name;
    std::function<void(RgbImage &)> draw;
    double offsetX = 0;  // the offset the verdict names, window pixels
    int rightMismatch = -1;  // exactly, where the screenshot is lossless; -1 any
    uint32_t rightInk = 0;   // where the ink differs
};

// Moves the client area's pixels [x0, x1) x [0, 96) by dx, the window colour
// left behind.
void MoveCard(RgbImage &img, int x0, int x1, int dx)
{
    RgbImage was = img;
    uint32_t window = img.Pixel(80, 50);
    for (int y = 0; y < zantbug::kCardHeight; y++)
        for (int x = x0; x < x1 + dx; x++) {
            int from = x - dx;
            img.SetPixel(x, y, from >= x0 && from < x1 ? was.Pixel(from, y) : window);
        }
}

// One pip of the card: the connected ink that is nearest 127 pixels in
// size and touches neither the border nor the index (card pixels).
std::vector<std::pair<int, int>> Pip()
{
    const MonoPicture &card = CardPicture();
    std::vector<int> label(size_t(card.width) * card.height, 0);
    std::vector<std::pair<int, int>> best;
    int next = 0;
    for (int y0 = 20; y0 < card.height - 20; y0++)
        for (int x0 = 15; x0 < card.width - 15; x0++) {
            if (!card.Black(x0, y0) || label[size_t(y0) * card.width + x0])
                continue;
            std::vector<std::pair<int, int>> blob, todo = {{x0, y0}};
            label[size_t(y0) * card.width + x0] = ++next;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                blob.push_back({x, y});
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    int u = x + dx, v = y + dy;
                    if (u > 2 && v > 2 && u < card.width - 3 && v < card.height - 3 && card.Black(u, v) &&
                        !label[size_t(v) * card.width + u]) {
                        label[size_t(v) * card.width + u] = next;
                        todo.push_back({u, v});
                    }
                }
            }
            if (blob.size() < 400 && (best.empty() || std::abs(int(blob.size()) - 127) < std::abs(int(best.size()) - 127)))
                best = blob;
        }
    return best;
}

std::vector<Fault> Faults()
{
    const MonoPicture &card = CardPicture();
    int pip = int(Pip().size());
    return {
        {"right_card_1px_right", [](RgbImage &i) { MoveCard(i, 100, 171, 1); }, 1},
        {"right_card_1px_left", [](RgbImage &i) { MoveCard(i, 100, 171, -1); }, -1},
        {"left_card_1px_right", [](RgbImage &i) { MoveCard(i, 0, 71, 1); }, -1},
        {"right_card_row_short",
         [](RgbImage &i) {
             for (int x = 100; x < 171; x++)
                 i.SetPixel(x, 95, i.Pixel(80, 50));
         },
         0, 71},
        {"right_card_column_short",
         [](RgbImage &i) {
             for (int y = 0; y < 96; y++)
                 i.SetPixel(170, y, i.Pixel(80, 50));
         },
         0, 96},
        {"right_card_pip_missing",
         [](RgbImage &i) {
             for (auto [u, v] : Pip())
                 i.SetPixel(100 + u, v, 0xFF0000);
         },
         0, pip},
        {"right_ink_00d000",
         [&card](RgbImage &i) {
             for (int y = 0; y < 96; y++)
                 for (int x = 0; x < 71; x++)
                     if (card.Black(x, y))
                         i.SetPixel(100 + x, y, 0x00D000);
         },
         0, 0, 0x00D000},
    };
}

struct Shot {
    std::string name;
    std::function<RgbImage(const RgbImage &)> take;
    bool lossless;
    // Scaled down, or a wide space's JPEG coarser than quality 80: where
    // a fault may be exit 2, never 0.
    bool downscaled = false;
    int rowsOff = 0;          // of the cards' top rows, off the image
    bool covered = false;     // another window over the right card's bottom right
    // Colours converted to sRGB from the file's own space: how many levels
    // the ink found may be off the ink drawn, in any channel.
    int colourOff = 0;
};

std::vector<Shot> FaultShots()
{
    return {
        {"as_is", Same, true},
        {"on_desktop", [](const RgbImage &i) { return Desktop(i, 523, 297); }, true},
        {"off_the_top_20_on_desktop", [](const RgbImage &i) { return Desktop(i, 523, -20); }, true, false, 20},
        {"off_the_top_12_scaled_150_bilinear_on_desktop",
         [](const RgbImage &i) { return Desktop(Scaled(i, 1.5, Filter::Bilinear), 523, -18, 1.5); }, false, false, 12},
        {"scaled_200_nearest_on_desktop",
         [](const RgbImage &i) { return Desktop(Scaled(i, 2, Filter::Nearest), 500, 180, 2); }, true},
        {"scaled_300_nearest", [](const RgbImage &i) { return Scaled(i, 3, Filter::Nearest); }, true},
        {"scaled_400_nearest", [](const RgbImage &i) { return Scaled(i, 4, Filter::Nearest); }, true},
        {"scaled_125_nearest", [](const RgbImage &i) { return Scaled(i, 1.25, Filter::Nearest); }, false},
        {"scaled_150_bilinear", [](const RgbImage &i) { return Scaled(i, 1.5, Filter::Bilinear); }, false},
        {"scaled_175_catrom", [](const RgbImage &i) { return Scaled(i, 1.75, Filter::CatmullRom); }, false},
        // ImageMagick's -filter point -resize 133% and -filter Lanczos
        // -resize 175%.
        {"scaled_133_point", [](const RgbImage &i) { return Scaled(i, 1.33, Filter::Point); }, false},
        {"scaled_175_lanczos", [](const RgbImage &i) { return Scaled(i, 1.75, Filter::Lanczos); }, false},
        {"scaled_200_bilinear_on_desktop",
         [](const RgbImage &i) { return Desktop(Scaled(i, 2, Filter::Bilinear), 500, 180, 2); }, false},
        {"scaled_250_mitchell", [](const RgbImage &i) { return Scaled(i, 2.5, Filter::Mitchell); }, false},
        {"scaled_350_lanczos", [](const RgbImage &i) { return Scaled(i, 3.5, Filter::Lanczos); }, false},
        // OpenCV's box filter enlarges by whole pixels as nearest does.
        {"scaled_400_box", [](const RgbImage &i) { return Scaled(i, 4, Filter::Box); }, true},
        {"scaled_75_box", [](const RgbImage &i) { return Scaled(i, 0.75, Filter::Box); }, false, true},
        {"scaled_75_bilinear", [](const RgbImage &i) { return Scaled(i, 0.75, Filter::Bilinear); }, false, true},
        {"scaled_75_lanczos", [](const RgbImage &i) { return Scaled(i, 0.75, Filter::Lanczos); }, false, true},
        {"jpeg_75", [](const RgbImage &i) { return Jpeg(i, 75); }, false},
        {"jpeg_90_on_desktop", [](const RgbImage &i) { return Jpeg(Desktop(i, 523, 297), 90); }, false},
        {"scaled_150_bilinear_jpeg_75", [](const RgbImage &i) { return Jpeg(Scaled(i, 1.5, Filter::Bilinear), 75); },
         false},
        {"scaled_200_lanczos_jpeg_90", [](const RgbImage &i) { return Jpeg(Scaled(i, 2, Filter::Lanczos), 90); },
         false},
        // Saved as PNG with a file gamma of its own (gAMA): an old Mac's,
        // and linear light with Adobe RGB's primaries (cHRM).
        {"png_gama_1_8_on_desktop",
         [](const RgbImage &i) {
             return PngDecoded(InGamma(Desktop(i, 523, 297), 1 / 1.8), {"", false, false, 1 / 1.8});
         },
         true, false, 0, false, 1},
        {"png_gama_1_chrm_adobe_primaries",
         [](const RgbImage &i) { return PngDecoded(InGamma(i, 1.0, true), {"", true, false, 1.0}); }, true, false, 0,
         false, 6},
        // Saved by a colour-managed system, in a wide space.
        {"adobe_rgb_jpeg_80", [](const RgbImage &i) { return JpegInProfile(i, 80, AdobeRgbProfile()); }, false},
        {"adobe_rgb_jpeg_90_on_desktop",
         [](const RgbImage &i) { return JpegInProfile(Desktop(i, 523, 297), 90, AdobeRgbProfile()); }, false},
        {"display_p3_jpeg_85", [](const RgbImage &i) { return JpegInProfile(i, 85, DisplayP3Profile()); }, false},
        {"adobe_rgb_scaled_150_bilinear_jpeg_80",
         [](const RgbImage &i) { return JpegInProfile(Scaled(i, 1.5, Filter::Bilinear), 80, AdobeRgbProfile()); },
         false},
        {"adobe_rgb_jpeg_75_on_desktop",
         [](const RgbImage &i) { return JpegInProfile(Desktop(i, 611, 333), 75, AdobeRgbProfile()); }, false, true},
        {"display_p3_jpeg_75", [](const RgbImage &i) { return JpegInProfile(i, 75, DisplayP3Profile()); }, false,
         true},
        // What another window leaves in view of a card is judged as strictly.
        {"right_covered_bottom_right_on_desktop",
         [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 523 + 155, 297 + 62, 60, 60, Cover::Framed); },
         true, false, 0, true},
        {"right_covered_bottom_right_by_an_oval_scaled_150_bilinear",
         [](const RgbImage &i) { return CoveredBy(Scaled(i, 1.5, Filter::Bilinear), 228, 90, 90, 90, Cover::Oval); },
         false, false, 0, true},
    };
}

struct FaultCase {
    Fault fault;
    Shot shot;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.fault.name << "_" << c.shot.name; }

std::vector<FaultCase> FaultCases()
{
    std::vector<FaultCase> all;
    for (const Fault &f : Faults())
        for (const Shot &s : FaultShots())
            all.push_back({f, s});
    return all;
}

class Faulty : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faulty, IsAFaultThatSaysWhat)
{
    const FaultCase &c = GetParam();
    RgbImage client = Rendering(Source::Headless);
    ASSERT_GT(client.width, 0);
    c.fault.draw(client);
    RgbImage img = c.shot.take(client);
    Verdict v = Judge(img);
    // Scaled down, a fault of single pixels may only be seen as doubt.
    if (c.shot.downscaled && ExitStatus(v) == 2) {
        EXPECT_TRUE(v.pixelsUnsure) << VerdictSentence(v);
        return;
    }
    EXPECT_EQ(ExitStatus(v), 1) << VerdictSentence(v) << "\n" << CardSentence(v, false) << "\n"
                                << CardSentence(v, true);
    EXPECT_EQ(v.offsetX, c.fault.offsetX) << VerdictSentence(v);
    EXPECT_EQ(v.offsetY, 0);
    if (c.fault.offsetX != 0) {
        EXPECT_NE(VerdictSentence(v).find(c.fault.offsetX > 0 ? "1 pixel to the right" : "1 pixel to the left"),
                  std::string::npos)
            << VerdictSentence(v);
    }
    EXPECT_EQ(v.exact, c.shot.lossless);
    if (c.shot.lossless) {
        EXPECT_EQ(v.left.mismatch, 0) << CardSentence(v, false);
        // Of a fault partly off the image or covered, what is in view is
        // counted.
        if (c.fault.rightMismatch >= 0 && c.shot.rowsOff == 0 && !c.shot.covered) {
            EXPECT_EQ(v.right.mismatch, c.fault.rightMismatch) << CardSentence(v, true);
        } else if (c.fault.rightMismatch > 0) {
            EXPECT_GT(v.right.mismatch, 0) << CardSentence(v, true);
            EXPECT_LE(v.right.mismatch, c.fault.rightMismatch) << CardSentence(v, true);
        }
    }
    // A fault is never taken for another window over the card; a cover
    // that is there is said (where the card is drawn where it belongs).
    if (c.shot.covered && c.fault.offsetX == 0) {
        EXPECT_GT(v.right.covered, 0) << CardSentence(v, true);
        EXPECT_NE(VerdictSentence(v).find("partly covered by another window"), std::string::npos) << VerdictSentence(v);
    } else if (!c.shot.covered) {
        EXPECT_EQ(v.left.covered, 0) << CardSentence(v, false);
        EXPECT_EQ(v.right.covered, 0) << CardSentence(v, true);
    }
    if (c.fault.rightInk) {
        std::string says = "ink is #";
        if (c.shot.lossless) {
            EXPECT_LE(Distance(RgbOf(v.right.ink), RgbOf(c.fault.rightInk)), c.shot.colourOff);
            EXPECT_LE(Distance(RgbOf(v.left.ink), RgbOf(0x00FF00)), c.shot.colourOff);
            char inks[64];
            std::snprintf(inks, sizeof inks, "%06x where the left card's is #%06x", unsigned(v.right.ink),
                          unsigned(v.left.ink));
            says += inks;
        }
        EXPECT_NE(VerdictSentence(v).find(says), std::string::npos) << VerdictSentence(v);
    }
    if (::testing::Test::HasFailure())
        WritePng(testsupport::OutputPath("verdict-fault-" + c.fault.name + "-" + c.shot.name + ".png"), img);
}

INSTANTIATE_TEST_SUITE_P(Verdict, Faulty, ::testing::ValuesIn(FaultCases()), [](const auto &info) {
    return info.param.fault.name + "_" + info.param.shot.name;
});

// Parts of the right card in colours of neither part, as a covering window
// shows, but inside the card: never taken for a cover, and a fault; beside
// a real cover, never a pass.
// A made-up fault: the right card drawn at 90% of its size (nearest pixel),
// its top-left where it belongs, the window colour round it. The two cards
// fit no one geometry: the left one places both, and only the right one is
// blamed.
TEST(Faulty, ARightCardDrawnSmallerBlamesTheRightCardAlone)
{
    RgbImage client = Rendering(Source::Headless);
    ASSERT_GT(client.width, 0);
    const MonoPicture &card = CardPicture();
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 71; x++) {
            bool in = x < 71 * 9 / 10 && y < 96 * 9 / 10;
            client.SetPixel(100 + x, y, !in ? 0xFFFFFF : card.Black(x * 10 / 9, y * 10 / 9) ? 0x00FF00 : 0xFF0000);
        }
    const std::pair<const char *, RgbImage> shots[] = {
        {"as_is", client},
        {"on_desktop", Desktop(client, 523, 297)},
        {"scaled_150_bilinear", Scaled(client, 1.5, Filter::Bilinear)},
        {"scaled_200_nearest", Scaled(client, 2, Filter::Nearest)},
        {"jpeg_90", Jpeg(client, 90)},
    };
    for (const auto &[how, img] : shots) {
        SCOPED_TRACE(how);
        Verdict v = Judge(img);
        EXPECT_EQ(ExitStatus(v), 1) << VerdictSentence(v);
        EXPECT_STREQ(StateName(v.left.state), "monochrome") << CardSentence(v, false);
        EXPECT_EQ(v.left.visibleWidth, 71) << CardSentence(v, false);
        EXPECT_STREQ(StateName(v.right.state), "other") << CardSentence(v, true);
        EXPECT_EQ(VerdictSentence(v).rfind("Platform fault: the right card is other while the left one is drawn "
                                           "correctly",
                                           0),
                  0u)
            << VerdictSentence(v);
        if (::testing::Test::HasFailure())
            WritePng(testsupport::OutputPath(std::string("verdict-right-card-smaller-") + how + ".png"), img);
    }
}

TEST(Covered, ThirdColoursInsideACardAreAFaultNotACover)
{
    auto fill = [](int x0, int y0, int x1, int y1, uint32_t colour) {
        return [=](RgbImage &i) {
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++)
                    i.SetPixel(x, y, colour);
        };
    };
    const std::pair<const char *, std::function<void(RgbImage &)>> faults[] = {
        {"last_columns_in_a_caption_blue", fill(160, 0, 171, 96, 0x2B5797)},
        {"top_rows_in_a_frame_grey", fill(100, 0, 171, 12, 0xF0F0F0)},
        {"square_in_white", fill(120, 30, 150, 60, 0xFFFFFF)},
        {"all_in_a_caption_blue", fill(100, 0, 171, 96, 0x2B5797)},
    };
    struct Take {
        const char *name;
        std::function<RgbImage(const RgbImage &)> take;
        bool cover;
    };
    const Take takes[] = {
        {"as_is", Same, false},
        {"on_desktop", [](const RgbImage &i) { return Desktop(i, 523, 297); }, false},
        {"scaled_150_bilinear_jpeg_90", [](const RgbImage &i) { return Jpeg(Scaled(i, 1.5, Filter::Bilinear), 90); },
         false},
        {"beside_a_window_on_desktop",
         [](const RgbImage &i) { return CoveredBy(Desktop(i, 523, 297), 523 + 155, 297 + 62, 60, 60, Cover::Framed); },
         true},
        {"beside_an_oval_scaled_150_bilinear",
         [](const RgbImage &i) { return CoveredBy(Scaled(i, 1.5, Filter::Bilinear), 228, 90, 90, 90, Cover::Oval); },
         true},
    };
    for (const auto &[fault, draw] : faults)
        for (const Take &t : takes) {
            SCOPED_TRACE(std::string(fault) + " " + t.name);
            RgbImage client = Rendering(Source::Headless);
            ASSERT_GT(client.width, 0);
            draw(client);
            RgbImage img = t.take(client);
            Verdict v = Judge(img);
            // Beside a real cover, pixels of the card drawn in other colours
            // may be taken for part of it, and then what it hides cannot be
            // told: exit 2, never a pass.
            if (t.cover && ExitStatus(v) == 2) {
                EXPECT_GT(v.right.covered, 0) << CardSentence(v, true);
            } else {
                EXPECT_EQ(ExitStatus(v), 1) << VerdictSentence(v) << "\n" << CardSentence(v, true);
                EXPECT_STRNE(StateName(v.right.state), "monochrome") << CardSentence(v, true);
            }
            EXPECT_EQ(v.left.covered, 0) << CardSentence(v, false);
            if (!t.cover) {
                EXPECT_EQ(v.right.covered, 0) << CardSentence(v, true);
            }
            if (::testing::Test::HasFailure()) {
                WritePng(testsupport::OutputPath(std::string("verdict-third-colour-") + fault + "-" + t.name + ".png"),
                         img);
                return;
            }
        }
}

// ---- a client area at one pixel per window pixel ------------------------------------

// What zantbug-check hands over: the client area exactly, the left card at
// (0, 0). Every pixel counts: one wrong pixel is a fault, named by where it
// is; the JSON of each card is what --json prints.
struct Exact {
    std::string name;
    std::function<RgbImage()> client;
    CardState left, right;
    int exit;
    int rightMismatch;
    std::vector<int> rightFirstWrong;  // [u, v], or empty for none
    int windowMismatch = 0;
    std::vector<int> visible = {71, 96, 71, 96};
    // zantbug-verdict judges the PNG of it the same. Not so where the
    // screenshot's judgement names the fault otherwise: a card drawn off
    // is judged where it is, and a colour apart from the other card's
    // within what screenshots drift.
    bool sameFromScreenshot = true;
};

RgbImage Edited(RgbImage img, const std::function<void(RgbImage &)> &edit)
{
    edit(img);
    return img;
}

std::vector<Exact> ExactCases()
{
    const CardState M = CardState::Monochrome, C = CardState::Colour, O = CardState::Other,
                    X = CardState::Missing, H = CardState::Hidden;
    const MonoPicture &card = CardPicture();
    // The card's first ink pixel of row 40 and its first face pixel of row 2.
    int inkU = 0;
    while (!card.Black(inkU, 40) || inkU < 10)
        inkU++;
    auto mono = [] { return Client(Mono, Mono); };
    auto real = [] { return Rendering(Source::Headless); };
    auto shifted = [] {
        // The right card drawn one pixel to the right.
        return Client(Mono, [](int x, int y, bool) {
            return x > 0 && CardPicture().Black(x - 1, y) ? 0x00FF00u : 0xFF0000u;
        });
    };
    return {
        {"real_headless_rendering", real, M, M, 0, 0, {}},
        {"real_headless_rendering_counts", [] { return Rendering(Source::HeadlessCounts); }, M, C, 1, 0, {}},
        {"made_correct", mono, M, M, 0, 0, {}},
        {"one_ink_pixel_face_coloured",
         [=] { return Edited(mono(), [=](RgbImage &i) { i.SetPixel(100 + inkU, 40, 0xFF0000); }); }, M, O, 1, 1,
         {inkU, 40}},
        {"one_pixel_one_level_off",
         [=] { return Edited(mono(), [](RgbImage &i) { i.SetPixel(100 + 70, 95, 0x00FE00); }); }, M, O, 1, 1,
         {70, 95}},
        {"right_ink_00d000",
         [] { return Client(Mono, [](int, int, bool ink) { return ink ? 0x00D000u : 0xFF0000u; }); }, M, O, 1, 0,
         {}, 0, {71, 96, 71, 96}, false},
        {"right_card_one_pixel_right", shifted, M, O, 1, -1, {0, 0}, 0, {71, 96, 71, 96}, false},
        {"stray_window_pixel", [=] { return Edited(mono(), [](RgbImage &i) { i.SetPixel(200, 100, 0xFFFFFE); }); }, M,
         M, 0, 0, {}, 1},
        {"right_missing", [] { return Client(Mono, Nothing); }, M, X, 1, 0, {}},
        {"cut_to_120_x_60", [] { return HeadlessShot("exact-small", {"W32_RGBRESERVED"}, 120, 60); }, M, M, 0, 0, {},
         0, {71, 60, 20, 60}},
        {"cut_to_90_x_111", [] { return HeadlessShot("exact-90", {"W32_RGBRESERVED"}, 90, 111); }, M, H, 2, 0, {}, 0,
         {71, 96, 0, 0}},
    };
}

void PrintTo(const Exact &e, std::ostream *os) { *os << e.name; }

class ClientAreas : public ::testing::TestWithParam<Exact> {};

TEST_P(ClientAreas, AreJudgedExactly)
{
    const Exact &e = GetParam();
    RgbImage client = e.client();
    ASSERT_GT(client.width, 0);
    ClientAreaJudgement a = JudgeClientArea(client);
    const Verdict &v = a.verdict;
    EXPECT_STREQ(StateName(v.left.state), StateName(e.left)) << CardSentence(v, false);
    EXPECT_STREQ(StateName(v.right.state), StateName(e.right)) << CardSentence(v, true);
    EXPECT_EQ(ExitStatus(v), e.exit) << VerdictSentence(v);
    EXPECT_EQ(v.left.mismatch, 0);
    EXPECT_EQ(v.left.firstWrongX, -1);
    if (e.rightMismatch >= 0) {
        EXPECT_EQ(v.right.mismatch, e.rightMismatch);
    } else {
        EXPECT_GT(v.right.mismatch, 100);
    }
    std::vector<int> first;
    if (v.right.firstWrongX >= 0)
        first = {v.right.firstWrongX, v.right.firstWrongY};
    EXPECT_EQ(first, e.rightFirstWrong);
    EXPECT_EQ(a.windowMismatch, e.windowMismatch);
    EXPECT_EQ(a.WindowIsOneColour(), e.windowMismatch == 0);
    std::vector<int> visible = {v.left.visibleWidth, v.left.visibleHeight, v.right.visibleWidth,
                                v.right.visibleHeight};
    EXPECT_EQ(visible, e.visible);
    if (e.name == "right_ink_00d000") {
        EXPECT_EQ(v.right.ink, 0x00D000u);
        EXPECT_EQ(v.right.face, 0xFF0000u);
    }
    // The JSON of a card is the same as the command line's.
    std::string path = testsupport::OutputPath("verdict-exact-" + std::to_string(getpid()) + "-" + e.name + ".png");
    ASSERT_TRUE(WritePng(path, client));
    testsupport::RunResult r = testsupport::RunProgram(VERDICT_EXE, {"--json", path}, {});
    if (e.visible[2] == 71 && e.sameFromScreenshot) {
        EXPECT_NE(r.out.find("\"left\": " + CardJson(v.left) + ", \"right\": " + CardJson(v.right) + ", "),
                  std::string::npos)
            << r.out << "\n" << CardJson(v.right);
    }
    unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Verdict, ClientAreas, ::testing::ValuesIn(ExactCases()),
                         [](const auto &info) { return info.param.name; });

// ---- narrow windows on whole-desktop captures ---------------------------------------

// A correct ZantBug's window made narrow, captured with the whole desktop
// around it (as xwd -root or import -window root do): the cards are judged
// on their part in view, what lies beyond the frame is never card or window
// colour, and one card alone in view is exit 2.
TEST(NarrowWindows, OnWholeDesktopsAreJudgedOnTheirPartInView)
{
    struct Width {
        int width;
        int exit;
        int rightInView;
    };
    const Width widths[] = {{160, 0, 60}, {140, 0, 40}, {120, 0, 20}, {90, 2, 0}};
    for (const Width &w : widths)
        for (bool counts : {false, true}) {
            RgbImage client = HeadlessShot("narrow-" + std::to_string(w.width) + (counts ? "-counts" : ""),
                                           {counts ? "W32_RGBRESERVED=counts" : "W32_RGBRESERVED"}, w.width, 111);
            ASSERT_EQ(client.width, w.width);
            const std::pair<const char *, RgbImage> shots[] = {
                {"photo_wallpaper", OnWallpaper(client, 517, 301, true)},
                {"plain_dark_desktop", OnWallpaper(client, 517, 301, false, 0x1E1E1E)},
                {"photo_wallpaper_jpeg_90", Jpeg(OnWallpaper(client, 517, 301, true), 90)},
                // A line round the client area, as many window managers
                // frame a window: right of the cut it is no card column,
                // though as dark as the ink or as bright.
                {"grey_line_frame", FramedByLine(client, 517, 301, 0x8C8C8C, 0xDADADA)},
                {"dark_line_frame", FramedByLine(client, 517, 301, 0x3C3C3C, 0xDADADA)},
                {"dark_line_frame_scaled_150_bilinear",
                 Scaled(FramedByLine(client, 517, 301, 0x3C3C3C, 0xDADADA), 1.5, Filter::Bilinear)},
                {"grey_line_dark_window_frame",
                 FramedByLine(WindowColour(client, 0x1E1E1E), 517, 301, 0x8C8C8C, 0x2D2D2D)},
                // A dark window on a plain light desktop: left of the left
                // card is what a missing card leaves, the window colour,
                // only to look at; right of it the window is dark.
                {"dark_window_on_photo_wallpaper", OnWallpaper(WindowColour(client, 0x1E1E1E), 517, 301, true)},
                {"dark_window_on_plain_white_desktop",
                 OnWallpaper(WindowColour(client, 0x1E1E1E), 517, 301, false, 0xFFFFFF)},
            };
            for (const auto &[how, img] : shots) {
                SCOPED_TRACE(std::to_string(w.width) + " " + how + (counts ? " counts" : ""));
                Verdict v = Judge(img);
                int want = w.exit == 2 ? 2 : counts ? 1 : 0;
                EXPECT_EQ(ExitStatus(v), want) << VerdictSentence(v) << "\n"
                                               << CardSentence(v, false) << "\n" << CardSentence(v, true);
                if (w.exit != 2) {
                    EXPECT_EQ(v.right.visibleWidth, w.rightInView) << CardSentence(v, true);
                    EXPECT_STREQ(StateName(v.right.state), counts ? "colour" : "monochrome") << CardSentence(v, true);
                }
                if (::testing::Test::HasFailure()) {
                    WritePng(testsupport::OutputPath("verdict-narrow-" + std::to_string(w.width) + "-" + how + ".png"),
                             img);
                    return;
                }
            }
        }
}

// A window partly off the screen's left edge, its left card cut there, is
// searched and judged on what is in view.
TEST(NarrowWindows, PartlyOffTheScreenIsJudgedOnItsPartInView)
{
    for (bool counts : {false, true}) {
        const RgbImage &client = Rendering(counts ? Source::HeadlessCounts : Source::Headless);
        ASSERT_GT(client.width, 0);
        const std::pair<const char *, RgbImage> shots[] = {
            {"off_left_30", Desktop(client, -30, 297)},
            {"off_left_30_scaled_150_bilinear", Desktop(Scaled(client, 1.5, Filter::Bilinear), -45, 297, 1.5)},
            {"off_top_8", Desktop(client, 431, -8)},
            {"off_top_20", Desktop(client, 431, -20)},
            {"off_top_12_scaled_150_bilinear", Desktop(Scaled(client, 1.5, Filter::Bilinear), 431, -18, 1.5)},
        };
        for (const auto &[how, img] : shots) {
            SCOPED_TRACE(std::string(how) + (counts ? " counts" : ""));
            Verdict v = Judge(img);
            EXPECT_EQ(ExitStatus(v), counts ? 1 : 0) << VerdictSentence(v) << "\n"
                                                     << CardSentence(v, false) << "\n" << CardSentence(v, true);
            EXPECT_STREQ(StateName(v.left.state), "monochrome") << CardSentence(v, false);
            EXPECT_STREQ(StateName(v.right.state), counts ? "colour" : "monochrome") << CardSentence(v, true);
            if (::testing::Test::HasFailure()) {
                WritePng(testsupport::OutputPath(std::string("verdict-offscreen-") + how + ".png"), img);
                return;
            }
        }
    }
}

// ---- no ZantBug --------------------------------------------------------------------

// Every row count off the screen's top edge, at 100% and 150%: judged
// right, or exit 2 once too little of the cards is in view; never the
// opposite verdict.
TEST(NarrowWindows, OffTheTopByEachRowCountIsNeverMisjudged)
{
    for (bool counts : {false, true}) {
        const RgbImage &client = Rendering(counts ? Source::HeadlessCounts : Source::Headless);
        ASSERT_GT(client.width, 0);
        const RgbImage scaled = Scaled(client, 1.5, Filter::Bilinear);
        for (int off = 1; off <= 30; off++)
            for (bool at150 : {false, true}) {
                SCOPED_TRACE(std::to_string(off) + (at150 ? " rows off at 150%" : " rows off") +
                             (counts ? " counts" : ""));
                RgbImage img = at150 ? Desktop(scaled, 431, -off, 1.5) : Desktop(client, 431, -off);
                Verdict v = Judge(img);
                // At 100% a card more than 26 rows off shows too little of
                // its searched rows to be found.
                if (!at150 && off > 26 && ExitStatus(v) == 2)
                    continue;
                EXPECT_EQ(ExitStatus(v), counts ? 1 : 0) << VerdictSentence(v);
                EXPECT_STREQ(StateName(v.right.state), counts ? "colour" : "monochrome") << CardSentence(v, true);
            }
    }
}

// Both cards drawn wrong in their places, on a screenshot of the client
// area alone (or one enlarged by whole pixels): no card is found by its
// pattern, but the image is the client area, so the geometry is clear and
// the cards are a fault that says what is drawn. On a desktop, where the
// geometry is not clear, it is never a pass.
TEST(ClientAreaAlone, CardsDrawnWrongInTheirPlacesAreAFault)
{
    const std::pair<const char *, RgbImage> clients[] = {
        {"both_upside_down", Client(UpsideDown, UpsideDown)},
        {"both_rows_with_a_wrong_stride", Client(WrongStride, WrongStride)},
    };
    for (const auto &[what, client] : clients) {
        const std::pair<const char *, RgbImage> shots[] = {
            {"as_is", client},
            {"scaled_200_nearest", Scaled(client, 2, Filter::Nearest)},
        };
        for (const auto &[how, img] : shots) {
            SCOPED_TRACE(std::string(what) + " " + how);
            Verdict v = Judge(img);
            EXPECT_EQ(ExitStatus(v), 1) << VerdictSentence(v);
            EXPECT_STREQ(StateName(v.left.state), "other") << CardSentence(v, false);
            EXPECT_STREQ(StateName(v.right.state), "other") << CardSentence(v, true);
            EXPECT_GT(v.left.mismatch, 500) << CardSentence(v, false);
            EXPECT_EQ(VerdictSentence(v).rfind("Platform fault: the left card is other and the right card other", 0),
                      0u)
                << VerdictSentence(v);
        }
        Verdict onDesktop = Judge(Desktop(client, 431, 377));
        EXPECT_NE(ExitStatus(onDesktop), 0) << what << ": " << VerdictSentence(onDesktop);
    }
}

TEST(NoZantBug, IsNotFound)
{
    RgbImage noise(300, 200);
    uint32_t seed = 12345;
    for (uint8_t &b : noise.rgb) {
        seed = seed * 1103515245 + 12345;
        b = uint8_t(seed >> 24);
    }
    RgbImage clientNoise(234, 111);
    for (uint8_t &b : clientNoise.rgb) {
        seed = seed * 1103515245 + 12345;
        b = uint8_t(seed >> 24);
    }
    RgbImage grey(640, 480);
    std::fill(grey.rgb.begin(), grey.rgb.end(), 0x80);
    RgbImage tiny(1, 1);
    const std::pair<const char *, RgbImage> images[] = {
        {"desktop", Desktop(RgbImage(), 0, 0)},
        {"desktop_jpeg_75", Jpeg(Desktop(RgbImage(), 0, 0), 75)},
        {"noise", noise},
        {"grey", grey},
        {"one_pixel", tiny},
        {"both_cards_missing", Client(Nothing, Nothing)},
        // The client area's size, but no cards in it: noise, and blocks of
        // two colours in the cards' places with the window colour in them.
        {"noise_of_the_client_area_size", clientNoise},
        {"client_area_blocks", Client([](int x, int, bool) { return x < 35 ? 0x00FF00u : 0xFFFFFFu; },
                                      [](int, int y, bool) { return y < 48 ? 0xFF0000u : 0x0000FFu; })},
    };
    for (const auto &[name, img] : images) {
        SCOPED_TRACE(name);
        Verdict v = Judge(img);
        EXPECT_EQ(ExitStatus(v), 2) << VerdictSentence(v) << " " << CardSentence(v, false);
    }
}

// ---- the command line ------------------------------------------------------------------

std::string WriteFile(const std::string &name, const std::string &bytes)
{
    std::string path = testsupport::OutputPath("verdict-cli-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string PngBytes(const RgbImage &img)
{
    std::string path = testsupport::OutputPath("verdict-png-" + std::to_string(getpid()) + ".png");
    WritePng(path, img);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path.c_str());
    return bytes;
}

testsupport::RunResult Verdict(const std::vector<std::string> &args)
{
    return testsupport::RunProgram(VERDICT_EXE, args, {});
}

// A screenshot that needs more memory than the process may have is one
// sentence and status 3, not an abort: 6000 x 4000 pixels (72 MB decoded)
// under a 64 MB address-space limit, which also leaves no room for the
// search's threads.
TEST(VerdictCommand, AScreenshotTooLargeForTheMemoryIsOneSentenceAndStatus3)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    std::string path = testsupport::OutputPath("verdict-large-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(WritePng(path, RgbImage(6000, 4000)));
    testsupport::RunResult r =
        testsupport::RunProgram("/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\" \"$1\"", VERDICT_EXE, path}, {});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zantbug-verdict: the image " + path + " needs more memory than there is.\n");
    unlink(path.c_str());
}

TEST(VerdictCommand, FilesThatAreNoImageGetOneSentenceAndStatus3)
{
    std::string png = PngBytes(Rendering(Source::Headless));
    std::string jpeg = JpegBytes(Rendering(Source::Headless), 90);
    const std::pair<std::string, std::string> files[] = {
        {"empty", ""},
        {"text.png", "ZantBug shows two cards.\n"},
        {"truncated.png", png.substr(0, png.size() / 2)},
        {"header-only.png", png.substr(0, 33)},
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 3)},
        {"signature-only.jpg", jpeg.substr(0, 3)},
    };
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        std::string path = WriteFile(name, bytes);
        for (const char *json : {"", "--json"}) {
            std::vector<std::string> args = {path};
            if (*json)
                args.insert(args.begin(), json);
            testsupport::RunResult r = Verdict(args);
            EXPECT_EQ(r.exitCode, 3);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("zantbug-verdict: the image " + path + " ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - 2), ".\n") << r.err;
        }
        unlink(path.c_str());
    }
    testsupport::RunResult r = Verdict({"/nonexistent/shot.png"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "zantbug-verdict: the image /nonexistent/shot.png cannot be opened (No such file or directory).\n");
    EXPECT_EQ(Verdict({}).exitCode, 3);
    EXPECT_EQ(Verdict({"--colour", "x.png"}).exitCode, 3);
}

// A directory, a FIFO with no writer and a character device are no
// screenshot: one sentence and status 3, at once (a FIFO once blocked the
// open for good, a directory aborted the read).
TEST(VerdictCommand, PathsThatAreNoRegularFileGetOneSentenceAndStatus3)
{
    std::string dir = testsupport::OutputPath("verdict-dir-" + std::to_string(getpid()));
    std::string fifo = testsupport::OutputPath("verdict-fifo-" + std::to_string(getpid()));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> paths[] = {
        {dir, "is a directory, not a file."},
        {fifo, "is not a regular file."},
        {"/dev/null", "is not a regular file."},
    };
    for (const auto &[path, why] : paths)
        for (const char *json : {"", "--json"}) {
            SCOPED_TRACE(path + " " + json);
            std::vector<std::string> args = {path};
            if (*json)
                args.insert(args.begin(), json);
            testsupport::RunResult r = testsupport::RunProgram(VERDICT_EXE, args, {}, 30000);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 3);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "zantbug-verdict: the image " + path + " " + why + "\n");
        }
    rmdir(dir.c_str());
    unlink(fifo.c_str());
}

// A grey screenshot shows the cards' brightness only: two cards alike in
// it cannot tell a correct platform from one that draws both in other
// colours alike (exit 2, said so); a right card unlike the left is a fault
// in grey too. A grey JPEG may carry a grey ICC profile.
TEST(VerdictCommand, GreyScreenshotsTellCardsThatDifferButNotTheirColours)
{
    for (bool counts : {false, true}) {
        const RgbImage &shot = Rendering(counts ? Source::HeadlessCounts : Source::Headless);
        ASSERT_GT(shot.width, 0);
        const std::pair<std::string, std::string> files[] = {
            {"grey.png", GreyPngBytes(shot)},
            {"grey.jpg", GreyJpegBytes(shot, 90, "")},
            {"grey-icc.jpg", GreyJpegBytes(shot, 90, GreyProfile())},
            {"grey-icc-on-desktop.jpg", GreyJpegBytes(Desktop(shot, 523, 297), 90, GreyProfile())},
        };
        for (const auto &[name, bytes] : files) {
            SCOPED_TRACE(name + (counts ? " counts" : ""));
            std::string path = WriteFile(name, bytes);
            testsupport::RunResult r = Verdict({path});
            EXPECT_EQ(r.exitCode, counts ? 1 : 2) << r.out << r.err;
            EXPECT_EQ(r.err, "");
            if (!counts) {
                EXPECT_NE(r.out.find("the image holds grey levels only"), std::string::npos) << r.out;
            }
            unlink(path.c_str());
        }
    }
}

TEST(VerdictCommand, SaysPassOrNamesTheRightCardInSentencesOrJson)
{
    struct Case {
        Source source;
        int exit;
        std::string verdict, rightState, rightInk, rightFace;
    };
    const Case cases[] = {
        {Source::Headless, 0, "pass", "monochrome", "#00ff00", "#ff0000"},
        {Source::HeadlessCounts, 1, "fault", "colour", "#000000", "#ffffff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(SourceName(c.source));
        std::string path = WriteFile("shot.png", PngBytes(Rendering(c.source)));
        testsupport::RunResult text = Verdict({path});
        EXPECT_EQ(text.exitCode, c.exit);
        EXPECT_EQ(text.err, "");
        EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 3) << text.out;
        EXPECT_NE(text.out.find("The left card (bitmap 101"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("The right card (bitmap 102"), std::string::npos) << text.out;
        if (c.exit == 1) {
            EXPECT_NE(text.out.find("fault: the right card"), std::string::npos) << text.out;
        }

        testsupport::RunResult json = Verdict({"--json", path});
        EXPECT_EQ(json.exitCode, c.exit);
        std::string want = "{\"verdict\": \"" + c.verdict +
                           "\", \"scale\": 1.00, \"origin\": [0, 0], \"offset\": [0, 0], \"left\": {\"state\": \"monochrome\", "
                           "\"ink\": \"#00ff00\", \"face\": \"#ff0000\", \"visible\": [71, 96], \"mismatch\": 0, "
                           "\"first_wrong\": null, \"covered\": 0}, "
                           "\"right\": {\"state\": \"" + c.rightState + "\", \"ink\": \"" + c.rightInk +
                           "\", \"face\": \"" + c.rightFace +
                           "\", \"visible\": [71, 96], \"mismatch\": 0, \"first_wrong\": null, \"covered\": 0}, "
                           "\"sentence\": \"";
        EXPECT_EQ(json.out.substr(0, want.size()), want) << json.out;
        EXPECT_EQ(json.out.substr(json.out.size() - 3), "\"}\n") << json.out;
        unlink(path.c_str());
    }
}

TEST(VerdictCommand, NotFoundIsStatus2InJsonToo)
{
    std::string path = WriteFile("desktop.png", PngBytes(Desktop(RgbImage(), 0, 0)));
    testsupport::RunResult r = Verdict({"--json", path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out.rfind("{\"verdict\": \"not-found\", \"scale\": null, \"origin\": null, \"offset\": null, \"left\": null, "
                          "\"right\": null, \"sentence\": \"No ZantBug window was found",
                          0),
              0u)
        << r.out;
    unlink(path.c_str());
}

// Screenshots saved by colour-managed systems: the pixels in another
// space, the file saying which. Converted to sRGB they are judged as the
// screenshot itself; a CMYK JPEG is refused, saying what it is.
TEST(VerdictCommand, ColourManagedScreenshotsAreJudgedInSrgb)
{
    const std::string adobe = AdobeRgbProfile(), adobeSrgbCurve = AdobeRgbProfile(true), p3 = DisplayP3Profile();
    struct Case {
        const char *name;
        std::function<std::string(const RgbImage &)> file;
        int exitCorrect, exitCounts;
    };
    const Case cases[] = {
        {"png_srgb_chunk", [](const RgbImage &i) { return PngBytesWith(i, {"", false, true}); }, 0, 1},
        {"png_iccp_adobe_rgb", [&](const RgbImage &i) { return PngBytesWith(InProfile(i, adobe), {adobe}); }, 0, 1},
        {"png_iccp_adobe_rgb_scaled_150_bilinear",
         [&](const RgbImage &i) { return PngBytesWith(InProfile(Scaled(i, 1.5, Filter::Bilinear), adobe), {adobe}); },
         0, 1},
        {"png_chrm_adobe_primaries",
         [&](const RgbImage &i) { return PngBytesWith(InProfile(i, adobeSrgbCurve), {"", true}); }, 0, 1},
        {"jpeg_95_icc_adobe_rgb",
         [&](const RgbImage &i) { return JpegBytesWithProfile(InProfile(i, adobe), 95, adobe); }, 0, 1},
        {"png_gama_old_mac_1_8",
         [](const RgbImage &i) { return PngBytesWith(InGamma(i, 1 / 1.8), {"", false, false, 1 / 1.8}); }, 0, 1},
        {"png_gama_linear", [](const RgbImage &i) { return PngBytesWith(InGamma(i, 1.0), {"", false, false, 1.0}); },
         0, 1},
        {"png_gama_1_8_chrm_adobe_primaries",
         [](const RgbImage &i) { return PngBytesWith(InGamma(i, 1 / 1.8, true), {"", true, false, 1 / 1.8}); }, 0, 1},
        {"png_gama_45455_chrm_srgb",
         [](const RgbImage &i) { return PngBytesWith(i, {"", false, false, 0.45455, true}); }, 0, 1},
        {"jpeg_80_icc_adobe_rgb",
         [&](const RgbImage &i) { return JpegBytesWithProfile(InProfile(i, adobe), 80, adobe); }, 0, 1},
        {"jpeg_85_icc_display_p3_on_desktop",
         [&](const RgbImage &i) { return JpegBytesWithProfile(InProfile(Desktop(i, 523, 297), p3), 85, p3); }, 0,
         1},
    };
    for (const Case &c : cases)
        for (Source s : {Source::Headless, Source::HeadlessCounts}) {
            SCOPED_TRACE(std::string(c.name) + " " + SourceName(s));
            std::string path = WriteFile(c.name, c.file(Rendering(s)));
            testsupport::RunResult r = Verdict({path});
            EXPECT_EQ(r.exitCode, s == Source::Headless ? c.exitCorrect : c.exitCounts) << r.out << r.err;
            unlink(path.c_str());
        }
    // Coarser than quality 80 a wide space's card pixels that differ from
    // the card are not told from compression: not a pass, and said so.
    RgbImage onDesktop = Desktop(Rendering(Source::Headless), 611, 333);
    std::string coarse = WriteFile("adobe-rgb-75.jpg", JpegBytesWithProfile(InProfile(onDesktop, adobe), 75, adobe));
    testsupport::RunResult unsure = Verdict({coarse});
    EXPECT_EQ(unsure.exitCode, 2) << unsure.out;
    EXPECT_NE(unsure.out.find("the JPEG file is compressed too coarsely for its colour space"), std::string::npos)
        << unsure.out;
    unlink(coarse.c_str());
    // Without its profile the same pixels are not the platform's colours.
    std::string bare = WriteFile("adobe-without-profile.png", PngBytes(InProfile(Rendering(Source::Headless), adobe)));
    EXPECT_NE(Verdict({bare}).exitCode, 0);
    unlink(bare.c_str());

    std::string cmyk = WriteFile("cmyk.jpg", CmykJpegBytes(Rendering(Source::Headless)));
    testsupport::RunResult r = Verdict({cmyk});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "zantbug-verdict: the image " + cmyk +
                         " is a CMYK JPEG file, in a printer's inks rather than a screen's colours: save the "
                         "screenshot as PNG or as an RGB JPEG.\n");
    unlink(cmyk.c_str());
}

// A PNG's colours as its chunks say they are, in sRGB: a photo-like
// wallpaper around the window has every brightness. With an sRGB chunk, or
// a file gamma that libpng takes for sRGB's (1 / 2.2, with or without
// sRGB's primaries), the pixels are left exactly as they are; a file gamma
// of its own is taken out, to what the file's 8 bits and libpng's rounding
// to 8 bits leave (left in, it is 19 levels off for 1 / 1.8, 73 for 1),
// unless an iCCP profile says what the pixels are.
TEST(ColourManagedPng, HasItsGammaTakenOutAndSrgbLeftAsItIs)
{
    const RgbImage shot = OnWallpaper(Rendering(Source::Headless), 517, 301, true);
    ASSERT_GT(shot.width, 0);
    struct Case {
        const char *name;
        RgbImage file;
        PngChunks chunks;
        int worst;     // channel levels off what the screenshot showed
        int from = 0;  // for the channels of at least this level
    };
    const Case cases[] = {
        {"srgb_chunk", shot, {"", false, true}, 0},
        {"gama_45455", shot, {"", false, false, 0.45455}, 0},
        {"gama_45455_chrm_srgb", shot, {"", false, false, 0.45455, true}, 0},
        {"gama_1_8", InGamma(shot, 1 / 1.8), {"", false, false, 1 / 1.8}, 1},
        // A wide space's 8 bits are coarse, seen in sRGB, at the edge of
        // its gamut (the wallpaper's most saturated colours); primaries
        // left out are 145 levels off there.
        {"gama_1_8_chrm_adobe", InGamma(shot, 1 / 1.8, true), {"", true, false, 1 / 1.8}, 12},
        // Linear light in 8 bits has few levels for the darkest colours.
        {"gama_1", InGamma(shot, 1.0), {"", false, false, 1.0}, 1, 64},
        // An iCCP profile says what the pixels are, whatever gAMA says
        // beside it (taken for the pixels' gamma, 1 / 1.8 is 90 levels
        // off; libpng's rounding as it takes it out costs a few). Adobe
        // RGB's 8 bits are coarse near the edge of sRGB's gamut.
        {"iccp_adobe_rgb", InProfile(shot, AdobeRgbProfile()), {AdobeRgbProfile()}, 10},
        {"iccp_adobe_rgb_gama_1_8", InProfile(shot, AdobeRgbProfile()), {AdobeRgbProfile(), false, false, 1 / 1.8},
         15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RgbImage got = PngDecoded(c.file, c.chunks);
        ASSERT_EQ(got.width, shot.width);
        ASSERT_EQ(got.height, shot.height);
        int worst = 0;
        for (size_t i = 0; i < shot.rgb.size(); i++)
            if (shot.rgb[i] >= c.from)
                worst = std::max(worst, std::abs(int(got.rgb[i]) - int(shot.rgb[i])));
        EXPECT_LE(worst, c.worst);
        if (c.worst == 0) {
            EXPECT_TRUE(std::equal(got.rgb.begin(), got.rgb.end(), shot.rgb.begin()));
        }
    }
}

// The difference picture marks exactly the right card's pixels when the
// platform drew it black on white, and nothing else.
TEST(VerdictCommand, DiffMarksEveryPixelOfAWronglyDrawnCard)
{
    for (Source s : {Source::Headless, Source::HeadlessCounts}) {
        SCOPED_TRACE(SourceName(s));
        RgbImage shot = Scaled(Rendering(s), 2, Filter::Nearest);
        std::string path = WriteFile("shot.png", PngBytes(Desktop(shot, 300, 200, 2)));
        std::string diff = testsupport::OutputPath("verdict-diff-" + std::to_string(getpid()) + ".png");
        testsupport::RunResult r = Verdict({"--diff", diff, path});
        EXPECT_EQ(r.exitCode, s == Source::Headless ? 0 : 1) << r.out;
        testsupport::Image picture;
        ASSERT_TRUE(testsupport::ReadPng(diff, &picture));
        ASSERT_EQ(picture.width, 3 * kClientWidth + 16);
        ASSERT_EQ(picture.height, kClientHeight);
        // Middle panel: what a correct platform draws.
        EXPECT_TRUE(testsupport::ImagesEqual("verdict-diff-expected", testsupport::ExpectedClient(kClientWidth, kClientHeight),
                                             picture.Crop(242, 0, kClientWidth, kClientHeight)));
        testsupport::Image marks(kClientWidth, kClientHeight, 0);
        for (int y = 0; y < kClientHeight; y++)
            for (int x = 0; x < kClientWidth; x++)
                marks.At(x, y) = picture.At(484 + x, y) == 0xFF00FF ? 1 : 0;
        testsupport::Image want(kClientWidth, kClientHeight, 0);
        if (s == Source::HeadlessCounts)
            for (int y = 0; y < 96; y++)
                for (int x = 100; x < 171; x++)
                    want.At(x, y) = 1;
        EXPECT_TRUE(testsupport::ImagesEqual("verdict-diff-marks", want, marks));
        unlink(path.c_str());
        unlink(diff.c_str());
    }
}

// Under another window nothing is marked: the difference picture shows it
// grey, as it shows what is out of view, and the rest of the cards
// unmarked.
TEST(VerdictCommand, DiffShowsACoverGreyAndMarksNothingUnderIt)
{
    // A framed window over client pixels [140, 200) x [20, 80).
    RgbImage shot = CoveredBy(Desktop(Rendering(Source::Headless), 300, 200), 440, 220, 60, 60, Cover::Framed);
    std::string path = WriteFile("covered.png", PngBytes(shot));
    std::string diff = testsupport::OutputPath("verdict-diff-covered-" + std::to_string(getpid()) + ".png");
    testsupport::RunResult r = Verdict({"--diff", diff, path});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    testsupport::Image picture;
    ASSERT_TRUE(testsupport::ReadPng(diff, &picture));
    ASSERT_EQ(picture.width, 3 * kClientWidth + 16);
    for (int y = 0; y < kClientHeight; y++)
        for (int x = 0; x < kClientWidth; x++) {
            uint32_t shown = picture.At(484 + x, y);
            EXPECT_NE(shown, 0xFF00FFu) << x << ", " << y;
            bool onRightCard = x >= 100 && x < 171 && y < 96;
            bool wellInside = x >= 142 && x < 198 && y >= 22 && y < 78;
            bool wellOutside = x < 136 || x >= 204 || y < 16 || y >= 84;
            if (onRightCard && wellInside) {
                EXPECT_EQ(shown, 0x808080u) << x << ", " << y;
            }
            if (wellOutside) {
                EXPECT_NE(shown, 0x808080u) << x << ", " << y;
            }
            if (::testing::Test::HasFailure())
                return;
        }
    unlink(path.c_str());
    unlink(diff.c_str());
}

// ---- the README's pictures -----------------------------------------------------------

// docs/ holds what each kind of platform draws (the docs_pictures target
// makes them); they must still be so, and be judged so.
TEST(DocsPictures, ShowACorrectPlatformAndOneThatCountsTheReservedByte)
{
    testsupport::Image rightInColour = testsupport::ExpectedClient(kClientWidth, kClientHeight);
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 71; x++)
            rightInColour.At(100 + x, y) = CardPicture().Black(x, y) ? 0x000000 : 0xFFFFFF;
    const struct {
        const char *file;
        testsupport::Image want;
        int exit;
    } pictures[] = {
        {"zantbug-correct.png", testsupport::ExpectedClient(kClientWidth, kClientHeight), 0},
        {"zantbug-rgbreserved-counts.png", rightInColour, 1},
    };
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.file);
        std::string path = std::string(DOCS_DIR) + "/" + p.file;
        testsupport::Image img;
        ASSERT_TRUE(testsupport::ReadPng(path, &img));
        EXPECT_TRUE(testsupport::ImagesEqual(std::string("docs-") + p.file, p.want, img));
        EXPECT_EQ(Verdict({path}).exitCode, p.exit);
    }
}

}  // namespace
}  // namespace verdicttest
