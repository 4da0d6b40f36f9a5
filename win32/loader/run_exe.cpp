// run_exe.cpp - run-exe [--] PROGRAM.exe [ARGS...]: run a 32-bit Windows
// program, GUI or console, over the layer, as the Linux start-ups run ZantBug
// and ZantBugTest. A console program's standard handles are run-exe's file
// descriptors 0, 1 and 2.
//
// The program ends in ExitProcess, which says what the layer's DLLs say
// once WinMain has returned (W32_GDI_REPORT's count, for one), as it does
// for the Linux build; a program that was refused never gets there.
//
// The options follow GNU getopt_long, as Debian's tools do, and end at the
// program's path: whatever follows it is the program's own command line.
// Exit status: the program's own; 126 an image refused before it runs; 125
// a wrong command line (after env(1) and chroot(8), which keep 126 and 127
// for a command that cannot be run or found, and 125 for their own errors).
#include <getopt.h>

#include <cstdio>
#include <string>

#include "loader/loader.h"

namespace {

constexpr int kUsageStatus = 125;

void PrintHelp()
{
    std::printf(
        "Usage: run-exe [--] PROGRAM.exe [ARGS...]\n"
        "Run a 32-bit Windows program, GUI or console, over ZantBug's Win32 layer, on\n"
        "the X display or headless (W32_DRIVER=headless). ARGS are the program's command\n"
        "line; its standard input, output and error are run-exe's.\n"
        "\n"
        "  -h, --help     print this help and exit\n"
        "  -V, --version  print the version and exit\n"
        "\n"
        "Exit status: the program's own; 126 if PROGRAM.exe is refused before it runs,\n"
        "125 if the command line is wrong. See run-exe(1).\n");
}

// One sentence naming what is wrong, the hint, and the usage status.
int UsageError(const std::string &sentence)
{
    std::fprintf(stderr, "run-exe: %s\nTry 'run-exe --help'.\n", sentence.c_str());
    return kUsageStatus;
}

}  // namespace

int main(int argc, char **argv)
{
    enum { kHelp = 256, kVersion };
    static const option kLong[] = {
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages are ours
    // '+': the options stop at the first operand, the program's path, so
    // that its own arguments are left to it.
    for (;;) {
        int c = getopt_long(argc, argv, "+:hV", kLong, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'h':
        case kHelp:
            PrintHelp();
            return 0;
        case 'V':
        case kVersion:
            std::printf("run-exe %s\n", ZANTBUG_VERSION);
            return 0;
        default:
            // A short option is named by its letter (it may sit inside a
            // cluster such as -xy); a long one is the argument just read.
            if (optopt > 0 && optopt < 256)
                return UsageError(std::string("unknown option '-") + char(optopt) + "'.");
            if (optopt >= 256)
                return UsageError(std::string("the option '") + argv[optind - 1] + "' takes no value.");
            return UsageError(std::string("unknown option '") + argv[optind - 1] + "'.");
        }
    }
    if (optind == argc)
        return UsageError("no PROGRAM.exe was given.");
    return w32::loader::RunExe(argc - optind, argv + optind);
}
