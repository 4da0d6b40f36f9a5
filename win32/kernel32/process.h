// process.h - the process as kernel32 sees it on Linux: its module, its
// command line and its start-up show state.
#pragma once

#include <windows.h>

#include <string>

namespace w32::k32 {

// Record argv as the process's command line; called once by main().
void InitProcess(int argc, char **argv);

// The executable's module handle, what GetModuleHandleA(NULL) returns.
HMODULE ExecutableModule();

// Quote one argument the way a Windows command line expects, so that the
// usual parsing gives it back unchanged; appended to `out`.
void AppendQuotedArgument(const char *arg, std::string *out);

}  // namespace w32::k32
