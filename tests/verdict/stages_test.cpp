// stages_test.cpp - the stages of the verdict where each has a contract of
// its own: which card the one in view is, where a window's client area
// ends, the per-channel median the colours are read with.
#include <gtest/gtest.h>

#include "card/card_picture.h"
#include "verdict/renderings.h"
#include "verdict/stages.h"

namespace verdicttest {
namespace {

using namespace zantbug::verdict;
using zantbug::CardPicture;

// The client area with the left card, the right card or both drawn, the
// window colour where one is not.
RgbImage ClientWith(bool left, bool right)
{
    RgbImage img(zantbug::kClientWidth, zantbug::kClientHeight);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            bool drawn = x < zantbug::kRightCardX ? left : right;
            img.SetPixel(x, y, drawn ? zantbug::ExpectedClientColour(x, y) : zantbug::kWindowColour);
        }
    return img;
}

// With one card in view, SettleWhichCard puts the left card's place where
// the left card belongs and gives the card in view the close fit, on the
// client area alone and framed on a desktop.
TEST(SettleWhichCard, TheOneCardInViewIsTheOneWhoseOtherPlaceHoldsTheWindowColour)
{
    for (bool leftInView : {true, false}) {
        RgbImage client = ClientWith(leftInView, !leftInView);
        const std::pair<const char *, RgbImage> shots[] = {{"as_is", client}, {"on_desktop", Desktop(client, 431, 377)}};
        for (const auto &[how, img] : shots) {
            SCOPED_TRACE(std::string(how) + (leftInView ? " left in view" : " right in view"));
            double x0 = std::string(how) == "as_is" ? 0 : 431, y0 = std::string(how) == "as_is" ? 0 : 377;
            Placement p = PlaceCards(img);
            ASSERT_TRUE(p.found);
            SettleWhichCard(img, &p);
            EXPECT_NEAR(p.x, x0, 0.5);
            EXPECT_NEAR(p.y, y0, 0.5);
            EXPECT_GT(p.fits[leftInView ? 0 : 1], 0.97);
            EXPECT_LT(p.fits[leftInView ? 1 : 0], kThresholds.oneCard);
        }
    }
}

// ReadCards ends the right card where the client area ends, whatever the
// frame beyond it looks like, and leaves a whole window's cards whole.
TEST(ReadCards, TheRightCardEndsWhereTheClientAreaEnds)
{
    const RgbImage whole = ClientWith(true, true);
    for (int width : {234, 171, 160, 140, 120}) {
        RgbImage client(width, zantbug::kClientHeight);
        for (int y = 0; y < client.height; y++)
            for (int x = 0; x < width; x++)
                client.SetPixel(x, y, whole.Pixel(x, y));
        for (uint32_t line : {0x3C3C3Cu, 0x8C8C8Cu, 0xF0F0F0u}) {
            SCOPED_TRACE(std::to_string(width) + " wide, line " + std::to_string(line));
            RgbImage img = FramedByLine(client, 517, 301, line, 0xDADADA);
            Placement p = PlaceCards(img);
            ASSERT_TRUE(p.found);
            SettleWhichCard(img, &p);
            CardsInView cards = ReadCards(img, p, CoverMask());
            EXPECT_EQ(cards.left.width, zantbug::kCardWidth);
            EXPECT_EQ(cards.right.width, std::min(width - zantbug::kRightCardX, zantbug::kCardWidth));
            EXPECT_EQ(cards.right.height, zantbug::kCardHeight);
        }
    }
}

// Each channel's median on its own, not the pixel in the middle of some
// order of whole pixels.
TEST(ChannelMedian, IsTakenChannelByChannel)
{
    EXPECT_EQ(ChannelMedian({{0, 10, 200}, {10, 200, 0}, {200, 0, 10}}).Value(), 0x0A0A0Au);
    EXPECT_EQ(ChannelMedian({{5, 6, 7}}).Value(), 0x050607u);
    EXPECT_EQ(ChannelMedian({}).Value(), 0u);
}

}  // namespace
}  // namespace verdicttest
