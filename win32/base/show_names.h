// show_names.h - the names of the SW_ show states, as W32_SHOW reads them
// and the trace prints them: kernel32 and the trace both read them here.
#pragma once

namespace w32 {

// The name of show state `state` without its SW_ prefix ("SHOWNORMAL"), the
// first of the names for it; nullptr for a number that names none.
const char *ShowStateName(int state);

// The show state a name without SW_ prefix stands for, compared without
// regard to case ("showminimized"); -1 for a name of none.
int ShowStateOfName(const char *name);

}  // namespace w32
