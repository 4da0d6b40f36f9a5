// cmdline_fuzz.cpp - fuzz target: the command line, from the process's argv
// to WinMain's lpCmdLine.
//
// An input is read twice:
//   - up to its first NUL, as a Windows command line: the tail is a pointer
//     into it, after the program name and the blanks that follow it;
//   - split at NULs, as a Linux argv: the start-up writes it as a command
//     line (GetCommandLineA) and takes the tail off it. Parsed with the C
//     runtime's documented rules, that tail must give back argv[1] onwards,
//     unchanged, whatever the program's name is.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "kernel32/cmdline.h"
#include "kernel32/process.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The arguments of a command line that holds no program name, split as the
// Microsoft C runtime splits them: blanks separate, quotes group, 2n
// backslashes and a quote give n backslashes and a quote that groups, 2n+1
// give n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitArguments(const char *p)
{
    std::vector<std::string> args;
    for (;;) {
        while (Blank(*p))
            p++;
        if (*p == 0)
            return args;
        std::string arg;
        bool quoted = false;
        while (*p != 0 && (quoted || !Blank(*p))) {
            size_t backslashes = 0;
            while (*p == '\\') {
                backslashes++;
                p++;
            }
            if (*p == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    arg.push_back('"');
                else
                    quoted = !quoted;
                p++;
            } else {
                arg.append(backslashes, '\\');
                if (*p != 0 && (quoted || !Blank(*p)))
                    arg.push_back(*p++);
            }
        }
        args.push_back(arg);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line(reinterpret_cast<const char *>(data), size);
    line.resize(std::strlen(line.c_str()));
    LPSTR tail = w32::CommandLineTail(line.data());
    CHECK(tail >= line.data() && tail <= line.data() + line.size());
    CHECK(!Blank(*tail));
    CHECK(*tail == 0 || tail == line.data() || line[0] == '"' || Blank(tail[-1]));

    std::vector<std::string> argv;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++)
        if (i == size || data[i] == 0) {
            argv.emplace_back(reinterpret_cast<const char *>(data) + start, i - start);
            start = i + 1;
        }
    std::vector<char *> ptrs;
    for (std::string &a : argv)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    w32::k32::InitProcess(int(argv.size()), ptrs.data());
    LPSTR full = GetCommandLineA();
    std::vector<std::string> got = SplitArguments(w32::CommandLineTail(full));
    std::vector<std::string> want(argv.begin() + 1, argv.end());
    CHECK(got == want);
    return 0;
}
