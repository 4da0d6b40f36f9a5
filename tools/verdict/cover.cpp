// cover.cpp - finding other windows over the cards.
//
// Every client pixel in view is read at its centre and is either explained
// by the client area (a card pixel by its card's ink and face and the mixes
// of the two; a pixel beside the cards by the window colour, and next to a
// card by its mixes with the card's colours) or foreign. Foreign pixels
// that touch each other are one shape; a shape is a cover when it lies over
// a card and also over the window colour more than two pixels from either
// card, where no card pixel can reach, or over the client area's frame or
// caption, where those show another colour than along the rest of the edge.
#include "verdict/cover.h"

#include <algorithm>
#include <cmath>

#include "card/card_picture.h"

namespace zantbug::verdict {
namespace {

// How far, in levels of brightness and of colour, a pixel may be from what
// explains it: what JPEG's noise and ringing make of the client area at
// quality 75, well short of any covering window's frame, caption or face.
constexpr double kSlack = 40;
// The least number of foreign pixels over the window colour, away from the
// cards, that makes a shape a covering window.
constexpr int kLeastBeside = 24;
// The ring around a cover where its edge blurs into the card.
constexpr int kRing = 2;
// How far beyond the client area's top and left edges the frame and
// caption are read; the first two lines are where the cards' edges blur
// into them.
constexpr int kBeyond = 6, kBlur = 2;
// Above the top edge the lines are read further, to the caption: a window
// with no colour of its own over the frame's light lines shows over the
// caption's.
constexpr int kAbove = 16;
// How far from the cards the window colour is read before the cards are.
constexpr int kNear = 10;
// How much of its box a cover's part over a card fills, at least: an
// ellipse fills 79% of its box.
constexpr double kLeastFill = 0.6;

struct Ycc {
    double y = 0, cb = 0, cr = 0;
};

Ycc YccOf(const Rgb &c)
{
    return {0.299 * c.r + 0.587 * c.g + 0.114 * c.b, -0.169 * c.r - 0.331 * c.g + 0.5 * c.b,
            0.5 * c.r - 0.419 * c.g - 0.081 * c.b};
}

// Whether c can be a mix of a and b as resampling and JPEG make one: its
// brightness between theirs, its colour near the line between their
// colours. They are held apart, since JPEG keeps each pixel's brightness
// but averages colour over 2 x 2 pixels, so the two may come from
// different mixes.
bool Mixes(const Ycc &c, const Ycc &a, const Ycc &b)
{
    if (c.y < std::min(a.y, b.y) - kSlack || c.y > std::max(a.y, b.y) + kSlack)
        return false;
    double dx = b.cb - a.cb, dy = b.cr - a.cr, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((c.cb - a.cb) * dx + (c.cr - a.cr) * dy) / len2, 0.0, 1.0) : 0.0;
    double ex = c.cb - (a.cb + t * dx), ey = c.cr - (a.cr + t * dy);
    return ex * ex + ey * ey <= kSlack * kSlack;
}

// Which card client pixel (x, y) is on (0 left, 1 right, -1 neither), and
// how far it is from the nearer card, in client pixels (0 on one).
int CardAt(int x, int y, int *apart)
{
    int card = x < (kCardWidth + kRightCardX) / 2 ? 0 : 1;
    int x0 = kRightCardX * card, x1 = x0 + kCardWidth - 1;
    int dx = x < x0 ? x0 - x : x > x1 ? x - x1 : 0;
    int dy = y >= kCardHeight ? y - (kCardHeight - 1) : 0;
    *apart = std::max(dx, dy);
    return *apart == 0 ? card : -1;
}

// The client area read for covers: kBeyond pixels beyond its top and left
// edges too, each pixel 1 foreign, 0 explained, 2 not read (out of the
// image, or at a cut's edge, where the frame mixes in).
struct Grid {
    static constexpr int W = kClientWidth, H = kClientHeight, GW = W + kBeyond, GH = H + kAbove;
    const Sampler &sample;
    double x, y;
    int dw, dh;  // the client area in view: a small window cuts it where it cuts the cards
    std::vector<uint8_t> foreign = std::vector<uint8_t>(size_t(GW) * GH, 2);
    size_t At(int cx, int cy) const { return size_t(cy + kAbove) * GW + size_t(cx + kBeyond); }
    static int X(size_t i) { return int(i % GW) - kBeyond; }
    static int Y(size_t i) { return int(i / GW) - kAbove; }
    bool Read(int cx, int cy, Rgb *c) const
    {
        return !(dw < W && cx >= dw - 2) && !(dh < H && cy >= dh - 2) && sample.At(x, y, cx, cy, c);
    }
};

// The window colour: what most of the client area beside the cards shows,
// in the band up to kNear pixels from them, where a shape that touches a
// card and reaches beyond it must show first; those pixels marked. False
// where most of the band is not one colour: nothing there is told from it.
bool WindowBeside(Grid *g, Ycc *window, int *evidence)
{
    std::vector<Rgb> pixels;
    std::vector<int> where;
    for (int cy = 0; cy < g->dh; cy++)
        for (int cx = 0; cx < g->dw; cx++) {
            int apart = 0;
            Rgb c;
            if (CardAt(cx, cy, &apart) < 0 && apart > 2 && apart <= kNear && g->Read(cx, cy, &c)) {
                pixels.push_back(c);
                where.push_back(cy * Grid::W + cx);
            }
        }
    if (pixels.empty())
        return false;
    *window = YccOf(ChannelMedian(pixels));
    for (size_t i = 0; i < pixels.size(); i++) {
        bool explained = Mixes(YccOf(pixels[i]), *window, *window);
        g->foreign[g->At(where[i] % Grid::W, where[i] / Grid::W)] = explained ? 0 : 1;
        *evidence += !explained;
    }
    return *evidence * 2 <= int(pixels.size());
}

// Beyond the top and left edges, each line of the frame or caption is
// mostly one colour; another window over it shows another. Returns the
// foreign pixels there, short of the lines where the cards' edges blur.
int FrameLines(Grid *g)
{
    int evidence = 0;
    for (int k = 1; k <= kAbove; k++)
        for (bool top : {true, false}) {
            if (!top && k > kBeyond)
                continue;
            std::vector<Rgb> line;
            std::vector<int> where;
            int along = top ? std::min(g->dw, kRightCardX + kCardWidth) : std::min(g->dh, kCardHeight);
            for (int j = 0; j < along; j++) {
                Rgb c;
                if (g->sample.At(g->x, g->y, top ? j : -k, top ? -k : j, &c)) {
                    line.push_back(c);
                    where.push_back(j);
                }
            }
            if (line.size() < 20)
                continue;
            Ycc edge = YccOf(ChannelMedian(line));
            for (size_t i = 0; i < line.size(); i++) {
                bool explained = Mixes(YccOf(line[i]), edge, edge);
                g->foreign[top ? g->At(where[i], -k) : g->At(-k, where[i])] = explained ? 0 : 1;
                evidence += !explained && k > kBlur;
            }
        }
    return evidence;
}

// The cards and the two pixels round them: a card pixel is explained by
// its card's ink and face, one beside a card by the window colour and its
// mixes with the card's.
void MarkCards(Grid *g, const Ycc &window, const CardPixels *cards[2], int cardRows)
{
    Ycc ink[2], face[2];
    for (int c = 0; c < 2; c++) {
        uint32_t i, f;
        CardColours(*cards[c], cards[c]->width, cardRows, &i, &f);
        ink[c] = YccOf(RgbOf(i));
        face[c] = YccOf(RgbOf(f));
    }
    for (int cy = 0; cy < g->dh; cy++)
        for (int cx = 0; cx < g->dw; cx++) {
            int apart = 0, card = CardAt(cx, cy, &apart);
            Rgb c;
            if ((apart > 2 && apart <= kNear) || !g->Read(cx, cy, &c))
                continue;
            Ycc p = YccOf(c);
            bool explained;
            if (card >= 0) {
                // A card's edge beside the window colour mixes with it; its
                // top edge is the client area's.
                int u = cx - kRightCardX * card;
                bool edge = u < 2 || u >= kCardWidth - 2 || cy >= kCardHeight - 2;
                explained = Mixes(p, ink[card], face[card]) ||
                            (edge && (Mixes(p, window, ink[card]) || Mixes(p, window, face[card])));
            } else {
                int near = cx < (kCardWidth + kRightCardX) / 2 ? 0 : 1;
                explained = Mixes(p, window, window) ||
                            (apart <= 2 && (Mixes(p, window, ink[near]) || Mixes(p, window, face[near])));
            }
            g->foreign[g->At(cx, cy)] = explained ? 0 : 1;
        }
}

// A shape of foreign pixels that touch each other (8-connected), and what
// it lies over.
struct Shape {
    std::vector<size_t> pixels;
    int onCard = 0, besideCards = 0;
    // Each card's part of the shape: how many pixels, and their box.
    int part[2] = {}, x0[2] = {Grid::W, Grid::W}, x1[2] = {-1, -1}, y0[2] = {Grid::H, Grid::H}, y1[2] = {-1, -1};

    // The columns it spans on the client area's top row, and beyond the top
    // edge if it lies wholly there.
    int topX0 = Grid::W, topX1 = -1, aboveX0 = Grid::W, aboveX1 = -1;
    bool above = true;

    void Add(int cx, int cy)
    {
        if (cy == 0) {
            topX0 = std::min(topX0, cx);
            topX1 = std::max(topX1, cx);
        }
        above = above && cy < -kBlur;
        if (above) {
            aboveX0 = std::min(aboveX0, cx);
            aboveX1 = std::max(aboveX1, cx);
        }
        int apart = 0;
        if (cx < 0 || cy < 0) {
            besideCards += cx < -kBlur || cy < -kBlur;
        } else if (int card = CardAt(cx, cy, &apart); card >= 0) {
            onCard++;
            part[card]++;
            x0[card] = std::min(x0[card], cx);
            x1[card] = std::max(x1[card], cx);
            y0[card] = std::min(y0[card], cy);
            y1[card] = std::max(y1[card], cy);
        } else if (apart > 2) {
            besideCards++;
        }
    }
    // A window is a rectangle or a rounded shape, and so is what it covers
    // of a card: a shape that fills its box over a card poorly is a cover
    // joined by pixels of the card drawn in other colours (a band, a line),
    // and none of it is taken for a cover.
    bool IsCover() const
    {
        if (onCard == 0 || besideCards < kLeastBeside)
            return false;
        for (int c = 0; c < 2; c++)
            if (part[c] > 0 && part[c] < kLeastFill * (x1[c] - x0[c] + 1) * (y1[c] - y0[c] + 1))
                return false;
        return true;
    }
};

// The shape of foreign pixels that `start` is in, each marked done.
Shape ShapeFrom(const Grid &g, size_t start, std::vector<uint8_t> *done)
{
    Shape shape;
    std::vector<size_t> todo(1, start);
    (*done)[start] = 1;
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        shape.pixels.push_back(i);
        int cx = Grid::X(i), cy = Grid::Y(i);
        shape.Add(cx, cy);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                int nx = cx + dx, ny = cy + dy;
                if (nx < -kBeyond || ny < -kAbove || nx >= Grid::W || ny >= Grid::H)
                    continue;
                size_t n = g.At(nx, ny);
                if (g.foreign[n] == 1 && !(*done)[n]) {
                    (*done)[n] = 1;
                    todo.push_back(n);
                }
            }
    }
    return shape;
}

// A window with no colour of its own (white, light grey) over the top
// edge shows nothing foreign over the frame's light lines, only over the
// card and over the caption beyond them: a shape on a card that reaches
// its top row takes in what lies over the caption above those columns, and
// is a cover if that is enough. A card drawn wrong shows nothing there.
void LinkAcrossTheTopEdge(std::vector<Shape> *shapes)
{
    for (Shape &s : *shapes) {
        if (s.onCard == 0 || s.topX1 < 0 || s.besideCards >= kLeastBeside)
            continue;
        for (const Shape &a : *shapes)
            if (a.above && a.aboveX1 >= s.topX0 - kRing && a.aboveX0 <= s.topX1 + kRing)
                s.besideCards += int(a.pixels.size());
    }
}

}  // namespace

CoverMask FindCover(const Sampler &sample, double x, double y, const CardPixels &left, const CardPixels &right)
{
    CoverMask none;
    int cardRows = std::min(left.height, right.height);
    if (left.width < kCardWidth || right.width <= 0 || cardRows <= 0)
        return none;
    Grid g{sample, x, y, right.width < kCardWidth ? kRightCardX + right.width : Grid::W,
           cardRows < kCardHeight ? cardRows : Grid::H};
    Ycc window;
    int evidence = 0;
    if (!WindowBeside(&g, &window, &evidence))
        return none;
    evidence += FrameLines(&g);
    // No shape can be a cover without that much in view beside the cards:
    // the common case, looked at no further.
    if (evidence < kLeastBeside)
        return none;
    const CardPixels *cards[2] = {&left, &right};
    MarkCards(&g, window, cards, cardRows);
    // The shapes, one at a time, and the covers among them, with a ring
    // round each.
    CoverMask mask;
    mask.covered.assign(size_t(Grid::W) * Grid::H, 0);
    std::vector<uint8_t> done(g.foreign.size(), 0);
    std::vector<Shape> shapes;
    for (size_t start = 0; start < g.foreign.size(); start++)
        if (g.foreign[start] == 1 && !done[start])
            shapes.push_back(ShapeFrom(g, start, &done));
    LinkAcrossTheTopEdge(&shapes);
    bool any = false;
    for (const Shape &shape : shapes) {
        if (!shape.IsCover())
            continue;
        any = true;
        for (size_t i : shape.pixels) {
            int cx = Grid::X(i), cy = Grid::Y(i);
            for (int dy = -kRing; dy <= kRing; dy++)
                for (int dx = -kRing; dx <= kRing; dx++) {
                    int nx = cx + dx, ny = cy + dy;
                    if (nx >= 0 && ny >= 0 && nx < g.dw && ny < g.dh)
                        mask.covered[size_t(ny) * Grid::W + nx] = 1;
                }
        }
    }
    return any ? mask : none;
}

}  // namespace zantbug::verdict
