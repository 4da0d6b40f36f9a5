// process.h - the process as kernel32 keeps it on Linux: its command line,
// the executable's module, what ExitProcess runs at the end, and the one way
// the layer ends the process.
#pragma once

#include <windows.h>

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

// The one way the layer ends the process.
//   Ending::ProgramDone - what ExitProcess does once the program is done:
//     the exit reports run (memory running out in one is a failure), then a
//     recorded failure turns status 0 into 1.
//   Ending::LayerGivesUp - the layer cannot go on (no display, a session
//     the program does not end): the program has not finished, so no report
//     runs, and the status is the one given.
// Either way stdio is flushed and the process ends through std::exit, so
// the C++ runtime's exit handlers run. The one other end is the X driver's
// on a lost connection, from inside Xlib's I/O-error handler: _exit(1),
// since nothing that may speak to X can run any more.
enum class Ending { ProgramDone, LayerGivesUp };
[[noreturn]] void EndProcess(int status, Ending how);

// The program's entry point returned `code` rather than call ExitProcess.
// On Windows the entry's return goes to ExitThread: it ends the thread, and
// the process only once no other thread is left (a loader's worker, one the
// program started), with the status of the last to end. Here the program
// has the process to itself, so it ends with `code` as ExitProcess would
// end it, having said in one sentence that Windows may not.
[[noreturn]] void EntryReturned(UINT code);

// Something the session asked of the layer could not be done (a screenshot
// not written, say), and has been said: the process then ends with status 1
// where the program asks for 0, so that lost work never passes for success.
void RecordFailure();

// The executable's module handle, what GetModuleHandleA(NULL) returns.
HMODULE ExecutableModule();

// Make a mapped image the executable's module: run-exe calls this with the
// base of the Windows program it loaded. The trace is told too.
void SetExecutableModule(HMODULE base);

}  // namespace w32::k32
