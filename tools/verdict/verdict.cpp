// verdict.cpp - the whole judgement of a screenshot: the cards found
// (find.cpp), which of them is which when only one fits, where a small
// window cuts them, both fitted again on what is in view, and then each
// judged (judge.cpp).
#include "verdict/verdict.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "card/card_picture.h"
#include "verdict/cover.h"
#include "verdict/find.h"
#include "verdict/judge.h"
#include "verdict/parallel.h"
#include "verdict/scaling.h"

namespace zantbug::verdict {

const char *StateName(CardState s)
{
    switch (s) {
    case CardState::Monochrome: return "monochrome";
    case CardState::Colour: return "colour";
    case CardState::Swapped: return "swapped";
    case CardState::Missing: return "missing";
    case CardState::Other: return "other";
    case CardState::Hidden: return "hidden";
    }
    return "other";
}

namespace {

// A resampled or compressed screenshot's cards held to the client area a
// correct platform draws, scaled the way the screenshot was: a card that
// differs from it anywhere by a card pixel's colour is not the card.
void CompareWithScaled(const RgbImage &img, Verdict *v, const CardPixels &left, const CardPixels &right,
                       const CoverMask &cover)
{
    // Only cards in two colours: one drawn in one colour is missing, or is
    // not the card.
    auto twoColours = [](const CardJudgement &c) { return c.state != CardState::Hidden && c.ink != c.face; };
    if (!twoColours(v->left) || !twoColours(v->right) || v->offsetX != 0 || v->offsetY != 0)
        return;
    ClientModel m;
    m.s = v->scale;
    m.ox = v->originX;
    m.oy = v->originY;
    m.width = right.width < kCardWidth ? kRightCardX + right.width : kClientWidth;
    int height = std::min(left.height, right.height);
    m.height = height < kCardHeight ? height : kClientHeight;
    // Only what each card shows is judged, as its state was. A card that
    // is a picture of its own, more of its pixels unlike the card's than
    // compression blurs (at 100% or more: scaled down, the card's pixels
    // are blurred more), says nothing of where the model belongs: it keeps
    // its judgement, and the model is fitted on the other card alone.
    bool ownPicture[2];
    CardJudgement *cards[2] = {&v->left, &v->right};
    for (int i = 0; i < 2; i++)
        ownPicture[i] = v->scale >= 0.95 && cards[i]->state == CardState::Other &&
                        cards[i]->mismatch * 100 > cards[i]->visibleWidth * cards[i]->visibleHeight * 3;
    if (ownPicture[0] && ownPicture[1])
        return;
    m.cardColumns[0] = ownPicture[0] ? 0 : left.width;
    m.cardColumns[1] = ownPicture[1] ? 0 : right.width;
    m.cardRows = height;
    m.ink[0] = v->left.ink;
    m.face[0] = v->left.face;
    m.ink[1] = v->right.ink;
    m.face[1] = v->right.face;
    m.window = v->window;
    m.cover = &cover;
    ModelComparison c = CompareWithModel(img, m);
    for (int i = 0; i < 2; i++) {
        if (ownPicture[i])
            continue;
        CardJudgement &j = *cards[i];
        j.mismatch = c.mismatch[i];
        j.firstWrongX = c.firstWrongX[i];
        j.firstWrongY = c.firstWrongY[i];
        // Scaled down, a card pixel is less than an image pixel and the model
        // cannot tell a wrong one from the scaling for sure: a card that
        // differs there is not passed, nor blamed for its pixels.
        if (v->scale < 0.95) {
            v->pixelsUnsure |= j.mismatch > 0;
            j.state = StateOfColours(RgbOf(j.ink), RgbOf(j.face), 64, v->palette);
        } else {
            j.state = j.mismatch > 0 ? CardState::Other
                                     : StateOfColours(RgbOf(j.ink), RgbOf(j.face), 64, v->palette);
        }
    }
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

// The judgement of the image's pixels as they are, against `palette`.
Verdict JudgeAsStored(const RgbImage &img, const Palette &palette)
{
    Verdict v;
    v.palette = palette;
    if (img.width <= 0 || img.height <= 0)
        return v;
    Place middle = SearchCards(img);
    if (middle.score < 0)
        return v;
    std::array<double, 2> fits{};
    Place best = FinePlace(img, middle, &fits);
    SnapToQuarter(img, &best, &fits, {kCardWidth, kCardWidth, kSearchRows});
    // A window partly off the screen's top edge shows the cards from a row
    // on, and the search, which looks for their top rows, may have put them
    // lower, on rows that look like those: the places above, down to a
    // third of the searched rows in view, are fitted too.
    if (best.y < kCardHeight * best.s && std::max(fits[0], fits[1]) < 0.97) {
        const Place found = best;
        std::vector<Place> starts;
        for (double up = 2 * found.s; found.y - up > -kSearchRows * found.s * 2 / 3; up += 2 * found.s) {
            Place start = found;
            start.y -= up;
            start.ry -= up;
            starts.push_back(start);
        }
        // The four that fit best where they stand are climbed from, each on
        // a thread of its own, and then taken in turn.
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
                higher[size_t(i)] = FinePlace(img, starts[order[size_t(i)]], &upFits[size_t(i)],
                                              {kCardWidth, kCardWidth, kSearchRows}, 1.0);
        });
        for (size_t i = 0; i < order.size(); i++)
            if (upFits[i][0] + upFits[i][1] > fits[0] + fits[1] + 0.02) {
                best = higher[i];
                fits = upFits[i];
            }
        // That climb, with its long first step, may stop at a scale a little
        // off the display's quarter and the cards a fraction of a pixel from
        // where they are, far enough for a card to seem drawn a pixel off
        // (a right card with its ink in another green did). Snapped again,
        // as the first fit was.
        if (best.y != found.y)
            SnapToQuarter(img, &best, &fits, {kCardWidth, kCardWidth, kSearchRows});
    }
    if (std::max(fits[0], fits[1]) < kFound)
        return v;

    Sampler sample{img, best.s};
    double x = best.x, y = best.y;
    // With one card only, it may be the left one with the right missing or
    // the right one with the left missing. A missing card leaves the window
    // colour, the colour of the gap between the cards: whichever reading
    // finds that is taken; if both do, the one that sees more of it; the
    // left card's if neither does.
    if (std::min(fits[0], fits[1]) < 0.3) {
        double one = fits[0] >= fits[1] ? x : best.rx;
        y = fits[0] >= fits[1] ? y : best.ry;
        best.rightKnown = false;
        auto missingOn = [&](int side) {  // +1: missing on the right; how much is seen of it
            Rgb gap, missing;
            int g0 = side > 0 ? kCardWidth + 2 : -kRightCardX + kCardWidth + 2;
            int m0 = side * kRightCardX + 3, seen = 0;
            bool window = AreaColour(sample, one, y, g0, g0 + kRightCardX - kCardWidth - 5, 3, 93, &gap) &&
                          AreaColour(sample, one, y, m0, m0 + kCardWidth - 7, 3, 93, &missing, &seen) &&
                          Distance(gap, missing) <= 16;
            return window ? seen : 0;
        };
        int rightMissing = missingOn(+1), leftMissing = missingOn(-1);
        // A right card, with the left one missing, has the window colour on
        // both sides; a left one has it only on its right, the gap, while
        // on its left is the frame or whatever lies beyond the window (a
        // plain desktop looks like a window colour too).
        Rgb besideLeft, besideRight;
        bool rightSide = AreaColour(sample, one, y, kCardWidth + 2, kRightCardX - 3, 3, 93, &besideRight);
        bool leftSide = AreaColour(sample, one, y, kCardWidth - kRightCardX + 2, -3, 3, 93, &besideLeft);
        bool bothSides = !rightSide || (leftSide && Distance(besideLeft, besideRight) <= 16);
        bool oneIsRight = leftMissing > rightMissing && bothSides;
        x = oneIsRight ? one - kRightCardX * best.s : one;
        double strong = std::max(fits[0], fits[1]), weak = std::min(fits[0], fits[1]);
        fits = oneIsRight ? std::array<double, 2>{weak, strong} : std::array<double, 2>{strong, weak};
        // The search may have paired the card with something else beside
        // it, and the other card, drawn off where it belongs, missed:
        // fitted again from here, it is found if it is there.
        Place again = best;
        again.x = x;
        again.y = y;
        again.rightKnown = false;
        std::array<double, 2> againFits{};
        again = FinePlace(img, again, &againFits, {kCardWidth, kCardWidth, kSearchRows}, 0.5);
        if (std::min(againFits[0], againFits[1]) >= 0.3 && std::abs(again.s - best.s) < best.s * 0.02) {
            best = again;
            fits = againFits;
            x = best.x;
            y = best.y;
        }
    }
    Rgb window;
    v.windowKnown = AreaColour(sample, x, y, kCardWidth + 2, kRightCardX - 3, 3, 93, &window);
    v.window = window.Value();
    CardPixels left, right;
    CoverMask cover;  // none until the cards are placed
    auto read = [&] {
        left = ReadCard(sample, x, y);
        right = ReadCard(sample, x + kRightCardX * sample.s, y);
        MarkCovered(&left, cover, 0, 0);
        MarkCovered(&right, cover, kRightCardX, 0);
        const int inImage[2] = {left.width, right.width};
        CutByWindow(&left);
        CutByWindow(&right);
        // A window that cuts a card ends there: the window colour does not
        // go on below the card beyond the cut. Where it does, the card is
        // drawn short or in other colours at its end, or another window
        // lies over its top row, and it is judged whole.
        Rgb gap;
        bool gapKnown = AreaColour(sample, x, y, kCardWidth + 2, kRightCardX - 3, 3, 93, &gap, nullptr, &cover);
        CardPixels *cards[2] = {&left, &right};
        for (int c = 0; c < 2 && gapKnown; c++) {
            CardPixels &card = *cards[c];
            if (card.width <= 0 || card.width >= inImage[c])
                continue;
            Rgb below;
            int edge = kRightCardX * c + card.width;
            if (AreaColour(sample, x, y, edge + 2, edge + 12, kCardHeight + 2, kClientHeight - 2, &below, nullptr,
                           &cover) &&
                Distance(below, gap) <= 24)
                card.width = inImage[c];
        }
        // A window narrower than 100 pixels ends in the gap between the
        // cards: where the gap's window colour stops, at the frame, so
        // does the client area, and the right card is not in view, what
        // lies there is not it.
        // Three pixels from either card, clear of what compression makes of
        // their edges.
        Rgb nearLeft;
        if (AreaColour(sample, x, y, kCardWidth + 3, kCardWidth + 3, 3, 93, &nearLeft)) {
            for (int u = kCardWidth + 4; u <= kRightCardX - 4; u++) {
                Rgb column;
                // A column another window lies over says nothing.
                if (cover.CardPixelsCovered(u, 1, 96) > 30)
                    continue;
                if (!AreaColour(sample, x, y, u, u, 3, 93, &column, nullptr, &cover) ||
                    Distance(column, nearLeft) > 32) {
                    right.width = right.height = 0;
                    break;
                }
            }
        }
        // The window cuts both cards at the same row, and the gap between
        // them too: a card that stops early above window colour is drawn
        // short, not cut, and the other card says where the cut is.
        if (left.width > 0 && right.width > 0) {
            int cut = std::min(left.height, right.height);
            Rgb below, gap;
            bool gapGoesOn =
                AreaColour(sample, x, y, kCardWidth + 2, kRightCardX - 3, 3, 93, &gap, nullptr, &cover) &&
                AreaColour(sample, x, y, kCardWidth + 2, kRightCardX - 3, cut, cut + 3, &below, nullptr, &cover) &&
                Distance(below, gap) <= 24;
            // Cards that stop rows apart are not cut by one window: the one
            // that stops early is drawn short, or another window lies over
            // its left column.
            bool apart = std::abs(left.height - right.height) > 3;
            left.height = right.height = gapGoesOn || apart ? std::max(left.height, right.height) : cut;
        }
    };
    read();
    // The cards are fitted again on all of them that is in view (the first
    // fit looked at their top rows only), and read again; unless neither is
    // cut and both fitted closely already.
    std::array<int, 3> inView = {left.width, right.width, left.height};
    bool cut = inView[0] < kCardWidth || inView[1] < kCardWidth || inView[2] < kCardHeight;
    if (std::min(fits[0], fits[1]) >= 0.3 && (cut || std::min(fits[0], fits[1]) < 0.97)) {
        Place start = best;
        start.x = x;
        start.y = y;
        start.s = sample.s;
        best = FinePlace(img, start, &fits, inView, 0.5);
        SnapToQuarter(img, &best, &fits, inView);
        sample.s = best.s;
        x = best.x;
        y = best.y;
        read();
    }
    // A card another window lies over fits less closely, and may have been
    // placed a fraction of a pixel off, and a missing one, fitted to noise
    // at first, anywhere: where the right card fits closely and the left
    // one does not, the right one places both (a left card drawn off or
    // wrong is then a card with wrong pixels).
    if (best.rightKnown && fits[1] >= 0.97 && fits[0] < 0.9) {
        x = best.x = best.rx - kRightCardX * sample.s;
        y = best.y = best.ry;
        read();
    }
    // Another window over part of the cards, found once they are placed:
    // the cards are read again without what it covers, and judged on the
    // rest.
    cover = FindCover(sample, x, y, left, right);
    if (cover.Any()) {
        v.cover = cover;
        read();
        v.windowKnown = AreaColour(sample, x, y, kCardWidth + 2, kRightCardX - 3, 3, 93, &window, nullptr, &cover);
        v.window = window.Value();
    }
    v.scale = sample.s;
    v.originX = x;
    v.originY = y;
    // One geometry for both cards: the right card belongs exactly 100
    // window pixels right of the left one, tops aligned. Where both are
    // cards, the fit says how far from there the right one is.
    if (best.rightKnown && std::min(fits[0], fits[1]) >= kFound) {
        v.offsetX = (best.rx - x) / sample.s - kRightCardX;
        v.offsetY = (best.ry - y) / sample.s;
    }
    if (JudgeLossless(img, &v, left.width, right.width, std::min(left.height, right.height), cover)) {
        Covered(&v);
        return v;
    }
    if (std::abs(v.offsetX) >= 0.5 || std::abs(v.offsetY) >= 0.5) {
        // Judged where it is, so that its own state is told apart from
        // where it is drawn.
        // A platform draws at whole window pixels.
        v.offsetX = std::round(v.offsetX);
        v.offsetY = std::round(v.offsetY);
        right = ReadCard(sample, best.rx, best.ry);
        MarkCovered(&right, cover, kRightCardX + int(v.offsetX), int(v.offsetY));
        CutByWindow(&right);
    } else {
        v.offsetX = v.offsetY = 0;
    }
    v.left = JudgeCard(left, fits[0], v);
    v.right = JudgeCard(right, fits[1], v);
    CompareWithScaled(img, &v, left, right, cover);
    // A card cut by a small window is compared in colour with the same part
    // of the other, short of the 3 columns or rows beside the cut, where
    // compression mixes in the frame's colours.
    uint32_t leftAlike[2] = {v.left.ink, v.left.face};
    if (right.width < left.width || right.height < left.height) {
        CardPixels rightAway = right;
        int w = std::min(left.width, right.width), h = std::min(left.height, right.height);
        w = w < kCardWidth ? std::max(w - 3, 1) : w;
        h = h < kCardHeight ? std::max(h - 3, 1) : h;
        CardColours(left, w, h, &leftAlike[0], &leftAlike[1]);
        CardColours(rightAway, w, h, &v.right.ink, &v.right.face);
    }
    Decide(&v, kLossyColourTolerance, leftAlike);
    if (v.outcome == Outcome::Pass && v.pixelsUnsure)
        v.outcome = Outcome::NotFound;
    Covered(&v);
    return v;
}

}  // namespace

// An image in a colour space of its own is judged there, where its
// compression's noise is as small as the tolerances expect, against the
// state colours converted into it; what it found is said in sRGB.
Verdict Judge(const RgbImage &img)
{
    if (!img.space)
        return JudgeAsStored(img, Palette());
    const ColourSpace &own = *img.space;
    Palette p;
    for (uint32_t *c : {&p.green, &p.red, &p.black, &p.white})
        *c = own.FromSrgb(*c);
    Verdict v = JudgeAsStored(img, p);
    // Compressed more coarsely than at quality 80, a wide space's colours
    // at the edge of its gamut leave a few card pixels half way to the
    // other colour on a correct platform's screenshot too, as many as a
    // wrong pixel's: card pixels that differ cannot be told from that,
    // so they are neither passed nor blamed (its colours and where each
    // card is are judged as ever). A card with more of them than
    // compression blurs is a picture of its own still.
    if (img.jpegQuality > 0 && img.jpegQuality < kLeastWideGamutJpegQuality && !v.exact && v.offsetX == 0 &&
        v.offsetY == 0) {
        for (CardJudgement *j : {&v.left, &v.right}) {
            bool cardShaped = j->mismatch * 100 <= j->visibleWidth * j->visibleHeight * 3;
            if (j->state != CardState::Other || j->mismatch == 0 || !cardShaped)
                continue;
            CardState byColours = StateOfColours(RgbOf(j->ink), RgbOf(j->face), 64, p);
            if (byColours != CardState::Other) {
                j->state = byColours;
                v.pixelsUnsure = true;
            }
        }
        if (v.pixelsUnsure) {
            Decide(&v, kLossyColourTolerance);
            if (v.outcome == Outcome::Pass)
                v.outcome = Outcome::NotFound;
        }
    }
    for (uint32_t *c : {&v.window, &v.left.ink, &v.left.face, &v.right.ink, &v.right.face})
        *c = own.ToSrgb(*c);
    return v;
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

int ExitStatus(const Verdict &v)
{
    switch (v.outcome) {
    case Outcome::Pass: return 0;
    case Outcome::Fault: return 1;
    case Outcome::NotFound: return 2;
    }
    return 2;
}

}  // namespace zantbug::verdict