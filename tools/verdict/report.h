// report.h - what zantbug-verdict says about a verdict: one sentence per
// card and one for the platform, the same as one JSON object, and a
// picture of the found client area beside the expected one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "verdict/image_file.h"
#include "verdict/verdict.h"

namespace zantbug::verdict {

// "#rrggbb"
std::string ColourHex(uint32_t rgb);
// s as a JSON string, quotes included: '"' and '\\' escaped, control
// characters as \u00XX.
std::string JsonString(const std::string &s);

// "The left card (bitmap 101, reserved byte 0x00) ..." ; empty when no
// cards were found.
std::string CardSentence(const Verdict &v, bool right);
// One card as one JSON object, as --json prints it: {"state": ..., "ink":
// "#rrggbb", "face": ..., "visible": [w, h], "mismatch": n, "first_wrong":
// [u, v] or null, "covered": n}.
std::string CardJson(const CardJudgement &c);
// The platform's verdict in one sentence.
std::string VerdictSentence(const Verdict &v);
// {"verdict": ..., "scale": ..., "origin": [x, y], "offset": [dx, dy], "left": {...},
// "right": {...}, "sentence": ...}, on one line.
std::string VerdictJson(const Verdict &v);

// Three panels at one image pixel per card pixel, 8 pixels apart: the client
// area as found (read at each card pixel's centre), the client area as a
// correct platform draws it, and the found one dimmed with every card pixel
// that differs in magenta (grey where out of view or under another
// window). Empty when nothing was found.
RgbImage DiffPicture(const RgbImage &img, const Verdict &v);

// One pixel of a difference picture: what was found, what a correct
// platform draws there, and how the found one is shown.
struct PanelPixel {
    enum Mark { Same, Differs, Unjudged };
    uint32_t got = 0, want = 0;
    Mark mark = Same;
};
// Three panels of w x h side by side, 8 pixels apart on grey: what was
// found, what is expected, and what was found dimmed, with each pixel that
// differs in magenta and each not judged grey. zantbug-check's difference
// picture is made the same way.
RgbImage ThreePanels(int w, int h, const std::function<PanelPixel(int x, int y)> &at);

}  // namespace zantbug::verdict
