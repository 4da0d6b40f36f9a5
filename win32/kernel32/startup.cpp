// startup.cpp - main() for programs over the layer: what a C runtime's
// WinMain start-up does on Windows.
//
// W32_GDI_REPORT=1 makes the process say at exit how many GDI objects the
// program left alive (a leak check for tests and for people).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "gdi32/gdi_internal.h"
#include "kernel32/cmdline.h"
#include "kernel32/process.h"

int main(int argc, char **argv)
{
    w32::k32::InitProcess(argc, argv);

    STARTUPINFOA si;
    GetStartupInfoA(&si);
    int nCmdShow = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;

    int result = WinMain(GetModuleHandleA(NULL), NULL, w32::CommandLineTail(GetCommandLineA()), nCmdShow);

    const char *report = std::getenv("W32_GDI_REPORT");
    if (report != nullptr && *report != 0 && *report != '0')
        std::fprintf(stderr, "win32: %zu GDI objects were still alive at exit.\n", w32::gdi::LiveObjectCount());
    return result;
}
