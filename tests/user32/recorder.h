// recorder.h - a window class whose procedure records what it is sent.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "user32/window.h"

// RECTs compared and printed by gtest. Found by argument-dependent lookup,
// so in RECT's own (global) namespace.
inline bool operator==(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream &operator<<(std::ostream &os, const RECT &r)
{
    return os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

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

// The pixels a set of rectangles covers, in one form: horizontal bands, top
// to bottom, each cut into maximal runs left to right, and bands with the
// same runs merged. Two sets cover the same pixels exactly when their
// coverage is equal, however they are split or ordered.
inline std::vector<RECT> Coverage(const std::vector<RECT> &rects)
{
    std::vector<LONG> ys;
    for (const RECT &r : rects)
        if (r.right > r.left && r.bottom > r.top) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<RECT> out;
    std::vector<std::pair<LONG, LONG>> previous;
    for (size_t i = 0; i + 1 < ys.size(); i++) {
        LONG top = ys[i], bottom = ys[i + 1];
        std::vector<std::pair<LONG, LONG>> spans, runs;
        for (const RECT &r : rects)
            if (r.right > r.left && r.top <= top && r.bottom >= bottom)
                spans.push_back({r.left, r.right});
        std::sort(spans.begin(), spans.end());
        for (const auto &s : spans) {
            if (!runs.empty() && s.first <= runs.back().second)
                runs.back().second = std::max(runs.back().second, s.second);
            else
                runs.push_back(s);
        }
        if (!runs.empty() && runs == previous && out.back().bottom == top) {
            for (size_t k = 0; k < runs.size(); k++)
                out[out.size() - runs.size() + k].bottom = bottom;
        } else {
            for (const auto &run : runs)
                out.push_back(RECT{run.first, top, run.second, bottom});
        }
        previous = runs;
    }
    return out;
}

// What the window's update region covers.
inline std::vector<RECT> UpdateCoverage(HWND hwnd)
{
    return Coverage(w32::user::FindWindowRecord(hwnd)->update.Rects());
}

// The window's state as the program sees it: visible, minimised, maximised.
inline w32::drv::ShowState ShowStateOf(HWND hwnd)
{
    using S = w32::drv::ShowState;
    return !IsWindowVisible(hwnd) ? S::Hidden : IsIconic(hwnd) ? S::Minimized : IsZoomed(hwnd) ? S::Maximized : S::Normal;
}

}  // namespace recorder
