// startup_pe_test.cpp - the Windows executable's start-up, built for the host
// against stand-ins for the four kernel32 calls and WinMain: what it hands
// to WinMain and what it makes of WinMain's result.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

extern "C" void WinMainCRTStartup(void);

namespace {

struct StartupRun {
    // What the stand-ins give.
    STARTUPINFOA startup = {};
    char commandLine[64] = "\"C:\\Program Files\\ZantBug.exe\"  -x";
    int result = 0;

    // What they saw.
    bool startupZeroed = false;
    DWORD startupCb = 0;
    bool moduleArgNull = false;
    int winMainCalls = 0;
    HINSTANCE hInstance = NULL;
    HINSTANCE hPrevInstance = NULL;
    LPSTR lpCmdLine = NULL;
    int nCmdShow = -1;
    int exitCalls = 0;
    bool exitAfterWinMain = false;
    UINT exitCode = 0;
};
StartupRun g_run;

HMODULE const kModule = reinterpret_cast<HMODULE>(0x00400000);

StartupRun Start(const StartupRun &setup)
{
    g_run = setup;
    WinMainCRTStartup();
    return g_run;
}

}  // namespace

extern "C" {

void WINAPI GetStartupInfoA(LPSTARTUPINFOA si)
{
    g_run.startupCb = si->cb;
    g_run.startupZeroed = si->lpReserved == NULL && si->lpDesktop == NULL && si->lpTitle == NULL &&
                          si->dwX == 0 && si->dwY == 0 && si->dwXSize == 0 && si->dwYSize == 0 &&
                          si->dwXCountChars == 0 && si->dwYCountChars == 0 && si->dwFillAttribute == 0 &&
                          si->dwFlags == 0 && si->wShowWindow == 0 && si->cbReserved2 == 0 &&
                          si->lpReserved2 == NULL && si->hStdInput == NULL && si->hStdOutput == NULL &&
                          si->hStdError == NULL;
    *si = g_run.startup;
    si->cb = sizeof(STARTUPINFOA);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    g_run.moduleArgNull = lpModuleName == NULL;
    return kModule;
}

LPSTR WINAPI GetCommandLineA(void)
{
    return g_run.commandLine;
}

void WINAPI ExitProcess(UINT uExitCode)
{
    g_run.exitCalls++;
    g_run.exitAfterWinMain = g_run.winMainCalls == 1;
    g_run.exitCode = uExitCode;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    g_run.winMainCalls++;
    g_run.hInstance = hInstance;
    g_run.hPrevInstance = hPrevInstance;
    g_run.lpCmdLine = lpCmdLine;
    g_run.nCmdShow = nShowCmd;
    return g_run.result;
}

}  // extern "C"

namespace {

// nCmdShow is wShowWindow only when the starter said so with
// STARTF_USESHOWWINDOW; otherwise SW_SHOWDEFAULT, whatever wShowWindow holds.
TEST(PeStartup, ShowStateComesFromStartupInfo)
{
    const DWORD kUseStdHandles = 0x100;
    struct Case {
        const char *what;
        DWORD dwFlags;
        WORD wShowWindow;
        int nCmdShow;
    } const cases[] = {
        {"minimised shortcut", STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, SW_SHOWMINNOACTIVE},
        {"SW_HIDE is a show state, not none", STARTF_USESHOWWINDOW, SW_HIDE, SW_HIDE},
        {"flag among others", STARTF_USESHOWWINDOW | kUseStdHandles, SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED},
        {"no flag: wShowWindow ignored", 0, SW_SHOWMINIMIZED, SW_SHOWDEFAULT},
        {"other flags only", kUseStdHandles, SW_SHOWMINIMIZED, SW_SHOWDEFAULT},
        {"nothing given", 0, 0, SW_SHOWDEFAULT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartupRun setup;
        setup.startup.dwFlags = c.dwFlags;
        setup.startup.wShowWindow = c.wShowWindow;
        StartupRun r = Start(setup);
        EXPECT_EQ(r.startupCb, sizeof(STARTUPINFOA));
        EXPECT_TRUE(r.startupZeroed) << "the record handed to GetStartupInfoA was not zeroed";
        EXPECT_EQ(r.nCmdShow, c.nCmdShow);
    }
}

// WinMain runs once with the module handle, no previous instance and the
// command line after the program's name, in place; its result, negative
// ones too, is the exit code unchanged.
TEST(PeStartup, HandsOverModuleAndCommandLineAndExitsWithTheResult)
{
    for (int result : {0, 1, 259, -1}) {
        SCOPED_TRACE("WinMain returns " + std::to_string(result));
        StartupRun setup;
        setup.result = result;
        StartupRun r = Start(setup);
        EXPECT_EQ(r.winMainCalls, 1);
        EXPECT_TRUE(r.moduleArgNull) << "GetModuleHandleA was not asked for the executable";
        EXPECT_EQ(r.hInstance, reinterpret_cast<HINSTANCE>(kModule));
        EXPECT_EQ(r.hPrevInstance, (HINSTANCE)NULL);
        EXPECT_EQ(r.lpCmdLine, g_run.commandLine + std::strlen("\"C:\\Program Files\\ZantBug.exe\"  "));
        EXPECT_EQ(r.exitCalls, 1);
        EXPECT_TRUE(r.exitAfterWinMain);
        EXPECT_EQ(r.exitCode, UINT(result));
    }
}

}  // namespace
