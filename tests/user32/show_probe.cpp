// show_probe.cpp - shows a window with the command given as its argument,
// then with SW_SHOWNORMAL and SW_SHOWDEFAULT, and prints the state after
// each call.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "user32/window.h"

static const char *StateName(HWND hwnd)
{
    switch (w32::user::FindWindowRecord(hwnd)->state) {
    case w32::drv::ShowState::Hidden:
        return "Hidden";
    case w32::drv::ShowState::Normal:
        return "Normal";
    case w32::drv::ShowState::Minimized:
        return "Minimized";
    case w32::drv::ShowState::Maximized:
        return "Maximized";
    }
    return "?";
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = hInstance;
    wc.lpszClassName = "Probe";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "Probe", "Probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 250, 150,
                                nullptr, nullptr, hInstance, nullptr);
    ShowWindow(hwnd, std::atoi(lpCmdLine));
    std::printf("%s ", StateName(hwnd));
    ShowWindow(hwnd, SW_SHOWNORMAL);
    std::printf("%s ", StateName(hwnd));
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    std::printf("%s\n", StateName(hwnd));
    DestroyWindow(hwnd);
    return 0;
}
