// card_picture.cpp - the card composed from its glyph tables.
#include "card/card_picture.h"

#include <cstring>

namespace zantbug {
namespace {

// Draws a playing card into a byte-per-pixel picture and answers which colour a client pixel
// should have. Compose lays down the border and stamps the glyph tables, Stamp turning a glyph by
// 180 degrees where asked. CardPicture keeps that one result, and ExpectedClientColour looks up
// both cards in it.
const char *const kClubPip[] = {
    "......XXX......", ".....XXXXX.....", "....XXXXXXX....", "....XXXXXXX....", "....XXXXXXX....",
    ".....XXXXX.....", "..XXX.XXX.XXX..", ".XXXXXXXXXXXXX.", "XXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXX",
    "XXXXXXXXXXXXXXX", ".XXXXX.X.XXXXX.", "..XXX..X..XXX..", "......XXX......", ".....XXXXX.....",
};
const char *const kDigitSix[] = {
    "..XXXX.", ".XXXXX.", "XXX....", "XX.....", "XXXXXX.", "XXXXXXX",
    "XX...XX", "XX...XX", "XX...XX", "XX...XX", "XXXXXXX", ".XXXXX.",
};
const char *const kIndexClub[] = {
    "....XXX....", "...XXXXX...", "...XXXXX...", "...XXXXX...", ".XX.XXX.XX.", "XXXXXXXXXXX",
    "XXXXXXXXXXX", "XXXXXXXXXXX", ".XXX.X.XXX.", "....XXX....", "....XXX....",
};

// Only 'X' writes, so a dot leaves earlier ink alone. Nothing is clipped: the glyph must fit in
// the picture, and its rows must be as long as the first.
template <size_t N>
void Stamp(MonoPicture &p, const char *const (&glyph)[N], int top, int left, bool rotated)
{
    int h = int(N), w = int(std::strlen(glyph[0]));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            char c = rotated ? glyph[h - 1 - y][w - 1 - x] : glyph[y][x];
            if (c == 'X')
                p.black[size_t(top + y) * p.width + left + x] = 1;
        }
}

MonoPicture Compose()
{
    MonoPicture p;
    p.width = 71;
    p.height = 96;
    p.black.assign(71 * 96, 0);
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 71; x++)
            if (y == 0 || y == 95 || x == 0 || x == 70)
                p.black[size_t(y) * 71 + x] = 1;
    Stamp(p, kDigitSix, 4, 4, false);
    Stamp(p, kIndexClub, 18, 3, false);
    for (int col : {16, 41}) {
        Stamp(p, kClubPip, 10, col, false);
        Stamp(p, kClubPip, 41, col, false);
        Stamp(p, kClubPip, 71, col, true);
    }
    // The top-left index turned about the card's centre: 96 - 18 - 11 = 67 down, 71 - 3 - 11 = 57
    // across.
    Stamp(p, kIndexClub, 67, 57, true);
    Stamp(p, kDigitSix, 80, 60, true);
    return p;
}

}  // namespace

int MonoPicture::BlackCount() const
{
    int n = 0;
    // The sum is a count because Compose stores only 0 or 1.
    for (uint8_t b : black)
        n += b;
    return n;
}

const MonoPicture &CardPicture()
{
    // Composed on the first call; later calls share it.
    static const MonoPicture card = Compose();
    return card;
}

uint32_t ExpectedClientColour(int x, int y, uint32_t window)
{
    // Both cards share one picture: x = 170 becomes column 70, the last, while 71 to 99 stay as
    // they are and fall in the gap.
    int u = x >= kRightCardX ? x - kRightCardX : x;
    // Must come before the lookup, which checks no bounds.
    if (x < 0 || y < 0 || u >= kCardWidth || y >= kCardHeight)
        return window;
    return CardPicture().Black(u, y) ? kInkColour : kFaceColour;
}

}  // namespace zantbug
