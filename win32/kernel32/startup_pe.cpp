// startup_pe.cpp - the entry point of ZantBug.exe: what a C runtime's start-up
// would hand to WinMain, without the C runtime.
#include <windows.h>

#include "kernel32/cmdline.h"

// WinMainCRTStartup - the image's entry point. WinMain gets the module handle,
// no previous instance, the command line after the program's name and the show
// state the process was started with (SW_SHOWDEFAULT when the starter gave
// none); its result becomes the exit code.
extern "C" void WinMainCRTStartup(void)
{
    STARTUPINFOA si = {};
    HINSTANCE hInstance;
    LPSTR lpCmdLine;
    int nCmdShow;

    si.cb = sizeof(si);
    GetStartupInfoA(&si);

    hInstance = GetModuleHandleA(NULL);
    lpCmdLine = w32::CommandLineTail(GetCommandLineA());
    nCmdShow = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;

    ExitProcess((UINT)WinMain(hInstance, NULL, lpCmdLine, nCmdShow));
}
