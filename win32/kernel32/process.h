// process.h - the process as kernel32 sees it on Linux: its module, its
// command line and its start-up show state.
#pragma once

#include <windows.h>

#include <string>

namespace w32::k32 {

// Record argv as the process's command line; called once by main().
void InitProcess(int argc, char **argv);

// Have ExitProcess call `report` before the process ends; the start-up
// calls ExitProcess with WinMain's result once WinMain has returned. How a
// DLL above kernel32 says something about the program at its end. Returns
// true, so a file can register from a static initializer. Up to four; the
// rest are ignored.
bool OnWinMainReturn(void (*report)());

// Call what was registered, in the order it was; called by ExitProcess.
void RunWinMainReturnReports();

// The executable's module handle, what GetModuleHandleA(NULL) returns.
HMODULE ExecutableModule();

// Make a mapped image the executable's module: run-exe calls this with the
// base of the Windows program it loaded.
void SetExecutableModule(HMODULE base);

// Quote one argument the way a Windows command line expects, so that the
// usual parsing gives it back unchanged; appended to `out`.
void AppendQuotedArgument(const char *arg, std::string *out);

}  // namespace w32::k32
