// startup_pe.cpp - the entry point of ZantBug.exe: what a C runtime's start-up
// would hand to WinMain, without the C runtime.
#include "kernel32/start_winmain.h"

// WinMainCRTStartup - the image's entry point.
extern "C" void WinMainCRTStartup(void)
{
    w32::StartWinMain();
}
