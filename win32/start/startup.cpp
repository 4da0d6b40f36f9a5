// startup.cpp - main() for programs over the layer: what a C runtime's
// WinMain start-up does on Windows, the same as the Windows executable's.
#include "kernel32/start_winmain.h"
#include "start/attach.h"

int main(int argc, char **argv)
{
    w32::AttachProcess(argc, argv);
    w32::StartWinMain();
    return 0;  // not reached: ExitProcess ends the process
}
