// destroy_probe.cpp - a program whose window procedure destroys its window
// from inside a message, for the headless session scripts to drive.
//
//   destroy_probe MSG N   destroy the window the Nth time message number
//                         MSG arrives once the message loop runs
//
// Prints "destroyed in MSG" when it did, and ends with status 0 once the
// window is gone.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static UINT g_msg;
static int g_left;
static bool g_looping;

static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    if (g_looping && msg == g_msg && g_left > 0 && --g_left == 0) {
        std::printf("destroyed in %u\n", msg);
        DestroyWindow(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int)
{
    char *end;
    g_msg = UINT(std::strtoul(lpCmdLine, &end, 10));
    g_left = std::atoi(end);
    WNDCLASSA wc{};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = "DestroyProbe";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "DestroyProbe", "Probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 250,
                                150, nullptr, nullptr, hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    g_looping = true;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return int(msg.wParam);
}
