// cmdline.h - the part of a command line after the program's name.
//
// Shared by both start-ups (Linux and the Windows executable), so it uses
// nothing of a C runtime.
#pragma once

#include <windows.h>

namespace w32 {

// Skip the program name (quoted or not) and the blanks after it, the way a
// C runtime finds WinMain's lpCmdLine. Never returns NULL for a non-NULL
// line; returns a pointer into `line`.
LPSTR CommandLineTail(LPSTR line);

}  // namespace w32
