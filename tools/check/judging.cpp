// judging.cpp - the exact comparison, and the cards' states through
// zantbug-verdict's judgement.
#include "check/judging.h"

#include <cstdio>
#include <map>

#include "card/card_picture.h"

namespace zantbug::check {
namespace {

constexpr uint32_t kInk = 0x00FF00;   // the text colour ZantBug sets
constexpr uint32_t kFace = 0xFF0000;  // its background colour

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

uint32_t Expected(int x, int y, uint32_t background)
{
    int u;
    if (!OnCard(x, y, &u))
        return background;
    return CardPicture().Black(u, y) ? kInk : kFace;
}

// The window colour: the most common colour off the cards; white when the
// capture holds nothing off them.
uint32_t Background(const RgbImage &img)
{
    std::map<uint32_t, long> count;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            int u;
            if (!OnCard(x, y, &u))
                count[img.Pixel(x, y)]++;
        }
    uint32_t best = 0xFFFFFF;
    long most = 0;
    for (auto [colour, n] : count)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

// A card judged where it must be, from its pixels alone, for a capture the
// screenshot search does not place at scale 1 and origin 0,0 (both cards
// missing, say, or one in view).
verdict::CardJudgement AtItsPlace(const RgbImage &img, int left, uint32_t background)
{
    const MonoPicture &card = CardPicture();
    verdict::CardJudgement j;
    int w = std::min(kCardWidth, img.width - left), h = std::min(kCardHeight, img.height);
    if (w <= 0 || h <= 0)
        return j;  // hidden
    j.visibleWidth = w;
    j.visibleHeight = h;
    std::map<uint32_t, long> ink, face;
    long onWindow = 0;
    for (int v = 0; v < h; v++)
        for (int u = 0; u < w; u++) {
            uint32_t p = img.Pixel(left + u, v);
            (card.Black(u, v) ? ink : face)[p]++;
            onWindow += p == background;
        }
    auto mode = [](const std::map<uint32_t, long> &m, uint32_t fallback) {
        uint32_t best = fallback;
        long most = 0;
        for (auto [c, n] : m)
            if (n > most) {
                best = c;
                most = n;
            }
        return best;
    };
    j.face = mode(face, background);
    j.ink = ink.empty() ? j.face : mode(ink, j.face);
    if (onWindow * 50 >= long(w) * h * 49) {
        j.state = verdict::CardState::Missing;
        j.ink = j.face = background;
        return j;
    }
    for (int v = 0; v < h; v++)
        for (int u = 0; u < w; u++)
            j.mismatch += img.Pixel(left + u, v) != (card.Black(u, v) ? j.ink : j.face);
    using S = verdict::CardState;
    if (j.mismatch * 100 > long(w) * h * 3 || j.ink == j.face)
        j.state = S::Other;
    else if (j.ink == kInk && j.face == kFace)
        j.state = S::Monochrome;
    else if (j.ink == 0x000000 && j.face == 0xFFFFFF)
        j.state = S::Colour;
    else if (j.ink == kFace && j.face == kInk)
        j.state = S::Swapped;
    else
        j.state = S::Other;
    return j;
}

}  // namespace

std::string Hex(uint32_t rgb)
{
    char s[8];
    std::snprintf(s, sizeof s, "#%06x", unsigned(rgb & 0xFFFFFF));
    return s;
}

RgbImage ExpectedClient(int w, int h, uint32_t background)
{
    RgbImage img(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.SetPixel(x, y, Expected(x, y, background));
    return img;
}

Judged JudgeClient(const RgbImage &client, const uint32_t *background)
{
    Judged j;
    j.background = background ? *background : Background(client);
    for (int y = 0; y < client.height; y++)
        for (int x = 0; x < client.width; x++) {
            uint32_t got = client.Pixel(x, y), want = Expected(x, y, j.background);
            if (got == want)
                continue;
            if (j.wrong++ == 0) {
                j.firstX = x;
                j.firstY = y;
                j.got = got;
                j.want = want;
            }
        }

    // The cards' states as zantbug-verdict says them. Its search must find
    // them where they are; where it does not (nothing card-like in view),
    // each card is judged at its place.
    verdict::Verdict v = verdict::Judge(client);
    bool placed = v.scale > 0.999 && v.scale < 1.001 && v.originX > -0.5 && v.originX < 0.5 && v.originY > -0.5 &&
                  v.originY < 0.5;
    if (!placed) {
        v = verdict::Verdict();
        v.scale = 1;
        v.window = j.background;
        v.windowKnown = true;
        v.left = AtItsPlace(client, 0, j.background);
        v.right = AtItsPlace(client, kRightCardX, j.background);
        using S = verdict::CardState;
        bool hidden = v.left.state == S::Hidden || v.right.state == S::Hidden;
        bool pass = v.left.state == S::Monochrome && v.right.state == S::Monochrome;
        v.outcome = hidden ? verdict::Outcome::NotFound : pass ? verdict::Outcome::Pass : verdict::Outcome::Fault;
    }
    j.cards = v;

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
    return j;
}

std::string CardJson(const verdict::CardJudgement &c)
{
    char s[200];
    std::snprintf(s, sizeof s,
                  "{\"state\": \"%s\", \"ink\": \"%s\", \"face\": \"%s\", \"visible\": [%d, %d], \"mismatch\": %d}",
                  verdict::StateName(c.state), Hex(c.ink).c_str(), Hex(c.face).c_str(), c.visibleWidth,
                  c.visibleHeight, c.mismatch);
    return s;
}

}  // namespace zantbug::check
