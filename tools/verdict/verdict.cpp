// verdict.cpp - the whole judgement of a screenshot: its stages
// (stages.h) in the colour space its pixels are in.
#include "verdict/verdict.h"

#include <algorithm>

#include "card/card_picture.h"
#include "verdict/judge.h"
#include "verdict/stages.h"

namespace zantbug::verdict {

namespace {

// The judgement of the image's pixels as they are, against `palette`: the
// stages of stages.h in turn.
Verdict JudgeAsStored(const RgbImage &img, const Palette &palette)
{
    Verdict v;
    v.palette = palette;
    Placement p = PlaceCards(img);
    if (!p.found)
        return v;
    SettleWhichCard(img, &p);
    WindowColour window = ReadWindowColour(img, p);
    CardsInView cards = ReadCards(img, p, CoverMask());
    Refit(img, &p, &cards);
    v.cover = FindCovers(img, p, &cards);
    if (v.cover.Any())
        window = ReadWindowColour(img, p, &v.cover);
    v.window = window.colour;
    v.windowKnown = window.known;
    CardsJudged judged = JudgeEachCard(img, p, cards, &v);
    DecideOutcome(&v, judged);
    return v;
}

// An image in a colour space of its own is judged there, where its
// compression's noise is as small as the tolerances expect, against the
// state colours converted into it; what it found is said in sRGB.
Verdict JudgeInItsSpace(const RgbImage &img)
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

// A grey file shows the cards' brightness only: two cards alike in it are
// what a correct platform shows, and what one that draws both in other
// colours alike shows too; that cannot be told (NotFound). Cards that
// differ are a fault all the same.
void TellGrey(const RgbImage &img, Verdict *v)
{
    const CardJudgement &l = v->left, &r = v->right;
    if (!img.grey || v->outcome != Outcome::Fault || l.state != CardState::Other || r.state != CardState::Other)
        return;
    bool alike = Distance(RgbOf(l.ink), RgbOf(r.ink)) <= kLossyColourTolerance &&
                 Distance(RgbOf(l.face), RgbOf(r.face)) <= kLossyColourTolerance && l.mismatch == 0 &&
                 r.mismatch == 0 && v->offsetX == 0 && v->offsetY == 0;
    if (alike) {
        v->outcome = Outcome::NotFound;
        v->colourless = true;
    }
}

// An image the size of the client area, or a whole multiple of it, with
// every k x k block one colour: the client area itself, enlarged by k.
// Empty otherwise.
RgbImage ClientAreaItself(const RgbImage &img)
{
    int k = img.width / kClientWidth;
    if (k < 1 || k > 4 || img.space || img.width != k * kClientWidth || img.height != k * kClientHeight)
        return RgbImage();
    RgbImage client(kClientWidth, kClientHeight);
    for (int y = 0; y < kClientHeight; y++)
        for (int x = 0; x < kClientWidth; x++) {
            uint32_t c = img.Pixel(x * k, y * k);
            for (int dy = 0; dy < k; dy++)
                for (int dx = 0; dx < k; dx++)
                    if (img.Pixel(x * k + dx, y * k + dy) != c)
                        return RgbImage();
            client.SetPixel(x, y, c);
        }
    return client;
}

// Whether the client area's card at client x `left` shows exactly two
// colours, neither of them the window colour: a card drawn, if wrong.
bool TwoColoursOwn(const RgbImage &client, int left, uint32_t window)
{
    uint32_t seen[2];
    int n = 0;
    for (int y = 0; y < kCardHeight; y++)
        for (int x = left; x < left + kCardWidth; x++) {
            uint32_t c = client.Pixel(x, y);
            if (c == window)
                return false;
            if (std::find(seen, seen + n, c) != seen + n)
                continue;
            if (n == 2)
                return false;
            seen[n++] = c;
        }
    return n == 2;
}

// Where no pair of cards was found but the image is the client area itself, the
// geometry is clear: cards drawn wrong in their places (upside down, rows
// garbled) are judged there, exactly, where the window colour is one all
// round them and each card's place shows two colours of its own; a fault
// that says what is drawn, not "no cards".
void JudgeInPlace(const RgbImage &img, Verdict *v)
{
    if (v->outcome != Outcome::NotFound)
        return;
    RgbImage client = ClientAreaItself(img);
    if (client.width == 0)
        return;
    ClientAreaJudgement a = JudgeClientArea(client);
    if (!a.WindowIsOneColour() || !TwoColoursOwn(client, 0, a.window) ||
        !TwoColoursOwn(client, kRightCardX, a.window))
        return;
    *v = a.verdict;
    v->scale = img.width / kClientWidth;
    v->exact = true;
}

}  // namespace

Verdict Judge(const RgbImage &img)
{
    Verdict v = JudgeInItsSpace(img);
    JudgeInPlace(img, &v);
    TellGrey(img, &v);
    return v;
}

}  // namespace zantbug::verdict
