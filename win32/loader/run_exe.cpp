// run_exe.cpp - run-exe PROGRAM.exe [ARGS...]: run a 32-bit Windows GUI
// program over the layer, as the Linux start-up runs ZantBug.
//
// The program ends in ExitProcess, which says what the layer's DLLs say
// once WinMain has returned (W32_GDI_REPORT's count, for one), as it does
// for the Linux build; a program that was refused never gets there.
#include <cstdio>

#include "loader/loader.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run-exe PROGRAM.exe [ARGS...]\n");
        return 2;
    }
    return w32::loader::RunExe(argc - 1, argv + 1);
}
