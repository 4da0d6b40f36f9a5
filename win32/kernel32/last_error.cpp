// last_error.cpp - GetLastError and SetLastError: one code per thread, as
// on Windows, where it lives in the thread's own block.
#include "kernel32/last_error.h"

#include "base/out_of_memory.h"
#include "trace/trace.h"

namespace w32::k32 {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

void SetLastErrorCode(DWORD code)
{
    t_lastError = code;
}

DWORD LastErrorCode()
{
    return t_lastError;
}

}  // namespace w32::k32

using namespace w32::k32;

DWORD WINAPI GetLastError(void)
try {
    W32_TRACE(GetLastError);
    return LastErrorCode();
}
W32_OUT_OF_MEMORY(GetLastError, ERROR_NOT_ENOUGH_MEMORY)

void WINAPI SetLastError(DWORD dwErrCode)
try {
    W32_TRACE(SetLastError, dwErrCode);
    SetLastErrorCode(dwErrCode);
}
W32_OUT_OF_MEMORY(SetLastError, )
