// cmdline.cpp - the part of a command line after the program's name.
//
// Built into both start-ups, the Windows one without a C runtime, so it is
// plain pointer walking.
#include "kernel32/cmdline.h"

namespace w32 {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

// A quoted name runs to the closing quote, or to the end if there is none;
// an unquoted one to the first blank. What follows the closing quote starts
// the tail even without a blank, as the system splits off the name.
LPSTR CommandLineTail(LPSTR line)
{
    LPSTR p = line;

    if (p == NULL)
        return p;
    if (*p == '"') {
        p++;
        while (*p != '\0' && *p != '"')
            p++;
        if (*p == '"')
            p++;
    } else {
        while (*p != '\0' && !IsBlank(*p))
            p++;
    }
    while (IsBlank(*p))
        p++;
    return p;
}

}  // namespace w32
