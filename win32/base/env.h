// env.h - the layer's switches in the environment, and outside text made
// safe to show in a message.
#pragma once

#include <cstddef>
#include <string>

namespace w32 {

// A switch such as W32_HEADLESS_TRACE: on when set to anything but the
// empty string or "0".
bool EnvSwitch(const char *name);

// `s` in double quotes, fit for a one-line message: bytes outside printable
// ASCII become \xNN, a quote or backslash gets a backslash, and past
// `limit` bytes the rest is cut and "..." follows the closing quote. Text
// from the environment or a file may hold anything, a terminal's escape
// sequences and megabytes included.
std::string Quoted(const char *s, size_t limit = 64);
std::string Quoted(const std::string &s, size_t limit = 64);

}  // namespace w32
