// message.cpp - the thread's message queue and where messages are
// dispatched to window procedures.
//
// GetMessageA takes, in this order: posted messages, then WM_QUIT once
// PostQuitMessage has asked for it, then a WM_PAINT for a window with an
// invalid client area. With none of these it sleeps in the display driver
// until the display reports something.
#include <time.h>

#include "base/out_of_memory.h"
#include "trace/trace.h"
#include "user32/user32_internal.h"

namespace w32::user {
namespace {

DWORD TickCount()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return DWORD(ts.tv_sec * 1000u + ts.tv_nsec / 1000000u);
}

bool InRange(UINT msg, UINT min, UINT max)
{
    return (min == 0 && max == 0) || (msg >= min && msg <= max);
}

bool Matches(const MSG &m, HWND filter, UINT min, UINT max)
{
    return (filter == nullptr || m.hwnd == filter) && InRange(m.message, min, max);
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickCount();
    return m;
}

// Character messages for the keys that have an obvious character.
char CharOfKey(UINT vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return char(vk - 'A' + 'a');
    if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE)
        return char(vk);
    return 0;
}

}  // namespace

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_user32.posted.push_back(MakeMsg(hwnd, msg, wParam, lParam));
}

void DropPostedMessages(HWND hwnd)
{
    for (auto it = g_user32.posted.begin(); it != g_user32.posted.end();)
        it = it->hwnd == hwnd ? g_user32.posted.erase(it) : it + 1;
}

// The window a queued WM_PAINT should go to (visible, invalid, matching the
// filter), or nullptr.
static WindowRecord *NextWindowToPaint(HWND filter)
{
    for (WindowRecord *w : AllWindows())
        if ((filter == nullptr || w->hwnd == filter) && IsShowing(w) && !w->update.IsEmpty())
            return w;
    return nullptr;
}

}  // namespace w32::user

using namespace w32;
using namespace w32::user;

// Take the next message that matches the filter: 1 for a message, 0 for
// WM_QUIT, -1 when there is none.
static int TakeMessage(LPMSG lpMsg, HWND hWnd, UINT min, UINT max, bool remove)
{
    for (auto it = g_user32.posted.begin(); it != g_user32.posted.end(); ++it)
        if (Matches(*it, hWnd, min, max)) {
            *lpMsg = *it;
            if (remove)
                g_user32.posted.erase(it);
            return 1;
        }
    if (g_user32.quitPending && InRange(WM_QUIT, min, max)) {
        if (remove)
            g_user32.quitPending = false;
        *lpMsg = MakeMsg(nullptr, WM_QUIT, WPARAM(g_user32.quitCode), 0);
        return 0;
    }
    if (InRange(WM_PAINT, min, max))
        if (WindowRecord *w = NextWindowToPaint(hWnd)) {
            // The update region stays until BeginPaint validates it.
            *lpMsg = MakeMsg(w->hwnd, WM_PAINT, 0, 0);
            return 1;
        }
    return -1;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
try {
    W32_TRACE(GetMessageA, trace::Out<MSG, trace::When::NotMinusOne>{lpMsg}, hWnd, wMsgFilterMin, wMsgFilterMax);
    if (lpMsg == nullptr || (hWnd != nullptr && FindWindowRecord(hWnd) == nullptr))
        return -1;
    for (;;) {
        int got = TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true);
        if (got >= 0)
            return got;
        drv::Current().WaitEvents();
        // What the display reported may have ended in the window's
        // destruction: a filter for it would then wait forever.
        if (hWnd != nullptr && FindWindowRecord(hWnd) == nullptr)
            return -1;
    }
}
W32_OUT_OF_MEMORY(GetMessageA, -1)

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
try {
    W32_TRACE(PeekMessageA, trace::Out<MSG, trace::When::NonZero>{lpMsg}, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
    if (lpMsg == nullptr || (hWnd != nullptr && FindWindowRecord(hWnd) == nullptr))
        return FALSE;
    return TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) >= 0;
}
W32_OUT_OF_MEMORY(PeekMessageA, FALSE)

// A key message of a window that no longer exists, or never did, gives no
// character: there is nowhere to post it.
BOOL WINAPI TranslateMessage(const MSG *lpMsg)
try {
    W32_TRACE(TranslateMessage, trace::In<MSG>{lpMsg});
    if (lpMsg == nullptr || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN))
        return FALSE;
    if (lpMsg->hwnd != nullptr && FindWindowRecord(lpMsg->hwnd) == nullptr)
        return FALSE;
    char c = CharOfKey(UINT(lpMsg->wParam));
    if (c == 0)
        return FALSE;
    Post(lpMsg->hwnd, lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, WPARAM(BYTE(c)), lpMsg->lParam);
    return TRUE;
}
W32_OUT_OF_MEMORY(TranslateMessage, FALSE)

LRESULT WINAPI DispatchMessageA(const MSG *lpMsg)
try {
    W32_TRACE(DispatchMessageA, trace::In<MSG>{lpMsg});
    if (lpMsg == nullptr)
        return 0;
    WindowRecord *w = FindWindowRecord(lpMsg->hwnd);
    if (w == nullptr)
        return 0;
    return Send(w, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
W32_OUT_OF_MEMORY(DispatchMessageA, 0)

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
try {
    W32_TRACE(PostMessageA, hWnd, trace::MsgId{Msg}, trace::WParam{Msg, wParam}, trace::LParam{Msg, lParam, false});
    if (hWnd != nullptr && FindWindowRecord(hWnd) == nullptr)
        return FALSE;
    Post(hWnd, Msg, wParam, lParam);
    return TRUE;
}
W32_OUT_OF_MEMORY(PostMessageA, FALSE)

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
try {
    W32_TRACE(SendMessageA, hWnd, trace::MsgId{Msg}, trace::WParam{Msg, wParam}, trace::LParam{Msg, lParam, true});
    WindowRecord *w = FindWindowRecord(hWnd);
    return w ? Send(w, Msg, wParam, lParam) : 0;
}
W32_OUT_OF_MEMORY(SendMessageA, 0)

void WINAPI PostQuitMessage(int nExitCode)
try {
    W32_TRACE(PostQuitMessage, nExitCode);
    g_user32.quitPending = true;
    g_user32.quitCode = nExitCode;
}
W32_OUT_OF_MEMORY(PostQuitMessage, )
