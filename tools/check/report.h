// report.h - what zantbug-check says: sentences, one JSON object, a JUnit
// XML report and the difference picture.
#pragma once

#include <string>

#include "check/check.h"

namespace zantbug::check {

// One line per check ("window ok: ...", "first-paint FAULT: ...") and the
// verdict sentence.
std::string Words(const Outcome &o);
std::string Json(const Options &opt, const Outcome &o);
std::string JUnit(const Options &opt, const Outcome &o);
// Three panels at one pixel per window pixel, 8 apart: the client area as
// captured, as a correct platform draws it, and the captured one dimmed with
// every wrong pixel in magenta.
RgbImage DiffPicture(const RgbImage &captured, const Judged &j);

}  // namespace zantbug::check
