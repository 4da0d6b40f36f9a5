// stages.cpp - the stages of a screenshot's judgement (stages.h).
#include "verdict/stages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "card/card_picture.h"
#include "verdict/cover.h"
#include "verdict/judge.h"
#include "verdict/parallel.h"
#include "verdict/scaling.h"

namespace zantbug::verdict {
namespace {

const Thresholds &T = kThresholds;
const std::array<int, 3> kTopRows = {kCardWidth, kCardWidth, kSearchRows};

// The colour of the gap between the cards, columns [73, 97] of the card at
// (x, y), on the sampled rows.
bool GapColour(const Sampler &sample, double x, double y, Rgb *out, const CoverMask *cover = nullptr)
{
    return AreaColour(sample, x, y, kCardWidth + 2, kRightCardX - 3, T.sampleTop, T.sampleBottom, out, nullptr,
                      cover);
}

// A window partly off the screen's top edge shows the cards from a row on,
// and the search, which looks for their top rows, may have put them lower,
// on rows that look like those: the places above, down to a third of the
// searched rows in view, are fitted too.
void LookHigher(const RgbImage &img, Place *best, std::array<double, 2> *fits)
{
    const Place found = *best;
    std::vector<Place> starts;
    for (double up = 2 * found.s; found.y - up > -kSearchRows * found.s * 2 / 3; up += 2 * found.s) {
        Place start = found;
        start.y -= up;
        start.ry -= up;
        starts.push_back(start);
    }
    // The four that fit best where they stand are climbed from, each on a
    // thread of its own, and then taken in turn.
    std::vector<std::array<double, 2>> standing = FitsAt(img, starts);
    std::vector<size_t> order(starts.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return standing[a][0] + standing[a][1] > standing[b][0] + standing[b][1];
    });
    order.resize(std::min<size_t>(order.size(), 4));
    std::sort(order.begin(), order.end());
    std::vector<Place> higher(order.size());
    std::vector<std::array<double, 2>> upFits(order.size());
    ForEachBand(int(order.size()), 1, [&](int from, int to) {
        for (int i = from; i < to; i++)
            higher[size_t(i)] = FinePlace(img, starts[order[size_t(i)]], &upFits[size_t(i)], kTopRows, 1.0);
    });
    for (size_t i = 0; i < order.size(); i++)
        if (upFits[i][0] + upFits[i][1] > (*fits)[0] + (*fits)[1] + T.higherGain) {
            *best = higher[i];
            *fits = upFits[i];
        }
    // That climb, with its long first step, may stop at a scale a little
    // off the display's quarter and the cards a fraction of a pixel from
    // where they are, far enough for a card to seem drawn a pixel off (a
    // right card with its ink in another green did). Snapped again, as the
    // first fit was.
    if (best->y != found.y)
        SnapToQuarter(img, best, fits, kTopRows);
}

// The left card alone fitted from the joint place at a few scales round
// the joint one (a compromise between two sizes lies between them); where
// it fits closely, and better than it did, it places both.
bool PlaceByLeftCard(const RgbImage &img, Place *best, double *leftFit)
{
    const std::array<int, 3> leftOnly = {kCardWidth, 0, kSearchRows};
    const double scales[] = {1, 1.05, 1 / 1.05, 1.1, 1 / 1.1};
    constexpr int n = int(std::size(scales));
    Place tried[n];
    std::array<double, 2> fits[n] = {};
    ForEachBand(n, 1, [&](int from, int to) {
        for (int i = from; i < to; i++) {
            Place start = *best;
            start.rightKnown = false;
            start.s *= scales[i];
            tried[i] = FinePlace(img, start, &fits[i], leftOnly);
        }
    });
    int pick = 0;
    for (int i = 1; i < n; i++)
        if (fits[i][0] > fits[pick][0])
            pick = i;
    SnapToQuarter(img, &tried[pick], &fits[pick], leftOnly);
    if (fits[pick][0] < T.closeFit || fits[pick][0] <= *leftFit + T.higherGain)
        return false;
    *best = tried[pick];
    best->rightKnown = false;
    *leftFit = fits[pick][0];
    return true;
}

// How much of the window colour the card at (one, y) sees where the other
// card belongs: on its right (side +1, the right card missing) or on its
// left (-1); 0 when that is not the gap's colour.
int MissingSeen(const Sampler &sample, double one, double y, int side)
{
    Rgb gap, missing;
    int g0 = side > 0 ? kCardWidth + 2 : -kRightCardX + kCardWidth + 2;
    int m0 = side * kRightCardX + 3, seen = 0;
    bool window =
        AreaColour(sample, one, y, g0, g0 + kRightCardX - kCardWidth - 5, T.sampleTop, T.sampleBottom, &gap) &&
        AreaColour(sample, one, y, m0, m0 + kCardWidth - 7, T.sampleTop, T.sampleBottom, &missing, &seen) &&
        Distance(gap, missing) <= T.missingLikeGap;
    return window ? seen : 0;
}

// A window that cuts a card ends there: the window colour does not go on
// below the card beyond the cut. Where it does, the card is drawn short or
// in other colours at its end, or another window lies over its top row,
// and it is judged whole.
void UncutWhereTheWindowGoesOn(const Sampler &sample, double x, double y, const CoverMask &cover,
                               CardPixels *cards[2], const int inImage[2])
{
    Rgb gap;
    if (!GapColour(sample, x, y, &gap, &cover))
        return;
    for (int c = 0; c < 2; c++) {
        CardPixels &card = *cards[c];
        if (card.width <= 0 || card.width >= inImage[c])
            continue;
        Rgb below;
        int edge = kRightCardX * c + card.width;
        if (AreaColour(sample, x, y, edge + 2, edge + 12, kCardHeight + 2, kClientHeight - 2, &below, nullptr,
                       &cover) &&
            Distance(below, gap) <= T.belowLikeGap)
            card.width = inImage[c];
    }
}

// A window narrower than 100 pixels ends in the gap between the cards:
// where the gap's window colour stops, at the frame, so does the client
// area, and the right card is not in view; what lies there is not it.
// Read from three pixels beside the left card, clear of what compression
// makes of its edge.
bool WindowEndsInTheGap(const Sampler &sample, double x, double y, const CoverMask &cover)
{
    Rgb nearLeft;
    if (!AreaColour(sample, x, y, kCardWidth + 3, kCardWidth + 3, T.sampleTop, T.sampleBottom, &nearLeft))
        return false;
    for (int u = kCardWidth + 4; u <= kRightCardX - 4; u++) {
        Rgb column;
        // A column another window lies over says nothing.
        if (cover.CardPixelsCovered(u, 1, kCardHeight) > T.coveredColumn)
            continue;
        if (!AreaColour(sample, x, y, u, u, T.sampleTop, T.sampleBottom, &column, nullptr, &cover) ||
            Distance(column, nearLeft) > T.gapColumnEnds)
            return true;
    }
    return false;
}

// Where the client area ends on the right, as the band of window colour
// below the cards shows it: the first client column from the right card's
// left edge on whose rows there are not the gap's colour; -1 where the
// band goes on past the right card, or is not in view. Whatever the
// frame's colours, as dark as the ink or not, the window colour stops there.
int WindowEndBelow(const Sampler &sample, double x, double y, const CoverMask &cover)
{
    // The band is there only in a window high enough: below the left card
    // it is the window colour too.
    Rgb gap, band;
    if (!GapColour(sample, x, y, &gap, &cover) ||
        !AreaColour(sample, x, y, 2, kCardWidth - 3, kCardHeight + 3, kClientHeight - 2, &band, nullptr, &cover) ||
        Distance(band, gap) > T.belowLikeGap)
        return -1;
    // Each column of the band from the right card's left edge to the
    // client area's right edge: window colour, or not (or not in view).
    auto windowColumn = [&](int u) {
        int seen = 0, window = 0;
        for (int v = kCardHeight + 3; v < kClientHeight - 2; v++) {
            Rgb c;
            if (!cover.At(u, v) && sample.At(x, y, u, v, &c)) {
                seen++;
                window += Distance(c, gap) <= T.gapColumnEnds;
            }
        }
        return seen >= 6 && window * 2 >= seen;
    };
    // The end is where the window colour stops and does not go on again
    // for long: another window over part of the band leaves it going on
    // beyond; a frame is a few pixels wide, in the window colour or not.
    std::vector<uint8_t> window(size_t(kClientWidth - 2 - kRightCardX));
    for (int u = kRightCardX; u < kClientWidth - 2; u++)
        window[size_t(u - kRightCardX)] = windowColumn(u);
    auto goesOnAfter = [&](size_t from) {
        for (size_t run = 0, i = from; i < window.size(); i++)
            if ((run = window[i] ? run + 1 : 0) >= size_t(T.windowGoesOn))
                return true;
        return false;
    };
    for (size_t i = 0; i < size_t(kCardWidth); i++)
        if (!window[i] && !goesOnAfter(i))
            return kRightCardX + int(i);
    return -1;
}

// The window cuts both cards at the same row, and the gap between them
// too: a card that stops early above window colour is drawn short, not
// cut, and the other card says where the cut is. Cards that stop rows
// apart are not cut by one window: the one that stops early is drawn
// short, or another window lies over its left column.
void CutAtOneRow(const Sampler &sample, double x, double y, const CoverMask &cover, CardsInView *c)
{
    int cut = std::min(c->left.height, c->right.height);
    Rgb below, gap;
    bool gapGoesOn = GapColour(sample, x, y, &gap, &cover) &&
                     AreaColour(sample, x, y, kCardWidth + 2, kRightCardX - 3, cut, cut + 3, &below, nullptr, &cover) &&
                     Distance(below, gap) <= T.belowLikeGap;
    bool apart = std::abs(c->left.height - c->right.height) > T.rowsApart;
    c->left.height = c->right.height = gapGoesOn || apart ? std::max(c->left.height, c->right.height) : cut;
}

// The card's pixels under the cover, its top-left at client pixel (cardX,
// cardY).
void MarkCovered(CardPixels *c, const CoverMask &cover, int cardX, int cardY)
{
    if (!cover.Any())
        return;
    c->covered.assign(c->seen.size(), 0);
    for (int v = 0; v < kCardHeight; v++)
        for (int u = 0; u < kCardWidth; u++)
            c->covered[size_t(v) * kCardWidth + u] = cover.At(cardX + u, cardY + v);
}

// A card that is a picture of its own: more of its pixels unlike the
// card's than compression blurs (at 100% or more: scaled down, the card's
// pixels are blurred more).
bool OwnPicture(const CardJudgement &j, double scale)
{
    return scale >= T.scaledDown && j.state == CardState::Other &&
           j.mismatch * 100 > j.visibleWidth * j.visibleHeight * T.ownPicturePercent;
}

// A resampled or compressed screenshot's cards held to the client area a
// correct platform draws, scaled the way the screenshot was: a card that
// differs from it anywhere by a card pixel's colour is not the card.
void CompareWithScaled(const RgbImage &img, Verdict *v, const CardsInView &cards, const CoverMask &cover)
{
    // Only cards in two colours: one drawn in one colour is missing, or is
    // not the card.
    auto twoColours = [](const CardJudgement &c) { return c.state != CardState::Hidden && c.ink != c.face; };
    if (!twoColours(v->left) || !twoColours(v->right) || v->offsetX != 0 || v->offsetY != 0)
        return;
    const CardPixels &left = cards.left, &right = cards.right;
    ClientModel m;
    m.s = v->scale;
    m.ox = v->originX;
    m.oy = v->originY;
    m.width = right.width < kCardWidth ? kRightCardX + right.width : kClientWidth;
    int height = std::min(left.height, right.height);
    m.height = height < kCardHeight ? height : kClientHeight;
    // Only what each card shows is judged, as its state was. A card that is
    // a picture of its own says nothing of where the model belongs: it
    // keeps its judgement, and the model is fitted on the other card alone.
    CardJudgement *judged[2] = {&v->left, &v->right};
    bool own[2] = {OwnPicture(v->left, v->scale), OwnPicture(v->right, v->scale)};
    if (own[0] && own[1])
        return;
    m.cardColumns[0] = own[0] ? 0 : left.width;
    m.cardColumns[1] = own[1] ? 0 : right.width;
    m.cardRows = height;
    m.ink[0] = v->left.ink;
    m.face[0] = v->left.face;
    m.ink[1] = v->right.ink;
    m.face[1] = v->right.face;
    m.window = v->window;
    m.cover = &cover;
    ModelComparison c = CompareWithModel(img, m);
    for (int i = 0; i < 2; i++) {
        if (own[i])
            continue;
        CardJudgement &j = *judged[i];
        j.mismatch = c.mismatch[i];
        j.firstWrongX = c.firstWrongX[i];
        j.firstWrongY = c.firstWrongY[i];
        CardState byColours = StateOfColours(RgbOf(j.ink), RgbOf(j.face), T.stateColours, v->palette);
        // Scaled down, a card pixel is less than an image pixel and the
        // model cannot tell a wrong one from the scaling for sure: a card
        // that differs there is not passed, nor blamed for its pixels. So
        // with a few pixels off a nearest-pixel model at a scale that is not
        // whole, whose exact pattern of repeated columns and rows it may
        // miss by one.
        bool unsureNearest = std::string_view(c.filter) == "nearest" &&
                             std::abs(v->scale - std::round(v->scale)) > 0.01 && j.mismatch <= T.nearestUnsure;
        if (v->scale < T.scaledDown || unsureNearest) {
            v->pixelsUnsure |= j.mismatch > 0;
            j.state = byColours;
        } else {
            j.state = j.mismatch > 0 ? CardState::Other : byColours;
        }
    }
}

// Another window over part of a card: what lies under it cannot be told,
// so a platform is never passed on a card it covers (NotFound); a fault in
// view is a fault still. A card more than half under it shows too little
// to tell how it is drawn, whatever the rest shows: its colours come from
// too few pixels.
void Covered(Verdict *v)
{
    for (const CardJudgement *c : {&v->left, &v->right})
        if (c->covered > 0 && c->covered * 2 > c->visibleWidth * c->visibleHeight)
            v->tooCovered = true;
    bool covered = v->left.covered > 0 || v->right.covered > 0;
    if (v->tooCovered || (covered && v->outcome == Outcome::Pass))
        v->outcome = Outcome::NotFound;
}

}  // namespace

Placement PlaceCards(const RgbImage &img)
{
    Placement p;
    if (img.width <= 0 || img.height <= 0)
        return p;
    Place middle = SearchCards(img);
    if (middle.score < 0)
        return p;
    Place best = FinePlace(img, middle, &p.fits);
    SnapToQuarter(img, &best, &p.fits, kTopRows);
    if (best.y < kCardHeight * best.s && std::max(p.fits[0], p.fits[1]) < T.closeFit)
        LookHigher(img, &best, &p.fits);
    // One geometry fitted to two cards of different sizes (a platform that
    // draws one of them scaled) is neither's, and both seem wrong. The left
    // card is the origin: where it alone fits closely, at a scale of its
    // own, that places both, and the right card is judged there.
    if (std::min(p.fits[0], p.fits[1]) >= T.oneCard && std::max(p.fits[0], p.fits[1]) < T.closeFit &&
        PlaceByLeftCard(img, &best, &p.fits[0]))
        p.byLeftCard = true;
    if (p.byLeftCard)
        p.fits = FitsAt(img, {best})[0];
    p.found = std::max(p.fits[0], p.fits[1]) >= kFound;
    p.place = best;
    p.x = best.x;
    p.y = best.y;
    p.s = best.s;
    return p;
}

void SettleWhichCard(const RgbImage &img, Placement *p)
{
    std::array<double, 2> &fits = p->fits;
    if (std::min(fits[0], fits[1]) >= T.oneCard)
        return;
    Sampler sample{img, p->s};
    Place &best = p->place;
    double one = fits[0] >= fits[1] ? p->x : best.rx;
    double y = fits[0] >= fits[1] ? p->y : best.ry;
    best.rightKnown = false;
    int rightMissing = MissingSeen(sample, one, y, +1), leftMissing = MissingSeen(sample, one, y, -1);
    // A right card, with the left one missing, has the window colour on
    // both sides; a left one has it only on its right, the gap, while on
    // its left is the frame or whatever lies beyond the window (a plain
    // desktop looks like a window colour too).
    // Where the window ends a few pixels right of the card, what lies just
    // beside it says which colour the window is.
    Rgb besideLeft, besideRight;
    bool rightSide = GapColour(sample, one, y, &besideRight) ||
                     AreaColour(sample, one, y, kCardWidth + 2, kCardWidth + 4, T.sampleTop, T.sampleBottom,
                                &besideRight);
    bool leftSide = AreaColour(sample, one, y, kCardWidth - kRightCardX + 2, -3, T.sampleTop, T.sampleBottom,
                               &besideLeft);
    bool bothSides = !rightSide || (leftSide && Distance(besideLeft, besideRight) <= T.missingLikeGap);
    bool oneIsRight = leftMissing > rightMissing && bothSides;
    double x = oneIsRight ? one - kRightCardX * p->s : one;
    double strong = std::max(fits[0], fits[1]), weak = std::min(fits[0], fits[1]);
    fits = oneIsRight ? std::array<double, 2>{weak, strong} : std::array<double, 2>{strong, weak};
    p->x = x;
    p->y = y;
    // The search may have paired the card with something else beside it,
    // and the other card, drawn off where it belongs, missed: fitted again
    // from here, it is found if it is there.
    Place again = best;
    again.x = x;
    again.y = y;
    again.rightKnown = false;
    std::array<double, 2> againFits{};
    again = FinePlace(img, again, &againFits, kTopRows, 0.5);
    if (std::min(againFits[0], againFits[1]) >= T.oneCard && std::abs(again.s - best.s) < best.s * T.sameScale) {
        best = again;
        fits = againFits;
        p->x = best.x;
        p->y = best.y;
    }
}

WindowColour ReadWindowColour(const RgbImage &img, const Placement &p, const CoverMask *cover)
{
    Rgb gap;
    WindowColour w;
    w.known = GapColour(Sampler{img, p.s}, p.x, p.y, &gap, cover);
    w.colour = gap.Value();
    return w;
}

CardsInView ReadCards(const RgbImage &img, const Placement &p, const CoverMask &cover)
{
    Sampler sample{img, p.s};
    CardsInView c;
    c.left = ReadCard(sample, p.x, p.y);
    c.right = ReadCard(sample, p.x + kRightCardX * p.s, p.y);
    MarkCovered(&c.left, cover, 0, 0);
    MarkCovered(&c.right, cover, kRightCardX, 0);
    const int inImage[2] = {c.left.width, c.right.width};
    CutByWindow(&c.left);
    CutByWindow(&c.right);
    CardPixels *cards[2] = {&c.left, &c.right};
    UncutWhereTheWindowGoesOn(sample, p.x, p.y, cover, cards, inImage);
    if (WindowEndsInTheGap(sample, p.x, p.y, cover))
        c.right.width = c.right.height = 0;
    int end = WindowEndBelow(sample, p.x, p.y, cover);
    if (end >= 0 && c.right.width > end - kRightCardX)
        c.right.width = end - kRightCardX;
    if (c.left.width > 0 && c.right.width > 0)
        CutAtOneRow(sample, p.x, p.y, cover, &c);
    return c;
}

void Refit(const RgbImage &img, Placement *p, CardsInView *cards)
{
    const CoverMask none;
    std::array<double, 2> &fits = p->fits;
    // Unless neither card is cut and both fitted closely already, or the
    // left card placed both on its own.
    std::array<int, 3> inView = {cards->left.width, cards->right.width, cards->left.height};
    bool cut = inView[0] < kCardWidth || inView[1] < kCardWidth || inView[2] < kCardHeight;
    if (!p->byLeftCard && std::min(fits[0], fits[1]) >= T.oneCard &&
        (cut || std::min(fits[0], fits[1]) < T.closeFit)) {
        Place start = p->place;
        start.x = p->x;
        start.y = p->y;
        start.s = p->s;
        p->place = FinePlace(img, start, &fits, inView, 0.5);
        SnapToQuarter(img, &p->place, &fits, inView);
        p->s = p->place.s;
        p->x = p->place.x;
        p->y = p->place.y;
        *cards = ReadCards(img, *p, none);
    }
    // A card another window lies over fits less closely, and may have been
    // placed a fraction of a pixel off, and a missing one, fitted to noise
    // at first, anywhere: where the right card fits closely and the left
    // one does not, the right one places both (a left card drawn off or
    // wrong is then a card with wrong pixels).
    if (p->place.rightKnown && fits[1] >= T.closeFit && fits[0] < T.leftPlacedByRight) {
        p->x = p->place.x = p->place.rx - kRightCardX * p->s;
        p->y = p->place.y = p->place.ry;
        *cards = ReadCards(img, *p, none);
    }
}

CoverMask FindCovers(const RgbImage &img, const Placement &p, CardsInView *cards)
{
    CoverMask cover = FindCover(Sampler{img, p.s}, p.x, p.y, cards->left, cards->right);
    if (cover.Any())
        *cards = ReadCards(img, p, cover);
    return cover;
}

CardsJudged JudgeEachCard(const RgbImage &img, const Placement &p, const CardsInView &cards, Verdict *v)
{
    CardsJudged out;
    const CoverMask &cover = v->cover;
    const CardPixels &left = cards.left;
    v->scale = p.s;
    v->originX = p.x;
    v->originY = p.y;
    // One geometry for both cards: the right card belongs exactly 100
    // window pixels right of the left one, tops aligned. Where both are
    // cards, the fit says how far from there the right one is.
    if (p.place.rightKnown && std::min(p.fits[0], p.fits[1]) >= kFound) {
        v->offsetX = (p.place.rx - p.x) / p.s - kRightCardX;
        v->offsetY = (p.place.ry - p.y) / p.s;
    }
    out.exact = JudgeLossless(img, v, left.width, cards.right.width, std::min(left.height, cards.right.height),
                              cover);
    if (out.exact)
        return out;
    CardPixels right = cards.right;
    if (std::abs(v->offsetX) >= 0.5 || std::abs(v->offsetY) >= 0.5) {
        // Judged where it is, so that its own state is told apart from
        // where it is drawn; a platform draws at whole window pixels.
        v->offsetX = std::round(v->offsetX);
        v->offsetY = std::round(v->offsetY);
        right = ReadCard(Sampler{img, p.s}, p.place.rx, p.place.ry);
        MarkCovered(&right, cover, kRightCardX + int(v->offsetX), int(v->offsetY));
        CutByWindow(&right);
    } else {
        v->offsetX = v->offsetY = 0;
    }
    v->left = JudgeCard(left, p.fits[0], *v);
    v->right = JudgeCard(right, p.fits[1], *v);
    CompareWithScaled(img, v, CardsInView{left, right}, cover);
    // A card cut by a small window is compared in colour with the same part
    // of the other, short of the 3 columns or rows beside the cut, where
    // compression mixes in the frame's colours.
    out.leftAlike[0] = v->left.ink;
    out.leftAlike[1] = v->left.face;
    if (right.width < left.width || right.height < left.height) {
        int w = std::min(left.width, right.width), h = std::min(left.height, right.height);
        w = w < kCardWidth ? std::max(w - 3, 1) : w;
        h = h < kCardHeight ? std::max(h - 3, 1) : h;
        CardColours(left, w, h, &out.leftAlike[0], &out.leftAlike[1]);
        CardColours(right, w, h, &v->right.ink, &v->right.face);
    }
    return out;
}

void DecideOutcome(Verdict *v, const CardsJudged &judged)
{
    if (!judged.exact) {
        Decide(v, kLossyColourTolerance, judged.leftAlike);
        if (v->outcome == Outcome::Pass && v->pixelsUnsure)
            v->outcome = Outcome::NotFound;
    }
    Covered(v);
}

}  // namespace zantbug::verdict
