// tap_fuzz.cpp - fuzz target: what a program prints for zantbug-check
// --api, read by its TAP reader whole and in pieces. The first byte of an
// input sets the size of the pieces (1 to 64 bytes); the rest is the stream.
//
// Besides what the sanitizers catch, every input is held to what the reader
// promises (tools/check/tap.h):
//   - read in pieces, it says exactly what it says read whole;
//   - what it keeps is bounded: the points, and each name, reason, sentence
//     and last line;
//   - the program's text it keeps is UTF-8 with no control character in it;
//   - a stream it finds unbroken has its points numbered 1, 2, 3 ... and,
//     unless it bailed out, as many of them as its plan says.
#include <cstdint>
#include <string>
#include <string_view>

#include "check/tap.h"
#include "fuzz/check.h"

using zantbug::check::TapPoint;
using zantbug::check::TapReader;

namespace {

// Well-formed UTF-8 with no C0 or C1 control and no DEL, within `max`
// characters as Printable counts them (each escape up to 8 bytes), and
// "..." after a cut.
bool Safe(const std::string &s, size_t max)
{
    if (s.size() > 8 * max + 3)
        return false;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || c > 0xF4 || i + n > s.size())
            return false;
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; k++) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += n;
    }
    return true;
}

bool Same(const TapPoint &a, const TapPoint &b)
{
    return a.number == b.number && a.ok == b.ok && a.name == b.name && a.directive == b.directive &&
           a.reason == b.reason && a.sentence == b.sentence;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0] % 64;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    TapReader whole, pieces;
    whole.Feed(text);
    whole.End();
    for (size_t at = 0; at < text.size(); at += piece)
        pieces.Feed(text.substr(at, piece));
    pieces.End();

    CHECK(whole.plan() == pieces.plan() && whole.planReason() == pieces.planReason());
    CHECK(whole.broken() == pieces.broken());
    CHECK(whole.bailedOut() == pieces.bailedOut() && whole.bailReason() == pieces.bailReason());
    CHECK(whole.failures() == pieces.failures() && whole.Complete() == pieces.Complete());
    CHECK(whole.LastLines() == pieces.LastLines());
    CHECK(whole.points().size() == pieces.points().size());
    CHECK(whole.points().size() <= TapReader::kMaxPoints);
    for (size_t i = 0; i < whole.points().size(); i++) {
        const TapPoint &p = whole.points()[i];
        CHECK(Same(p, pieces.points()[i]));
        CHECK(Safe(p.name, TapReader::kMaxName) && Safe(p.reason, TapReader::kMaxName));
        CHECK(Safe(p.sentence, TapReader::kMaxSentence));
        CHECK(p.directive.empty() || p.directive == "SKIP" || p.directive == "TODO");
        if (whole.broken().empty())
            CHECK(p.number == int(i) + 1);
    }
    CHECK(whole.LastLines().size() <= 3);
    for (const std::string &line : whole.LastLines())
        CHECK(Safe(line, TapReader::kMaxLastLine));
    CHECK(Safe(whole.bailReason(), TapReader::kMaxName) && Safe(whole.planReason(), TapReader::kMaxName));
    if (whole.broken().empty() && !whole.bailedOut() && whole.plan() >= 0)
        CHECK(whole.points().size() == size_t(whole.plan()));
    return 0;
}
