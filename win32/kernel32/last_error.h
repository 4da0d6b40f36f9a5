// last_error.h - the calling thread's last-error code, which GetLastError
// reads: the layer's functions set it where the documentation says they do.
#pragma once

#include <windows.h>

namespace w32::k32 {

void SetLastErrorCode(DWORD code);
DWORD LastErrorCode();

}  // namespace w32::k32
