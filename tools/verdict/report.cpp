// report.cpp - sentences, JSON and the difference picture.
#include "verdict/report.h"

#include <cmath>
#include <cstdio>

#include "card/card_picture.h"

namespace zantbug::verdict {
namespace {

// Colours a reader can name; others by their hex value.
std::string ColourName(uint32_t rgb)
{
    struct Named {
        uint32_t value;
        const char *name;
    };
    // The table is searched in order and the first entry close enough wins, so the window's own
    // two colours are tried before the plain ones.
    static const Named names[] = {{kInkColour, "green"}, {kFaceColour, "red"},   {0x000000, "black"},
                                  {0xFFFFFF, "white"}, {0x0000FF, "blue"},  {0xFFFF00, "yellow"},
                                  {0xFF00FF, "magenta"}, {0x00FFFF, "cyan"}};
    for (const Named &n : names) {
        // The distance d is the largest difference in any one channel. For 0xF0E6FF against the
        // white entry the channels differ by 15, 25 and 0, so d is 25, within the limit of 40, and
        // the result is "white (#f0e6ff)".
        int d = 0;
        for (int shift : {16, 8, 0})
            d = std::max(d, std::abs(int(rgb >> shift & 0xFF) - int(n.value >> shift & 0xFF)));
        if (d <= 40)
            return std::string(n.name) + " (" + ColourHex(rgb) + ")";
    }
    return ColourHex(rgb);
}

// "1 pixel to the right and 2 pixels up"; offsets in window pixels.
std::string Offset(double dx, double dy)
{
    auto pixels = [](double d) {
        // A whole distance is printed without decimals, anything else with one: 1.0 gives "1
        // pixel", while 2.5 rounds to 3, which is not equal to it, and gives "2.5 pixels". The
        // sign is dropped here; the direction words below carry it.
        long n = std::lround(std::abs(d));
        return n == std::abs(d) ? std::to_string(n) + (n == 1 ? " pixel" : " pixels")
                                : [&] {
                                      char s[32];
                                      std::snprintf(s, sizeof s, "%.1f pixels", std::abs(d));
                                      return std::string(s);
                                  }();
    };
    // An axis with no offset adds nothing, so two zeros give an empty string; SentenceOfCards
    // calls this only when at least one of them is not zero. Positive dy means down, as rows count
    // from the top.
    std::string across = dx == 0 ? "" : pixels(dx) + (dx > 0 ? " to the right" : " to the left");
    std::string down = dy == 0 ? "" : pixels(dy) + (dy > 0 ? " down" : " up");
    return across + (!across.empty() && !down.empty() ? " and " : "") + down;
}

const CardJudgement &Card(const Verdict &v, bool right) { return right ? v.right : v.left; }

bool Cut(const CardJudgement &c) { return c.visibleWidth < kCardWidth || c.visibleHeight < kCardHeight; }

}  // namespace

std::string ColourHex(uint32_t rgb)
{
    // Exactly '#', six digits and the terminator; the mask below keeps a value with bits above the
    // colour from needing more.
    char s[8];
    std::snprintf(s, sizeof s, "#%06x", unsigned(rgb & 0xFFFFFF));
    return s;
}

std::string JsonString(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        // Bytes of 0x80 and above are copied unchanged, which keeps UTF-8 sequences whole. The
        // casts to uint8_t matter where char is signed: without them such bytes would be negative
        // and be taken for control characters.
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (uint8_t(c) < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", unsigned(uint8_t(c)));
            out += e;
        } else
            out += c;
    }
    return out + "\"";
}

std::string CardJson(const CardJudgement &c)
{
    // "first" stays null unless a wrong pixel was recorded, a negative firstWrongX meaning none.
    // snprintf cuts text that does not fit, which would lose the closing brace, so s must grow
    // with the format.
    char s[280], first[32] = "null";
    if (c.firstWrongX >= 0)
        std::snprintf(first, sizeof first, "[%d, %d]", c.firstWrongX, c.firstWrongY);
    // The state name goes in without passing through JsonString, so StateName must not return text
    // that needs escaping.
    std::snprintf(s, sizeof s,
                  "{\"state\": \"%s\", \"ink\": \"%s\", \"face\": \"%s\", \"visible\": [%d, %d], "
                  "\"mismatch\": %d, \"first_wrong\": %s, \"covered\": %d}",
                  StateName(c.state), ColourHex(c.ink).c_str(), ColourHex(c.face).c_str(), c.visibleWidth, c.visibleHeight,
                  c.mismatch, first, c.covered);
    return s;
}

std::string CardSentence(const Verdict &v, bool right)
{
    // A NotFound verdict with a scale still gets its sentences, as the cards were located and only
    // the judgement is open.
    if (v.outcome == Outcome::NotFound && v.scale == 0)
        return "";
    const CardJudgement &c = Card(v, right);
    std::string who = right ? "The right card (bitmap 102, reserved byte 0xFF of its white entry)"
                            : "The left card (bitmap 101, reserved byte 0x00)";
    std::string what;
    // Each case sets the middle of the sentence, to which the end of the function adds who and
    // cut. Hidden returns a whole sentence of its own, since there are no judged pixels to
    // qualify.
    switch (c.state) {
    case CardState::Monochrome:
        what = "is drawn as a monochrome bitmap is drawn into this window: green ink on a red face";
        break;
    case CardState::Colour:
        what = "was loaded as a colour bitmap: it is drawn in its own colours, black ink on a white face, "
               "not in the window's green and red";
        break;
    case CardState::Swapped:
        what = "has ink and face exchanged: red ink on a green face";
        break;
    case CardState::Missing:
        what = "is missing: where it belongs there is only the window colour " + ColourHex(c.face);
        break;
    case CardState::Other:
        // Equal ink and face mean the card's place holds one main colour, so it makes no sense to
        // speak of ink on a face.
        if (c.ink == c.face)
            what = "is not drawn as the card: its place is filled with " + ColourName(c.ink) + ", " +
                   std::to_string(c.mismatch) + " pixels of it in other colours";
        else
            what = "is drawn unlike any expected rendering: ink " + ColourName(c.ink) + " on a face of " +
                   ColourName(c.face) + ", with " + std::to_string(c.mismatch) + " of its " +
                   std::to_string(c.visibleWidth * c.visibleHeight) + " pixels not matching the card" +
                   (c.firstWrongX >= 0 ? ", the first at (" + std::to_string(c.firstWrongX) + ", " +
                                             std::to_string(c.firstWrongY) + ") from its top-left"
                                       : "");
        break;
    case CardState::Hidden:
        if (c.covered > 0)
            return who + " is covered by another window.";
        return who + " is outside the visible part of the window.";
    }
    std::string cut;
    // Cover is tested before the cut at the window's edge because its text already gives the
    // visible size, so a card that is both gets one remark. With 71 x 96 in view and 816 pixels
    // covered, 6816 - 816 = 6000 are reported as judged.
    if (c.covered > 0)
        cut = " (partly covered by another window: judged on the " +
              std::to_string(c.visibleWidth * c.visibleHeight - c.covered) + " of its " + std::to_string(c.visibleWidth) +
              " x " + std::to_string(c.visibleHeight) + " pixels in view that are not under it)";
    else if (Cut(c))
        cut = " (judged on the " + std::to_string(c.visibleWidth) + " x " + std::to_string(c.visibleHeight) +
              " pixels of its 71 x 96 that are in view)";
    return who + " " + what + cut + ".";
}

namespace {

// "the right card is", "both cards are": those another window partly
// covers; empty for none.
std::string CoveredCards(const Verdict &v)
{
    bool l = v.left.covered > 0, r = v.right.covered > 0;
    return l && r ? "both cards are" : l ? "the left card is" : r ? "the right card is" : "";
}

// Declared ahead because VerdictSentence calls it before its definition. The unnamed namespace
// reopened further down is the same one within this file, so both name one function.
std::string SentenceOfCards(const Verdict &v);

}  // namespace

std::string VerdictSentence(const Verdict &v)
{
    std::string s = SentenceOfCards(v), covered = CoveredCards(v);
    // The sentence stands as it is when nothing is covered or when it already speaks of the
    // covering window. The tests on its end guard the pop_back below, which must remove a full
    // stop and nothing else.
    if (covered.empty() || v.tooCovered || s.empty() || s.back() != '.')
        return s;
    // Two monochrome cards without a Pass are held back by the cover, so this text replaces
    // whatever SentenceOfCards chose for NotFound.
    if (v.outcome == Outcome::NotFound && v.left.state == CardState::Monochrome &&
        v.right.state == CardState::Monochrome)
        return "Both cards are drawn alike as monochrome bitmaps where they are in view, but " + covered +
               " partly covered by another window, and what lies under it cannot be told: move that window away "
               "and take the screenshot again.";
    if (v.outcome != Outcome::Fault)
        return s;
    // The full stop makes way for a further clause: "... alike." becomes "... alike; the left card
    // is partly covered ...".
    s.pop_back();
    return s + "; " + covered + " partly covered by another window, and what it covers is not judged.";
}

namespace {

std::string SentenceOfCards(const Verdict &v)
{
    // The order of the tests is the logic here: whatever prevents a comparison is answered first,
    // then the outcome, and only a Fault reaches the sentences below the switch, from the most
    // specific to the most general.
    if (v.scale == 0)
        return "No ZantBug window was found: the image shows no pair of six-of-clubs cards 100 pixels apart.";
    const CardJudgement &l = v.left, &r = v.right;
    // Only both cards missing counts as nothing found; a single missing card goes on to the later
    // tests.
    if (l.state == CardState::Missing && r.state == CardState::Missing)
        return "No ZantBug cards were found: where they belong there is only the window colour.";
    // Doubling the covered count avoids a rounded half: of 6816 pixels, 3409 covered is too many
    // and 3408 is not. The right card is named without a test of its own, so tooCovered must mean
    // that one of the two is over half; if both are, the left is named.
    if (v.tooCovered)
        return std::string("Another window covers more than half of ") +
               (l.covered * 2 > l.visibleWidth * l.visibleHeight ? "the left" : "the right") +
               " card in view, too much to tell how it is drawn: move that window away and take the screenshot again.";
    if (l.state == CardState::Hidden || r.state == CardState::Hidden)
        return "Only one card is in view, so the two cannot be compared: show the whole ZantBug window.";
    // This must come before the switch, whose sentences make claims about colour that grey levels
    // cannot support.
    if (v.colourless)
        return "Both cards are drawn alike, but the image holds grey levels only, so which colours they are drawn "
               "in cannot be told: save the screenshot in colour.";
    switch (v.outcome) {
    case Outcome::Pass:
        return "Both cards are drawn alike as monochrome bitmaps, so this platform ignores the reserved byte of "
               "the colour table, as it should: correct.";
    case Outcome::NotFound:
        // Scaling is blamed only below 0.95; an unsure image at that scale or above gets the JPEG
        // advice that follows.
        if (v.pixelsUnsure && v.scale < 0.95)
            return "The cards are alike in their colours, but the image is scaled down, and some of their pixels "
                   "cannot be told from what the scaling makes of them: take the screenshot at 100% or more.";
        if (v.pixelsUnsure)
            return "The cards are alike in their colours, but the JPEG file is compressed too coarsely for its "
                   "colour space, and some of their pixels cannot be told from what compression makes of them: "
                   "save the screenshot as PNG, or as JPEG of quality 80 or more.";
        return "No ZantBug window was found.";
    case Outcome::Fault:
        break;
    }
    // Position is reported ahead of the card states, so a displaced right card gets this sentence
    // even if its colours are wrong too.
    if (v.offsetX != 0 || v.offsetY != 0)
        return "Platform fault: the right card is drawn " + Offset(v.offsetX, v.offsetY) +
               " of where it belongs, 100 pixels right of the left card with their tops aligned (or the left "
               "card as far the other way), so this platform does not draw the two bitmaps alike.";
    // With equal offsets and both cards monochrome, what is left to report is a difference of
    // colour. Ink is compared first, and the face is named only when the inks agree.
    if (l.state == r.state && l.state == CardState::Monochrome) {
        bool inkDiffers = l.ink != r.ink;
        return std::string("Platform fault: the right card's ") + (inkDiffers ? "ink" : "face") + " is " +
               ColourHex(inkDiffers ? r.ink : r.face) + " where the left card's is " + ColourHex(inkDiffers ? l.ink : l.face) +
               ", so this platform does not draw the two bitmaps alike.";
    }
    // Only this direction points to the reserved byte; a colour left card beside a monochrome
    // right one falls through to the general sentence for the left card.
    if (l.state == CardState::Monochrome && r.state == CardState::Colour)
        return "Platform fault: the right card, whose white colour-table entry has reserved byte 0xFF, was loaded "
               "as a colour bitmap while the left one was loaded as monochrome, so this platform lets that "
               "reserved byte decide.";
    if (l.state == r.state && l.state == CardState::Colour)
        return "Platform fault: both cards were loaded as colour bitmaps, so this platform never draws a "
               "black-and-white bitmap in the window's text and background colours.";
    // Two cards in state Other are kept out, as each may be wrong in its own way; they reach the
    // last sentence, which names the cards separately.
    if (l.state == r.state && l.state != CardState::Other)
        return std::string("Platform fault: both cards are ") + StateName(l.state) +
               ", not drawn as monochrome bitmaps in green on red.";
    if (l.state == CardState::Monochrome)
        return std::string("Platform fault: the right card is ") + StateName(r.state) +
               " while the left one is drawn correctly, so this platform does not load the two bitmaps alike.";
    if (r.state == CardState::Monochrome)
        return std::string("Platform fault: the left card is ") + StateName(l.state) +
               " while the right one is drawn correctly, so this platform does not load the two bitmaps alike.";
    return std::string("Platform fault: the left card is ") + StateName(l.state) + " and the right card " +
           StateName(r.state) + ", where both should be monochrome, green on red.";
}

}  // namespace

std::string VerdictJson(const Verdict &v)
{
    const char *verdict = v.outcome == Outcome::Pass ? "pass" : v.outcome == Outcome::Fault ? "fault" : "not-found";
    std::string out = std::string("{\"verdict\": \"") + verdict + "\", ";
    // The keys stay in place with null values, so a reader finds the same set whether or not a
    // window was found.
    if (v.scale == 0) {
        out += "\"scale\": null, \"origin\": null, \"offset\": null, \"left\": null, \"right\": null, ";
    } else {
        char s[96];
        // Origin and offset are rounded to whole pixels here, while the sentence keeps a decimal:
        // an offset of 0.4 is 0 in the JSON but "0.4 pixels" in words. lround returns long, hence
        // %ld.
        std::snprintf(s, sizeof s, "\"scale\": %.2f, \"origin\": [%ld, %ld], \"offset\": [%ld, %ld], ", v.scale,
                      std::lround(v.originX), std::lround(v.originY), std::lround(v.offsetX), std::lround(v.offsetY));
        out += s;
        out += "\"left\": " + CardJson(v.left) + ", \"right\": " + CardJson(v.right) + ", ";
    }
    return out + "\"sentence\": " + JsonString(VerdictSentence(v)) + "}";
}

RgbImage ThreePanels(int w, int h, const std::function<PanelPixel(int x, int y)> &at)
{
    constexpr int gap = 8;
    // For w = 200 the picture is 616 wide, with panels starting at 0, 208 and 416.
    RgbImage out(3 * w + 2 * gap, h);
    // Grey goes everywhere first; the loop below writes only inside the panels, so the gaps keep
    // it.
    for (size_t i = 0; i < out.rgb.size(); i++)
        out.rgb[i] = 0x80;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            PanelPixel p = at(x, y);
            // Dimming divides each channel by four in one shift, and the mask clears the bits that
            // slide in from the channel above: 0xFF8040 becomes 0x3FE010 and then 0x3F2010.
            uint32_t shown = p.mark == PanelPixel::Differs    ? 0xFF00FF
                             : p.mark == PanelPixel::Unjudged ? 0x808080
                                                              : (p.got >> 2) & 0x3F3F3F;
            out.SetPixel(x, y, p.got);
            out.SetPixel(w + gap + x, y, p.want);
            out.SetPixel(2 * (w + gap) + x, y, shown);
        }
    return out;
}

RgbImage DiffPicture(const RgbImage &img, const Verdict &v)
{
    if (v.scale == 0)
        return RgbImage();
    return ThreePanels(kClientWidth, kClientHeight, [&](int x, int y) {
        PanelPixel p;
        p.want = ExpectedClientColour(x, y);
        // cu is the column within whichever card x could belong to. With the right card at 100, x
        // = 130 gives 30, on the card, while x = 80 stays 80, past the left card's 71 columns and
        // so in the gap.
        int cu = x >= kRightCardX ? x - kRightCardX : x;
        bool onCard = cu < kCardWidth && y < kCardHeight;
        // Adding 0.5 reads the centre of the client pixel: with origin 10 and scale 1.5, x = 3
        // lands at 15.25, image column 15. floor sends a position just left of the image to -1,
        // where a cast would give 0 and count it as in view.
        double px = std::floor(v.originX + (x + 0.5) * v.scale), py = std::floor(v.originY + (y + 0.5) * v.scale);
        bool inView = px >= 0 && py >= 0 && px < img.width && py < img.height;
        p.got = inView ? img.Pixel(int(px), int(py)) : 0x808080;
        if (!inView || v.cover.At(x, y)) {
            p.mark = PanelPixel::Unjudged;
        } else if (onCard) {
            // A card pixel differs when it is far from the colour a correct
            // platform gives it; outside the cards nothing is marked.
            int d = 0;
            for (int shift : {16, 8, 0})
                d = std::max(d, std::abs(int(p.got >> shift & 0xFF) - int(p.want >> shift & 0xFF)));
            // The mark comes from this one sampled pixel, not from the card's mismatch count, so
            // the two need not agree. Found 0x40B010 where 0x00FF00 is wanted differs by 64, 79
            // and 16, so d is 79 and the pixel passes.
            p.mark = d > 96 ? PanelPixel::Differs : PanelPixel::Same;
        }
        return p;
    });
}

}  // namespace zantbug::verdict
