// records.cpp - the window records: their handles, their creation order,
// and the direct call of a window's procedure. The rest of user32 builds on
// this file, which needs none of it.
#include <algorithm>
#include <memory>
#include <vector>

#include "base/handle_table.h"
#include "trace/trace.h"
#include "user32/user32_internal.h"

namespace w32::user {

User32State g_user32;

HWND AddWindowRecord(std::unique_ptr<WindowRecord> rec)
{
    WindowRecord *w = rec.get();
    uintptr_t h = g_user32.windows.Insert(HandleType::Window, std::move(rec));
    if (h == 0)
        return nullptr;
    w->hwnd = reinterpret_cast<HWND>(h);
    g_user32.order.push_back(w->hwnd);
    return w->hwnd;
}

void RemoveWindowRecord(HWND hwnd)
{
    g_user32.order.erase(std::remove(g_user32.order.begin(), g_user32.order.end(), hwnd), g_user32.order.end());
    g_user32.windows.Remove(uintptr_t(hwnd));
}

WindowRecord *FindWindowRecord(HWND hwnd)
{
    return g_user32.windows.Find(uintptr_t(hwnd), HandleType::Window);
}

std::vector<WindowRecord *> AllWindows()
{
    std::vector<WindowRecord *> all;
    for (HWND h : g_user32.order)
        if (WindowRecord *w = FindWindowRecord(h))
            all.push_back(w);
    return all;
}

LRESULT Send(WindowRecord *w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return trace::CallProcedure(w->proc, w->hwnd, msg, wParam, lParam);
}

}  // namespace w32::user
