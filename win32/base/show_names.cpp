// show_names.cpp - the SW_ names, from windows.h's own macros.
#include "base/show_names.h"

#include <windows.h>

#include <strings.h>

namespace w32 {
namespace {

struct ShowName {
    int value;
    const char *name;
};
#define W32_SW(name) {SW_##name, #name}
// Where two names share a value, the first is the one printed.
const ShowName kShowNames[] = {
    W32_SW(HIDE),          W32_SW(SHOWNORMAL),     W32_SW(NORMAL),   W32_SW(SHOWMINIMIZED),
    W32_SW(SHOWMAXIMIZED), W32_SW(MAXIMIZE),       W32_SW(SHOWNOACTIVATE), W32_SW(SHOW),
    W32_SW(MINIMIZE),      W32_SW(SHOWMINNOACTIVE), W32_SW(SHOWNA),  W32_SW(RESTORE),
    W32_SW(SHOWDEFAULT),   W32_SW(FORCEMINIMIZE),
};
#undef W32_SW

}  // namespace

const char *ShowStateName(int state)
{
    for (const ShowName &s : kShowNames)
        if (s.value == state)
            return s.name;
    return nullptr;
}

int ShowStateOfName(const char *name)
{
    for (const ShowName &s : kShowNames)
        if (strcasecmp(name, s.name) == 0)
            return s.value;
    return -1;
}

}  // namespace w32
