// env.cpp - switches from the environment, and quoting for messages.
#include "base/env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace w32 {

// Looks a switch up afresh on each call, and turns text byte by byte into printable ASCII, the
// C-string overload of Quoted passing its work to the std::string one.
bool EnvSwitch(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

std::string Quoted(const std::string &s, size_t limit)
{
    std::string out = "\"";
    // The limit counts input bytes, not output: one byte can become four characters, as 0x0A
    // becomes \x0A.
    size_t n = s.size() < limit ? s.size() : limit;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c > 0x7E) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    out += '"';
    if (n < s.size())
        out += "...";
    return out;
}

std::string Quoted(const char *s, size_t limit)
{
    return Quoted(std::string(s ? s : ""), limit);
}

}  // namespace w32
