// start_winmain.h - what both start-ups do around WinMain, the Linux one
// (startup.cpp) and the Windows executable's (startup_pe.cpp), so that a
// program makes the same calls in the same order in both builds.
//
// Built into the Windows executable too, so it uses nothing of a C runtime.
#pragma once

#include <windows.h>

#include "kernel32/cmdline.h"

namespace w32 {

// StartWinMain - WinMain gets the module handle, no previous instance, the
// command line after the program's name and the show state the process was
// started with (SW_SHOWDEFAULT when the starter gave none); its result
// becomes the exit code, through ExitProcess. The calls are the program's
// own: GetStartupInfoA, GetModuleHandleA(NULL), GetCommandLineA, WinMain,
// ExitProcess, in that order.
inline void StartWinMain()
{
    STARTUPINFOA si = {};
    HINSTANCE hInstance;
    LPSTR lpCmdLine;
    int nCmdShow;

    si.cb = sizeof(si);
    GetStartupInfoA(&si);

    hInstance = GetModuleHandleA(NULL);
    lpCmdLine = CommandLineTail(GetCommandLineA());
    nCmdShow = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;

    ExitProcess((UINT)WinMain(hInstance, NULL, lpCmdLine, nCmdShow));
}

}  // namespace w32
