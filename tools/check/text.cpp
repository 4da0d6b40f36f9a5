// text.cpp - UTF-8 read byte by byte, escapes and cuts.
#include "check/text.h"

#include <cstdint>
#include <cstdio>

namespace zantbug::check {
namespace {

// The code point of the well-formed UTF-8 sequence at `s[at]` and its
// length in `len`; -1 (len 1) for a byte that starts none. Overlong forms
// and surrogates are ill-formed, as RFC 3629 says.
long Decode(const std::string &s, size_t at, size_t *len)
{
    auto byte = [&](size_t i) { return i < s.size() ? uint8_t(s[i]) : 0; };
    uint8_t b = byte(at);
    *len = 1;
    if (b < 0x80)
        return b;
    size_t n = b > 0xF4 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0)
        return -1;
    long cp = b & (0xFF >> (n + 1));
    for (size_t i = 1; i < n; i++) {
        uint8_t c = byte(at + i);
        if ((c & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (c & 0x3F);
    }
    static const long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    *len = n;
    return cp;
}

// The escape for a code point that must not appear as it is, or "".
std::string Escape(long cp)
{
    char e[16];
    switch (cp) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: break;
    }
    if (cp < 0x20 || cp == 0x7F)
        std::snprintf(e, sizeof e, "\\x%02X", unsigned(cp));
    else if ((cp >= 0x80 && cp < 0xA0) || cp == 0xFFFE || cp == 0xFFFF)
        std::snprintf(e, sizeof e, "\\u{%lX}", cp);
    else
        return "";
    return e;
}

}  // namespace

std::string Printable(const std::string &raw, size_t maxChars)
{
    std::string out;
    size_t chars = 0, at = 0;
    for (; at < raw.size() && chars < maxChars; chars++) {
        size_t len;
        long cp = Decode(raw, at, &len);
        std::string escape;
        if (cp < 0) {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02X", unsigned(uint8_t(raw[at])));
            escape = e;
        } else {
            escape = Escape(cp);
        }
        out += escape.empty() ? raw.substr(at, len) : escape;
        at += len;
    }
    if (at < raw.size())
        out += "...";
    return out;
}

std::string WellFormed(const std::string &raw)
{
    std::string out;
    for (size_t at = 0; at < raw.size();) {
        size_t len;
        long cp = Decode(raw, at, &len);
        bool allowed = cp >= 0x20 ? cp != 0xFFFE && cp != 0xFFFF : cp == '\t' || cp == '\n' || cp == '\r';
        out += allowed ? raw.substr(at, len) : "\xEF\xBF\xBD";
        at += len;
    }
    return out;
}

}  // namespace zantbug::check
