// attach.h - what the layer does when a process starts over it, in one
// place: as Windows tells each DLL of a new process (DLL_PROCESS_ATTACH),
// in the order they load.
#pragma once

namespace w32 {

// Record argv as the process's command line (kernel32), and have
// ExitProcess run, in this order, gdi32's report of live objects
// (W32_GDI_REPORT) and the display driver's check of what the session left
// undone. Called once, by main() and by run-exe, before the program runs.
void AttachProcess(int argc, char **argv);

}  // namespace w32
