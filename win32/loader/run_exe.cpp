// run_exe.cpp - run-exe PROGRAM.exe [ARGS...]: run a 32-bit Windows GUI
// program over the layer, as the Linux start-up runs ZantBug.
//
// The program ends in ExitProcess rather than returning to a main(), so
// what the layer's DLLs say once WinMain has returned (W32_GDI_REPORT's
// count, for one) is said at exit, and not for a program that was refused.
#include <cstdio>

#include "kernel32/process.h"
#include "loader/loader.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run-exe PROGRAM.exe [ARGS...]\n");
        return 2;
    }
    return w32::loader::RunExe(argc - 1, argv + 1, w32::k32::RunWinMainReturnReports);
}
