// process.cpp - GetModuleHandleA, GetCommandLineA, GetStartupInfoA and
// ExitProcess over a Linux process.
//
// The launcher's show state, which Windows passes in STARTUPINFO, comes
// from the environment variable W32_SHOW: an SW_ name (SW_SHOWMINIMIZED,
// with or without the SW_ prefix, any case) or its number.
#include "kernel32/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/env.h"
#include "base/out_of_memory.h"
#include "base/say.h"
#include "base/show_names.h"
#include "kernel32/kernel32_state.h"
#include "trace/trace.h"

namespace w32::k32 {

Kernel32State g_kernel32;

namespace {


// Call what OnProcessExit registered, in the order it was; called by
// ExitProcess.
void RunExitReports()
{
    for (int i = 0; i < g_kernel32.exitReportCount; i++)
        g_kernel32.exitReports[i]();
}

// The status the process ends with when the program asks for `status`.
int ExitStatus(int status)
{
    return status == 0 && g_kernel32.failed ? 1 : status;
}

// The show state W32_SHOW asks for, or -1 for none. Read once; an invalid
// value is reported once and ignored.
int LauncherShowState()
{
    int &state = g_kernel32.launcherShow;
    if (state != -2)
        return state;
    state = -1;
    const char *v = std::getenv("W32_SHOW");
    if (v == nullptr || *v == 0)
        return state;
    const char *name = strncasecmp(v, "SW_", 3) == 0 ? v + 3 : v;
    state = ShowStateOfName(name);
    if (state == -1 && *v >= '0' && *v <= '9') {
        char *end;
        long n = std::strtol(v, &end, 10);
        if (*end == 0 && n >= 0 && n <= SW_FORCEMINIMIZE)
            state = int(n);
    }
    if (state == -1)
        Say("W32_SHOW=%s is not a show state (SW_ name or 0 to 11), so it is ignored.", w32::Quoted(v).c_str());
    // SW_SHOWDEFAULT in STARTUPINFO means nothing was asked for.
    if (state == SW_SHOWDEFAULT)
        state = -1;
    return state;
}

}  // namespace

// Quote one argument the way a Windows command line expects, so that the
// usual parsing gives it back unchanged; appended to `out`.
static void AppendQuotedArgument(const char *arg, std::string *out)
{
    if (*arg != 0 && std::strpbrk(arg, " \t\"") == nullptr) {
        out->append(arg);
        return;
    }
    // Backslashes are literal except before a quote, where they double.
    out->push_back('"');
    size_t backslashes = 0;
    for (const char *p = arg; *p; p++) {
        if (*p == '\\') {
            backslashes++;
            continue;
        }
        if (*p == '"')
            out->append(backslashes * 2 + 1, '\\');
        else
            out->append(backslashes, '\\');
        backslashes = 0;
        out->push_back(*p);
    }
    out->append(backslashes * 2, '\\');
    out->push_back('"');
}

namespace {

// The program name is no argument: a C runtime reads it up to the first
// blank, or from a quote to the next quote, with no escapes. So a name with
// blanks goes in quotes as it is, and a quote inside it, which no Windows
// file name holds, is left out: what follows the name stays the arguments.
void AppendProgramName(const char *name, std::string *out)
{
    if (*name != 0 && *name != '"' && std::strpbrk(name, " \t") == nullptr) {
        out->append(name);
        return;
    }
    out->push_back('"');
    for (const char *p = name; *p; p++)
        if (*p != '"')
            out->push_back(*p);
    out->push_back('"');
}

}  // namespace

void InitProcess(int argc, char **argv)
{
    g_kernel32.commandLine.clear();
    for (int i = 0; i < argc; i++) {
        if (i > 0)
            g_kernel32.commandLine.push_back(' ');
        if (i == 0)
            AppendProgramName(argv[0], &g_kernel32.commandLine);
        else
            AppendQuotedArgument(argv[i], &g_kernel32.commandLine);
    }
    const char *base = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    g_kernel32.programName = argc > 0 ? (base ? base + 1 : argv[0]) : "";
    trace::SetExecutableModule(g_kernel32.exeModule);
}

void OnProcessExit(void (*report)())
{
    if (g_kernel32.exitReportCount < int(sizeof g_kernel32.exitReports / sizeof g_kernel32.exitReports[0]))
        g_kernel32.exitReports[g_kernel32.exitReportCount++] = report;
}

void EndProcess(int status, Ending how)
{
    if (how == Ending::ProgramDone) {
        try {
            RunExitReports();
        } catch (const std::bad_alloc &) {
            SayOutOfMemory("ExitProcess");
            g_kernel32.failed = true;
        }
        status = ExitStatus(status);
    }
    std::fflush(nullptr);
    std::exit(status);
}

void EntryReturned(UINT code)
{
    Say("the program returned %u from its entry point instead of calling ExitProcess; on Windows that ends "
        "only its thread, and the process only when no other thread is left.",
        code);
    EndProcess(int(code), Ending::ProgramDone);
}

void RecordFailure()
{
    g_kernel32.failed = true;
}

HMODULE ExecutableModule()
{
    return g_kernel32.exeModule;
}

void SetExecutableModule(HMODULE base)
{
    g_kernel32.exeModule = base;
    trace::SetExecutableModule(base);
}

}  // namespace w32::k32

using namespace w32::k32;
namespace trace = w32::trace;

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
try {
    W32_TRACE(GetModuleHandleA, lpModuleName);
    if (lpModuleName == nullptr)
        return ExecutableModule();
    // The executable also answers to its own name, with or without ".exe".
    size_t n = g_kernel32.programName.size();
    if (n > 0 && strncasecmp(lpModuleName, g_kernel32.programName.c_str(), n) == 0 &&
        (lpModuleName[n] == 0 || strcasecmp(lpModuleName + n, ".exe") == 0))
        return ExecutableModule();
    return nullptr;
}
W32_OUT_OF_MEMORY(GetModuleHandleA, nullptr)

LPSTR WINAPI GetCommandLineA(void)
try {
    W32_TRACE(GetCommandLineA);
    return g_kernel32.commandLine.data();
}
W32_OUT_OF_MEMORY(GetCommandLineA, nullptr)

void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo)
try {
    W32_TRACE(GetStartupInfoA, trace::Out<STARTUPINFOA, trace::When::Always>{lpStartupInfo});
    if (lpStartupInfo == nullptr)
        return;
    std::memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
    lpStartupInfo->cb = sizeof *lpStartupInfo;
    int show = LauncherShowState();
    if (show >= 0) {
        lpStartupInfo->dwFlags = STARTF_USESHOWWINDOW;
        lpStartupInfo->wShowWindow = WORD(show);
    }
}
W32_OUT_OF_MEMORY(GetStartupInfoA, )

void WINAPI ExitProcess(UINT uExitCode)
{
    W32_TRACE_NORETURN(ExitProcess, uExitCode);
    EndProcess(int(uExitCode), Ending::ProgramDone);
}
