// text.h - text that comes from the program under test (its caption, the
// lines it writes) or from the command line, made fit for a sentence on a
// terminal, a JSON string and an XML attribute: cut to a length, and with
// everything that would not print or is not allowed there written as an
// escape.
#pragma once

#include <cstddef>
#include <string>

namespace zantbug::check {

// `raw` as valid UTF-8 with no control characters: a byte that is not part
// of a well-formed UTF-8 sequence is written \xNN, a control character \n,
// \t, \r or \xNN (C1 controls \u{NN}), U+FFFE and U+FFFF \u{FFFE}, and the
// backslash \\, so that an escape cannot be mistaken for the text. Past
// `maxChars` characters the rest is cut, and "..." says so.
std::string Printable(const std::string &raw, size_t maxChars);

// `raw` as valid UTF-8 without the characters XML 1.0 forbids: each byte of
// an ill-formed sequence and each forbidden character becomes U+FFFD. For
// text that is ours or the user's (the command line), which is not cut.
std::string WellFormed(const std::string &raw);

}  // namespace zantbug::check
