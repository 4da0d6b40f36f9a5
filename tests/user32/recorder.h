// recorder.h - a window class whose procedure records what it is sent.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "user32/window.h"

namespace recorder {

struct Seen {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen> g_seen;
// Lets a test answer a message itself; return true when it did.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT *)> g_answer;

inline LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back({msg, wParam, lParam});
    LRESULT r;
    if (g_answer && g_answer(hwnd, msg, wParam, lParam, &r))
        return r;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Register the class once per process; `style` is the class style.
inline const char *ClassWithStyle(UINT style)
{
    static std::vector<std::string> names;
    std::string name = "Recorder" + std::to_string(style);
    for (const std::string &n : names)
        if (n == name)
            return n.c_str();
    setenv("W32_DRIVER", "headless", 1);
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = Proc;
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    names.push_back(name);
    wc.lpszClassName = names.back().c_str();
    RegisterClassA(&wc);
    return names.back().c_str();
}

inline HWND Create(UINT classStyle = 0, int w = 250, int h = 150)
{
    return CreateWindowExA(0, ClassWithStyle(classStyle), "Test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           w, h, nullptr, nullptr, nullptr, nullptr);
}

inline std::vector<UINT> Messages()
{
    std::vector<UINT> m;
    for (const Seen &s : g_seen)
        m.push_back(s.msg);
    return m;
}

// Deliver everything queued, paints included, without waiting.
inline void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT)
        DispatchMessageA(&msg);
}

inline std::vector<RECT> UpdateRects(HWND hwnd)
{
    return w32::user::FindWindowRecord(hwnd)->update.Rects();
}

}  // namespace recorder
