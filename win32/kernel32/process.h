// process.h - the process as kernel32 sees it on Linux: its module, its
// command line and its start-up show state.
#pragma once

#include <windows.h>

#include <string>

namespace w32::k32 {

// Record argv as the process's command line; called once by main(). Tells
// the trace which module is the executable.
void InitProcess(int argc, char **argv);

// Have ExitProcess call `report` before the process ends; the start-up
// calls ExitProcess with WinMain's result once WinMain has returned. How a
// DLL above kernel32 says something about the program at its end; each is
// registered at start-up, in start/attach.cpp. Up to four; the rest are
// ignored.
void OnProcessExit(void (*report)());

// Something the session asked of the layer could not be done (a screenshot
// not written, say), and has been said: the process then ends with status 1
// where the program asks for 0, so that lost work never passes for success.
void RecordFailure();

// The executable's module handle, what GetModuleHandleA(NULL) returns.
HMODULE ExecutableModule();

// Make a mapped image the executable's module: run-exe calls this with the
// base of the Windows program it loaded. The trace is told too.
void SetExecutableModule(HMODULE base);

// Quote one argument the way a Windows command line expects, so that the
// usual parsing gives it back unchanged; appended to `out`.
void AppendQuotedArgument(const char *arg, std::string *out);

}  // namespace w32::k32
