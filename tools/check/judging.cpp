// judging.cpp - the exact comparison, and the cards' states through
// zantbug-verdict's judgement.
#include "check/judging.h"

#include <algorithm>

#include "card/card_picture.h"
#include "verdict/judge.h"

namespace zantbug::check {
namespace {

// Where (x, y) of the client area falls on a card: the card's pixel, or
// false off both cards.
bool OnCard(int x, int y, int *u)
{
    if (y >= kCardHeight)
        return false;
    if (x < kCardWidth) {
        *u = x;
        return true;
    }
    if (x >= kRightCardX && x < kRightCardX + kCardWidth) {
        *u = x - kRightCardX;
        return true;
    }
    return false;
}

// The one colour of every client pixel off the cards; false when there are
// none or they differ (then the picture is not the expected one).
bool OneColourAround(const RgbImage &client, uint32_t *colour)
{
    bool any = false;
    int u;
    for (int y = 0; y < client.height; y++)
        for (int x = 0; x < client.width; x++) {
            if (OnCard(x, y, &u))
                continue;
            uint32_t p = client.Pixel(x, y);
            if (any && p != *colour)
                return false;
            *colour = p;
            any = true;
        }
    return any;
}

// The left card at (ox, oy) in two colours of its own, exactly; `ink` and
// `face` are one pixel of each in the card.
bool LeftCardAt(const RgbImage &img, int ox, int oy, const int ink[2], const int face[2])
{
    const MonoPicture &card = CardPicture();
    uint32_t inkColour = img.Pixel(ox + ink[0], oy + ink[1]), faceColour = img.Pixel(ox + face[0], oy + face[1]);
    if (inkColour == faceColour)
        return false;
    for (int v = 0; v < kCardHeight; v++)
        for (int u = 0; u < kCardWidth; u++)
            if (img.Pixel(ox + u, oy + v) != (card.Black(u, v) ? inkColour : faceColour))
                return false;
    return true;
}

}  // namespace

bool LocateClientArea(const RgbImage &window, Rect *area)
{
    const MonoPicture &card = CardPicture();
    constexpr int kWidth = kRightCardX + kCardWidth;
    if (window.width < kWidth || window.height < kCardHeight)
        return false;
    int ink[2] = {-1, -1}, face[2] = {-1, -1};  // a pixel of each in the card
    for (int v = 0; v < kCardHeight; v++)
        for (int u = 0; u < kCardWidth; u++) {
            int *p = card.Black(u, v) ? ink : face;
            if (p[0] < 0)
                p[0] = u, p[1] = v;
        }
    for (int oy = 0; oy + kCardHeight <= window.height; oy++)
        for (int ox = 0; ox + kWidth <= window.width; ox++) {
            if ((ox == 0 && oy == 0) || !LeftCardAt(window, ox, oy, ink, face))
                continue;
            uint32_t around = window.Pixel(ox + kCardWidth, oy);  // between the cards
            if ((ox > 0 && window.Pixel(ox - 1, oy) == around) || (oy > 0 && window.Pixel(ox, oy - 1) == around))
                continue;  // the cards moved inside the client area: not a frame
            int right = ox + kWidth, bottom = oy;
            while (right < window.width && window.Pixel(right, oy) == around)
                right++;
            while (bottom < window.height && window.Pixel(ox + kCardWidth, bottom) == around)
                bottom++;
            *area = {ox, oy, right - ox, std::max(bottom - oy, int(kCardHeight))};
            return true;
        }
    return false;
}

RgbImage Cut(const RgbImage &img, const Rect &r)
{
    RgbImage out = RgbImage::Unfilled(r.width, r.height);
    for (int y = 0; y < r.height; y++)
        std::copy(img.At(r.x, r.y + y), img.At(r.x, r.y + y) + size_t(r.width) * 3, out.At(0, y));
    return out;
}

RgbImage ExpectedClient(int w, int h, uint32_t background)
{
    RgbImage img(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.SetPixel(x, y, ExpectedClientColour(x, y, background));
    return img;
}

void JudgeCards(const RgbImage &client, Judged *j)
{
    j->cards = verdict::JudgeClientArea(client).verdict;
    j->cardsJudged = true;
}

Judged JudgeClient(const RgbImage &client, const uint32_t *background, bool cardsIfWrong)
{
    Judged j;
    // The window colour is the one zantbug-verdict finds: the most common
    // pixel off the cards, which is theirs when they are all one colour.
    uint32_t around = 0;
    if (background) {
        j.background = *background;
    } else if (cardsIfWrong && OneColourAround(client, &around)) {
        j.background = around;
    } else {
        // The cards' states, colours and mismatches as zantbug-verdict
        // judges a client area captured exactly, and the window colour it
        // finds.
        verdict::ClientAreaJudgement area = verdict::JudgeClientArea(client);
        j.cards = area.verdict;
        j.cardsJudged = true;
        j.background = area.verdict.windowKnown ? area.window : 0xFFFFFF;
    }
    for (int y = 0; y < client.height; y++)
        for (int x = 0; x < client.width; x++) {
            uint32_t got = client.Pixel(x, y), want = ExpectedClientColour(x, y, j.background);
            if (got == want)
                continue;
            if (j.wrong++ == 0) {
                j.firstX = x;
                j.firstY = y;
                j.got = got;
                j.want = want;
            }
        }


    // Clean: every pixel of a card's part in one colour, ink and face apart,
    // and nothing off the cards but the window colour.
    const MonoPicture &card = CardPicture();
    bool clean = true, blank = true;
    uint32_t part[2][2] = {};  // [card][ink]
    bool seen[2][2] = {};
    for (int y = 0; y < client.height; y++)
        for (int x = 0; x < client.width; x++) {
            uint32_t p = client.Pixel(x, y);
            blank = blank && p == j.background;
            int u;
            if (!OnCard(x, y, &u)) {
                clean = clean && p == j.background;
                continue;
            }
            int side = x >= kRightCardX, ink = card.Black(u, y);
            if (!seen[side][ink]) {
                seen[side][ink] = true;
                part[side][ink] = p;
            }
            clean = clean && p == part[side][ink];
        }
    for (int side : {0, 1})
        clean = clean && (!seen[side][0] || !seen[side][1] || part[side][0] != part[side][1]);
    j.clean = clean && !blank;
    j.blank = blank;
    if (!j.cardsJudged && (!cardsIfWrong || !j.Exact()))
        JudgeCards(client, &j);
    return j;
}

}  // namespace zantbug::check
