// show_probe.cpp - shows a window with the command given as its argument,
// then with SW_SHOWNORMAL and SW_SHOWDEFAULT, and prints the state after
// each call.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static const char *StateName(HWND hwnd)
{
    if (!IsWindowVisible(hwnd))
        return "Hidden";
    if (IsIconic(hwnd))
        return "Minimized";
    if (IsZoomed(hwnd))
        return "Maximized";
    return "Normal";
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
