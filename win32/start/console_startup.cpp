// console_startup.cpp - main() for console programs over the layer. A
// console image has no start-up of ours: Windows enters the program at its
// own entry point, mainCRTStartup, which ends the process with ExitProcess.
// So main() only attaches the layer and makes that call; an entry point
// that returns is told what that would mean on Windows.
#include <windows.h>

#include "kernel32/process.h"
#include "start/attach.h"

extern "C" DWORD mainCRTStartup(void);

int main(int argc, char **argv)
{
    w32::AttachProcess(argc, argv);
    w32::k32::EntryReturned(mainCRTStartup());
}
