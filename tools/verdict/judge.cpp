// judge.cpp - judging the cards where the geometry puts them.
//
// A screenshot's card is read at each card pixel's centre; where a small
// window's frame cuts the cards is where their ink border stops; the
// colours of ink and face are those of the pixels well inside either part,
// and a card pixel differs when it is nearer the other part's colour, or
// far from both. A client area at one pixel per window pixel is judged
// exactly instead: every pixel is its part's colour or it differs.
#include "verdict/judge.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "card/card_picture.h"

namespace zantbug::verdict {
namespace {

// How far a lossless screenshot's colours may be from what a state draws:
// screenshots pass through colour profiles that move pure colours a little.
constexpr int kDrift = 64;

// How far apart two colours look once compressed: JPEG keeps brightness at
// full detail but averages colour over 2 x 2 pixels, so a thin line keeps
// its brightness and loses most of its hue. Brightness differences
// therefore weigh four times as much as those of hue.
double Apart(const Rgb &a, const Rgb &b)
{
    double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    double y = 0.299 * dr + 0.587 * dg + 0.114 * db;
    double cb = -0.169 * dr - 0.331 * dg + 0.5 * db, cr = 0.5 * dr - 0.419 * dg - 0.081 * db;
    return std::sqrt(16 * y * y + cb * cb + cr * cr);
}

// The colour most of `colours` have (the least of them if several do).
uint32_t MostCommon(const std::vector<uint32_t> &colours)
{
    std::map<uint32_t, int> count;
    for (uint32_t c : colours)
        count[c]++;
    uint32_t best = 0;
    int most = 0;
    for (const auto &[c, n] : count)
        if (n > most) {
            best = c;
            most = n;
        }
    return best;
}

// The image pixels that show each card pixel: those whose centres fall in
// it (or, scaled down, the one its centre falls in).
using Footprint = std::function<void(int u, int v, std::vector<uint32_t> *pixels)>;

// One card judged exactly on its first w x h pixels: the colours of its ink
// and face are the ones most of their pixels have, and a card pixel of
// which any image pixel has another colour differs. The state allows the
// colours to be `drift` away from what it draws in every channel.
CardJudgement JudgeExactly(const Footprint &footprint, int w, int h, uint32_t window, int drift,
                           const Palette &palette = Palette())
{
    const MonoPicture &card = CardPicture();
    CardJudgement j;
    j.visibleWidth = std::clamp(w, 0, card.width);
    j.visibleHeight = std::clamp(h, 0, card.height);
    if (j.visibleWidth == 0 || j.visibleHeight == 0) {
        j.visibleWidth = j.visibleHeight = 0;
        return j;  // Hidden
    }
    std::vector<uint32_t> ink, face, all, px;
    for (int v = 0; v < j.visibleHeight; v++)
        for (int u = 0; u < j.visibleWidth; u++) {
            px.clear();
            footprint(u, v, &px);
            std::vector<uint32_t> &part = card.Black(u, v) ? ink : face;
            part.insert(part.end(), px.begin(), px.end());
            all.insert(all.end(), px.begin(), px.end());
        }
    j.face = MostCommon(face);
    j.ink = ink.empty() ? j.face : MostCommon(ink);
    // A card whose ink and face are one colour is that colour all over;
    // the window colour all over is a missing card.
    bool oneColour = j.ink == j.face;
    if (oneColour)
        j.ink = j.face = MostCommon(all);
    for (int v = 0; v < j.visibleHeight; v++)
        for (int u = 0; u < j.visibleWidth; u++) {
            uint32_t want = oneColour || card.Black(u, v) ? j.ink : j.face;
            px.clear();
            footprint(u, v, &px);
            bool wrong = std::any_of(px.begin(), px.end(), [&](uint32_t c) { return c != want; });
            if (wrong && j.mismatch++ == 0) {
                j.firstWrongX = u;
                j.firstWrongY = v;
            }
        }
    j.match = 1.0 - double(j.mismatch) / double(j.visibleWidth * j.visibleHeight);
    if (oneColour)
        j.state = j.ink == window && j.mismatch == 0 ? CardState::Missing : CardState::Other;
    else
        j.state = j.mismatch == 0 ? StateOfColours(RgbOf(j.ink), RgbOf(j.face), drift, palette)
                                : CardState::Other;
    return j;
}

// A nearest-pixel enlargement of the client area by `s` with its top-left
// at (ox, oy): which client column (row) each image column (row) shows.
struct NearestGrid {
    double s, ox, oy;
    int Column(int px) const { return int(std::floor((px + 0.5 - ox) / s)); }
    int Row(int py) const { return int(std::floor((py + 0.5 - oy) / s)); }
    // The image columns showing client column x: [first, last).
    int FirstColumn(int x) const { return int(std::ceil(ox + x * s - 0.5)); }
    int FirstRow(int y) const { return int(std::ceil(oy + y * s - 0.5)); }
};

Footprint NearestFootprint(const RgbImage &img, const NearestGrid &g, int cardX, int cardY, const CoverMask &cover)
{
    return [&img, g, cardX, cardY, &cover](int u, int v, std::vector<uint32_t> *out) {
        // Under another window nothing is judged.
        if (cover.At(cardX + u, cardY + v))
            return;
        int x0 = g.FirstColumn(cardX + u), x1 = g.FirstColumn(cardX + u + 1);
        int y0 = g.FirstRow(cardY + v), y1 = g.FirstRow(cardY + v + 1);
        for (int py = std::max(y0, 0); py < std::min(y1, img.height); py++)
            for (int px = std::max(x0, 0); px < std::min(x1, img.width); px++)
                out->push_back(img.Pixel(px, py));
    };
}

}  // namespace

namespace {

// The client area as a lossless screenshot shows it, enlarged by a whole
// scale s: each part in the one colour most of its pixels have at the found
// place, and what of it is in view.
struct LosslessModel {
    const RgbImage &img;
    const CoverMask &cover;
    double s;
    int leftWidth, rightWidth, height;
    uint32_t colours[5] = {};  // left ink, left face, right ink, right face, window
    // The origin is the left card's top-left: it is placed by that card
    // alone, and the right card is judged where that puts it.
    bool leftOnly = false;

    const MonoPicture &card = CardPicture();

    int Part(int x, int y) const
    {
        if (x >= kCardWidth && x < kRightCardX)
            return 4;
        int u = x >= kRightCardX ? x - kRightCardX : x;
        return (x >= kRightCardX ? 2 : 0) + !card.Black(u, y);
    }
    // Each part's colour: the one most of its pixels have, read at each
    // client pixel's centre from the origin (ox, oy).
    void ReadColours(double ox, double oy)
    {
        std::vector<uint32_t> parts[5];
        for (int y = 0; y < height; y++)
            for (int x = 0; x < kRightCardX + rightWidth; x++) {
                if ((x >= leftWidth && x < kCardWidth) || cover.At(x, y))
                    continue;
                int px = int(std::floor(ox + (x + 0.5) * s)), py = int(std::floor(oy + (y + 0.5) * s));
                if (px >= 0 && py >= 0 && px < img.width && py < img.height)
                    parts[Part(x, y)].push_back(img.Pixel(px, py));
            }
        for (int i = 0; i < 5; i++)
            colours[i] = MostCommon(parts[i]);
    }
    bool InView(int x, int y) const
    {
        if (cover.At(x, y) || x < 0 || y < 0 || y >= height)
            return false;
        return x < leftWidth || (!leftOnly && x >= kCardWidth && x < kRightCardX + rightWidth);
    }
    // Image pixels over the cards and the gap that are not as the client
    // area enlarged with its top-left at (ox, oy) shows them; and how many
    // are of none of the five colours.
    int WrongAt(double ox, double oy, int *foreign) const
    {
        NearestGrid g{s, ox, oy};
        int px0 = std::max(g.FirstColumn(0), 0), px1 = std::min(g.FirstColumn(kRightCardX + rightWidth), img.width);
        int py0 = std::max(g.FirstRow(0), 0), py1 = std::min(g.FirstRow(height), img.height);
        int wrong = 0, other = 0;
        for (int py = py0; py < py1; py++) {
            int y = g.Row(py);
            for (int px = px0; px < px1; px++) {
                int x = g.Column(px);
                if (!InView(x, y))
                    continue;
                uint32_t c = img.Pixel(px, py);
                wrong += c != colours[Part(x, y)];
                if (foreign)
                    other += std::find(colours, colours + 5, c) == colours + 5;
            }
        }
        if (foreign)
            *foreign = other;
        return wrong;
    }
};

// The right card judged where one geometry puts it, unless it is whole
// window pixels off, and fits better there.
void JudgeRightExactly(const RgbImage &img, const NearestGrid &at, int rightWidth, int height, uint32_t window,
                       const CoverMask &cover, Verdict *v)
{
    v->offsetX = v->offsetY = 0;
    v->right = JudgeExactly(NearestFootprint(img, at, kRightCardX, 0, cover), rightWidth, height, window, kDrift,
                            v->palette);
    for (int dy = -3; dy <= 3 && v->right.mismatch > 0; dy++)
        for (int dx = -3; dx <= 3; dx++) {
            if (dx == 0 && dy == 0)
                continue;
            CardJudgement moved = JudgeExactly(NearestFootprint(img, at, kRightCardX + dx, dy, cover), rightWidth,
                                               height, window, kDrift, v->palette);
            if (moved.mismatch * 2 < v->right.mismatch) {
                v->right = moved;
                v->offsetX = dx;
                v->offsetY = dy;
            }
        }
}

}  // namespace

bool JudgeLossless(const RgbImage &img, Verdict *v, int leftWidth, int rightWidth, int height, const CoverMask &cover)
{
    double s = v->scale;
    if (s <= 0 || leftWidth <= 0 || rightWidth <= 0 || height <= 0)
        return false;
    // Only a whole scale keeps every window pixel the same size: nearest
    // pixel enlargement by 125% draws some twice as wide as others, by a
    // pattern that depends on the whole image's size.
    double whole = std::round(s);
    if (whole < 1 || std::abs(whole - s) > s * 0.01)
        return false;
    s = whole;
    // The image is taken for lossless only if nearly all of its pixels over
    // the cards and the gap between them are one of the five colours.
    LosslessModel m{img, cover, s, leftWidth, rightWidth, height};
    NearestGrid at{s, std::round(v->originX), std::round(v->originY)};
    m.ReadColours(at.ox, at.oy);
    int foreign = 0;
    m.WrongAt(at.ox, at.oy, &foreign);
    double pixels = ((leftWidth + (kRightCardX - kCardWidth) + rightWidth) * double(height) -
                     cover.CardPixelsCovered(0, kRightCardX + rightWidth, height)) * s * s;
    if (foreign > pixels * 0.01)
        return false;
    // The origin: where the fewest of the left card's pixels are wrong, a
    // pixel either way of the fit's.
    m.leftOnly = true;
    int bestWrong = -1;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            int wrong = m.WrongAt(std::round(v->originX) + dx, std::round(v->originY) + dy, nullptr);
            if (bestWrong < 0 || wrong < bestWrong) {
                bestWrong = wrong;
                at.ox = std::round(v->originX) + dx;
                at.oy = std::round(v->originY) + dy;
            }
        }
    const uint32_t window = m.colours[4];
    v->exact = true;
    v->scale = s;
    v->originX = at.ox;
    v->originY = at.oy;
    v->window = window;
    v->windowKnown = true;
    v->left = JudgeExactly(NearestFootprint(img, at, 0, 0, cover), leftWidth, height, window, kDrift, v->palette);
    JudgeRightExactly(img, at, rightWidth, height, window, cover, v);
    v->left.covered = cover.CardPixelsCovered(0, leftWidth, height);
    v->right.covered = cover.CardPixelsCovered(kRightCardX + int(v->offsetX), rightWidth, height);
    Decide(v, 0);
    return true;
}

// The state of a card drawn in two colours, each within `tolerance` of
// what that state draws.
CardState StateOfColours(const Rgb &ink, const Rgb &face, int tolerance, const Palette &p)
{
    auto near = [&](const Rgb &c, uint32_t want) { return Distance(c, RgbOf(want)) <= tolerance; };
    if (near(ink, p.green) && near(face, p.red))
        return CardState::Monochrome;
    if (near(ink, p.black) && near(face, p.white))
        return CardState::Colour;
    if (near(ink, p.red) && near(face, p.green))
        return CardState::Swapped;
    return CardState::Other;
}

// The card's border is ink all round, so the cut is where its left column
// (for the rows) or its top row (for the columns) stops being ink: three
// pixels in a row that are not, since compression may spoil one or two. The colours are taken from the
// card's top-left corner, which any window shows. A card drawn in one
// colour shows no border; nothing is cut then.
void CutByWindow(CardPixels *c)
{
    const MonoPicture &card = CardPicture();
    // A window partly off the screen's left or top edge shows the card
    // from a column or row on: its colours are taken from there, and the
    // border that is off the screen says nothing.
    int u0 = 0, v0 = 0;
    while (u0 < c->width && !c->seen[size_t(std::min(c->height, card.height) / 2) * card.width + u0])
        u0++;
    while (v0 < c->height && !c->seen[size_t(v0) * card.width + std::min(u0 + 1, card.width - 1)])
        v0++;
    Rgb ink, face;
    PartColours(*c, std::min(c->width, u0 + 16), std::min(c->height, v0 + 40), &ink, &face);
    if (Distance(ink, face) < 48)
        return;
    double apart = Apart(ink, face);
    // A covered pixel says nothing, and does not stop the border.
    auto isInk = [&](int cu, int cv) {
        size_t i = size_t(cv) * card.width + cu;
        if (!c->covered.empty() && c->covered[i])
            return true;
        double d = Apart(c->px[i], ink);
        return c->seen[i] && d < Apart(c->px[i], face) && d < apart * 0.6;
    };
    for (int cv = 24; u0 == 0 && cv + 2 < c->height; cv++)
        if (!isInk(0, cv) && !isInk(0, cv + 1) && !isInk(0, cv + 2)) {
            c->height = cv;
            break;
        }
    for (int cu = u0 + 8; v0 == 0 && cu + 2 < c->width; cu++)
        if (!isInk(cu, 0) && !isInk(cu + 1, 0) && !isInk(cu + 2, 0)) {
            c->width = cu;
            break;
        }
    // Many window managers draw a line round the client area, as dark as
    // the ink or as bright, and a frame beyond it: the top row's ink seems
    // to go on there, and the cut to be a column or two further on. A card
    // column is in two colours where the card is, ink and face; the frame's
    // is in one all down, or ink where the card has face (a row, at the
    // bottom, the same).
    auto frameLine = [&](int cu0, int cv0, int du, int dv, int n) {
        std::vector<Rgb> inkPart, facePart;
        int inky = 0;
        for (int k = 0; k < n; k++) {
            int cu = cu0 + k * du, cv = cv0 + k * dv;
            size_t i = size_t(cv) * card.width + cu;
            if (!c->seen[i] || (!c->covered.empty() && c->covered[i]))
                continue;
            bool black = card.Black(cu, cv);
            (black ? inkPart : facePart).push_back(c->px[i]);
            inky += !black && isInk(cu, cv);
        }
        if (facePart.size() < 4)
            return false;
        if (inky * 2 > int(facePart.size()))
            return true;
        return inkPart.size() >= 3 && Apart(ChannelMedian(inkPart), ChannelMedian(facePart)) < apart * 0.3;
    };
    for (int k = 0; k < 3 && c->width < card.width && c->width > u0 + 8 &&
                    frameLine(c->width - 1, v0, 0, 1, c->height - v0);
         k++)
        c->width--;
    for (int k = 0; k < 3 && c->height < card.height && c->height > v0 + 24 &&
                    frameLine(u0, c->height - 1, 1, 0, c->width - u0);
         k++)
        c->height--;
}

CardJudgement JudgeCard(const CardPixels &c, double fit, const Verdict &v)
{
    const MonoPicture &card = CardPicture();
    CardJudgement j;
    j.match = fit;
    std::vector<uint8_t> seen(c.seen.size()), columns(card.width), rows(card.height);
    std::vector<Rgb> all;
    const std::vector<Rgb> &px = c.px;
    for (int cv = 0; cv < c.height; cv++)
        for (int cu = 0; cu < c.width; cu++) {
            size_t i = size_t(cv) * card.width + cu;
            if (c.seen[i])
                columns[cu] = rows[cv] = 1;
            seen[i] = c.Judged(i);
            j.covered += c.seen[i] && !seen[i];
            if (seen[i])
                all.push_back(px[i]);
        }
    j.visibleWidth = int(std::count(columns.begin(), columns.end(), 1));
    j.visibleHeight = int(std::count(rows.begin(), rows.end(), 1));
    if (all.empty()) {
        // Out of view, or all of it under another window.
        j.state = CardState::Hidden;
        if (j.covered == 0)
            j.visibleWidth = j.visibleHeight = 0;
        return j;
    }
    Rgb ink, face;
    PartColours(c, c.width, c.height, &ink, &face);
    j.ink = ink.Value();
    j.face = face.Value();
    int contrast = Distance(ink, face);
    if (contrast < 48) {
        Rgb one = ChannelMedian(all);
        j.ink = j.face = one.Value();
        for (size_t i = 0; i < px.size(); i++)
            j.mismatch += seen[i] && Distance(px[i], one) > 48;
        bool window = !v.windowKnown || Distance(one, RgbOf(v.window)) <= 32;
        j.state = window && j.mismatch * 50 <= int(all.size()) ? CardState::Missing : CardState::Other;
        if (j.state == CardState::Missing)
            j.mismatch = 0;
        return j;
    }
    // A pixel differs when it is nearer the other part's colour, or far from
    // both.
    for (int cv = 0; cv < card.height; cv++)
        for (int cu = 0; cu < card.width; cu++) {
            size_t i = size_t(cv) * card.width + cu;
            if (!seen[i])
                continue;
            const Rgb &want = card.Black(cu, cv) ? ink : face;
            const Rgb &other = card.Black(cu, cv) ? face : ink;
            double d = Apart(px[i], want), o = Apart(px[i], other), gap = Apart(ink, face);
            if (d > o || (d > gap * 3 / 4 && o > gap * 3 / 4)) {
                if (j.mismatch++ == 0) {
                    j.firstWrongX = cu;
                    j.firstWrongY = cv;
                }
            }
        }
    // Resampling and compression blur the thinnest lines; more than that is
    // a picture of its own.
    bool cardShaped = j.mismatch * 100 <= int(all.size()) * 3;
    j.state = cardShaped ? StateOfColours(ink, face, 64, v.palette) : CardState::Other;
    return j;
}

void Decide(Verdict *v, int colourTolerance, const uint32_t *leftColours)
{
    const CardJudgement &l = v->left, &r = v->right;
    if (l.state == CardState::Missing && r.state == CardState::Missing) {
        v->outcome = Outcome::NotFound;
        return;
    }
    uint32_t leftInk = leftColours ? leftColours[0] : l.ink, leftFace = leftColours ? leftColours[1] : l.face;
    bool alike = l.state == r.state && Distance(RgbOf(leftInk), RgbOf(r.ink)) <= colourTolerance &&
                 Distance(RgbOf(leftFace), RgbOf(r.face)) <= colourTolerance;
    bool pass = alike && l.state == CardState::Monochrome && v->offsetX == 0 && v->offsetY == 0;
    if (l.state == CardState::Hidden || r.state == CardState::Hidden)
        v->outcome = Outcome::NotFound;
    else
        v->outcome = pass ? Outcome::Pass : Outcome::Fault;
}

ClientAreaJudgement JudgeClientArea(const RgbImage &client)
{
    ClientAreaJudgement a;
    Verdict &v = a.verdict;
    v.scale = 1;
    // The window colour: that of most client pixels outside the cards.
    auto onCard = [](int x, int y) {
        return y < kCardHeight && (x < kCardWidth || (x >= kRightCardX && x < kRightCardX + kCardWidth));
    };
    std::vector<uint32_t> around;
    for (int y = 0; y < client.height; y++)
        for (int x = 0; x < client.width; x++)
            if (!onCard(x, y))
                around.push_back(client.Pixel(x, y));
    v.windowKnown = !around.empty();
    v.window = a.window = v.windowKnown ? MostCommon(around) : 0;
    for (int y = 0; y < client.height; y++)
        for (int x = 0; x < client.width; x++)
            if (!onCard(x, y) && client.Pixel(x, y) != a.window && a.windowMismatch++ == 0) {
                a.firstWrongWindowX = x;
                a.firstWrongWindowY = y;
            }
    auto pixel = [&client](int left) -> Footprint {
        return [&client, left](int u, int v, std::vector<uint32_t> *out) {
            if (left + u < client.width && v < client.height)
                out->push_back(client.Pixel(left + u, v));
        };
    };
    v.left = JudgeExactly(pixel(0), client.width, client.height, a.window, 0);
    v.right = JudgeExactly(pixel(kRightCardX), client.width - kRightCardX, client.height, a.window, 0);
    Decide(&v, 0);
    return a;
}

}  // namespace zantbug::verdict
