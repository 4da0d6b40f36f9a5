// startup.cpp - main() for programs over the layer: what a C runtime's
// WinMain start-up does on Windows.
#include <windows.h>

#include "kernel32/cmdline.h"
#include "kernel32/process.h"

int main(int argc, char **argv)
{
    w32::k32::InitProcess(argc, argv);

    STARTUPINFOA si;
    GetStartupInfoA(&si);
    int nCmdShow = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;

    int result = WinMain(GetModuleHandleA(NULL), NULL, w32::CommandLineTail(GetCommandLineA()), nCmdShow);

    w32::k32::RunWinMainReturnReports();
    return result;
}
