// say.cpp - one sentence on stderr, written in one call so that sentences
// from two processes sharing the terminal do not interleave.
#include "base/say.h"
#include "base/out_of_memory.h"

#include <errno.h>

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace w32 {

namespace {

void SayV(const char *speaker, const char *format, va_list args)
{
    char line[2048];
    int n = std::snprintf(line, sizeof line, "%s: ", speaker);
    int m = std::vsnprintf(line + n, sizeof line - n - 1, format, args);
    size_t len = m < 0 ? size_t(n) : std::min(size_t(n + m), sizeof line - 2);
    line[len++] = '\n';
    std::fflush(stderr);
    (void)!write(2, line, len);
}

}  // namespace

void Say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The name the program was started by, without its folder.
    SayV(program_invocation_short_name, format, args);
    va_end(args);
}

void SayAs(const char *speaker, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    SayV(speaker, format, args);
    va_end(args);
}

void SayOutOfMemory(const char *function)
{
    Say("%s failed: there is not enough memory.", function);
}

}  // namespace w32
