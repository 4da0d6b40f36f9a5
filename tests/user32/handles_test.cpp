// handles_test.cpp - every user32 and kernel32 call the program makes,
// given a handle or pointer that is not what the call needs: NULL, a
// destroyed window, a live object of another kind, or a value no table
// issued. Each must give its documented failure value, deliver no message,
// post nothing, create nothing, and leave the live window as it was.
// (tests/gdi32/handles_test.cpp does the same for the gdi32 calls.)
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gdi32/gdi_internal.h"
#include "recorder.h"

using recorder::g_seen;

namespace {

enum class Bad {
    Null,
    DestroyedWindow,
    Bitmap,   // a live bitmap where a window or module belongs
    Dc,       // a live memory DC
    Icon,     // the stock icon
    Module,   // the executable's module handle
    Garbage,  // a value no table issued
    Pointer,  // an address, as a pointer-sized handle may be
};

const char *BadName(Bad b)
{
    switch (b) {
    case Bad::Null: return "Null";
    case Bad::DestroyedWindow: return "DestroyedWindow";
    case Bad::Bitmap: return "Bitmap";
    case Bad::Dc: return "Dc";
    case Bad::Icon: return "Icon";
    case Bad::Module: return "Module";
    case Bad::Garbage: return "Garbage";
    case Bad::Pointer: return "Pointer";
    }
    return "?";
}

// A shown, painted window with nothing queued, and live objects of other
// kinds: whatever a bad call might wrongly touch.
class UserMisuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        gone_ = recorder::Create();
        DestroyWindow(gone_);
        hwnd_ = recorder::Create();
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
        bm_ = CreateBitmap(4, 4, 1, 1, NULL);
        dc_ = CreateCompatibleDC(NULL);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        g_seen.clear();
        before_ = Snapshot();
    }

    void TearDown() override
    {
        EXPECT_TRUE(DestroyWindow(hwnd_));
        EXPECT_TRUE(DeleteDC(dc_));
        EXPECT_TRUE(DeleteObject(bm_));
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    void *Handle(Bad b)
    {
        static int someObject;
        switch (b) {
        case Bad::Null: return nullptr;
        case Bad::DestroyedWindow: return gone_;
        case Bad::Bitmap: return bm_;
        case Bad::Dc: return dc_;
        case Bad::Icon: return LoadIconA(nullptr, IDI_APPLICATION);
        case Bad::Module: return GetModuleHandleA(nullptr);
        case Bad::Garbage: return reinterpret_cast<void *>(uintptr_t(0xDEADBEEF));
        case Bad::Pointer: return &someObject;
        }
        return nullptr;
    }

    struct State {
        size_t windows, gdiObjects;
        DWORD style;
        w32::drv::ShowState state;
        RECT rect;
        int width, height;
        std::vector<RECT> update;  // what the update region covers
    };

    State Snapshot()
    {
        w32::user::WindowRecord *w = w32::user::FindWindowRecord(hwnd_);
        return State{w32::user::AllWindows().size(), w32::gdi::LiveObjectCount(), w->style, recorder::ShowStateOf(hwnd_),
                     w->rect, w->surface.width, w->surface.height, recorder::UpdateCoverage(hwnd_)};
    }

    void ExpectNothingChanged()
    {
        State now = Snapshot();
        EXPECT_TRUE(g_seen.empty()) << "the live window was sent message " << (g_seen.empty() ? 0 : g_seen[0].msg);
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "message " << msg.message << " is waiting";
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {  // one fault, one failure
        }
        EXPECT_EQ(now.windows, before_.windows) << "windows created or destroyed";
        EXPECT_EQ(now.gdiObjects, before_.gdiObjects) << "GDI objects created or deleted";
        EXPECT_EQ(now.style, before_.style);
        EXPECT_EQ(now.state, before_.state);
        EXPECT_EQ(std::memcmp(&now.rect, &before_.rect, sizeof(RECT)), 0);
        EXPECT_EQ(now.width, before_.width);
        EXPECT_EQ(now.height, before_.height);
        EXPECT_TRUE(now.update.size() == before_.update.size() &&
                    std::equal(now.update.begin(), now.update.end(), before_.update.begin(), [](const RECT &a, const RECT &b) {
                        return std::memcmp(&a, &b, sizeof(RECT)) == 0;
                    }))
            << "the update region changed";
    }

    HWND hwnd_ = nullptr, gone_ = nullptr;
    HBITMAP bm_ = nullptr;
    HDC dc_ = nullptr;
    State before_;
};

// Kinds of bad handle where a window belongs, and where a module belongs.
const std::vector<Bad> kBadWindows = {Bad::DestroyedWindow, Bad::Bitmap, Bad::Dc,      Bad::Icon,
                                      Bad::Module,          Bad::Garbage, Bad::Pointer};
const std::vector<Bad> kBadModules = {Bad::DestroyedWindow, Bad::Bitmap, Bad::Dc, Bad::Icon, Bad::Garbage, Bad::Pointer};

std::vector<Bad> WithNull(std::vector<Bad> kinds)
{
    kinds.insert(kinds.begin(), Bad::Null);
    return kinds;
}

struct Misuse {
    const char *call;
    std::vector<Bad> kinds;
    // Makes the call with `bad` (the live window is `live`); true if it gave
    // the documented failure.
    std::function<bool(HWND live, void *bad)> failsAsDocumented;
};

MSG MessageFor(void *hwnd, UINT message, WPARAM wParam)
{
    MSG m{};
    m.hwnd = HWND(hwnd);
    m.message = message;
    m.wParam = wParam;
    return m;
}

const Misuse kMisuses[] = {
    {"ShowWindow", WithNull(kBadWindows), [](HWND, void *bad) { return !ShowWindow(HWND(bad), SW_MINIMIZE); }},
    {"UpdateWindow", WithNull(kBadWindows), [](HWND, void *bad) { return !UpdateWindow(HWND(bad)); }},
    {"IsWindowVisible", WithNull(kBadWindows), [](HWND, void *bad) { return !IsWindowVisible(HWND(bad)); }},
    {"IsIconic", WithNull(kBadWindows), [](HWND, void *bad) { return !IsIconic(HWND(bad)); }},
    {"IsZoomed", WithNull(kBadWindows), [](HWND, void *bad) { return !IsZoomed(HWND(bad)); }},
    {"DefWindowProcA", WithNull(kBadWindows),
     [](HWND, void *bad) {
         return DefWindowProcA(HWND(bad), WM_CLOSE, 0, 0) == 0 && DefWindowProcA(HWND(bad), WM_NCCREATE, 0, 0) == 0;
     }},
    {"BeginPaint", WithNull(kBadWindows),
     [](HWND, void *bad) {
         PAINTSTRUCT ps;
         std::memset(&ps, 0xCD, sizeof ps);
         PAINTSTRUCT untouched = ps;
         return BeginPaint(HWND(bad), &ps) == nullptr && std::memcmp(&ps, &untouched, sizeof ps) == 0;
     }},
    {"BeginPaintWithoutPaintStruct", {Bad::Null},
     [](HWND live, void *) { return BeginPaint(live, nullptr) == nullptr; }},
    {"EndPaint", WithNull(kBadWindows),
     [](HWND, void *bad) {
         PAINTSTRUCT ps{};
         return !EndPaint(HWND(bad), &ps);
     }},
    // Ending a paint that was never begun, with a DC that is not the paint's.
    {"EndPaintWithForeignDc", {Bad::Null, Bad::Bitmap, Bad::Dc, Bad::Garbage},
     [](HWND live, void *bad) {
         PAINTSTRUCT ps{};
         ps.hdc = HDC(bad);
         return !EndPaint(live, &ps) && !EndPaint(live, nullptr);
     }},
    {"GetMessageAForWindow", kBadWindows,
     [](HWND, void *bad) {
         MSG msg;
         return GetMessageA(&msg, HWND(bad), 0, 0) == -1;
     }},
    {"GetMessageAWithoutMsg", {Bad::Null}, [](HWND, void *) { return GetMessageA(nullptr, nullptr, 0, 0) == -1; }},
    {"DispatchMessageA", WithNull(kBadWindows),
     [](HWND, void *bad) {
         MSG m = MessageFor(bad, WM_CLOSE, 0);
         return DispatchMessageA(&m) == 0;
     }},
    {"DispatchMessageAWithoutMsg", {Bad::Null}, [](HWND, void *) { return DispatchMessageA(nullptr) == 0; }},
    // No character can be posted to a window that does not exist.
    {"TranslateMessage", kBadWindows,
     [](HWND, void *bad) {
         MSG m = MessageFor(bad, WM_KEYDOWN, 'Q');
         return !TranslateMessage(&m);
     }},
    {"TranslateMessageWithoutMsg", {Bad::Null}, [](HWND, void *) { return !TranslateMessage(nullptr); }},
    {"CreateWindowExAWithParent", kBadWindows,
     [](HWND, void *bad) {
         return CreateWindowExA(0, recorder::ClassWithStyle(0), "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND(bad),
                                nullptr, nullptr, nullptr) == nullptr;
     }},
    {"CreateWindowExAWithoutClass", {Bad::Null},
     [](HWND, void *) {
         return CreateWindowExA(0, nullptr, "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr) == nullptr;
     }},
    {"RegisterClassA", {Bad::Null}, [](HWND, void *) { return RegisterClassA(nullptr) == 0; }},
    // NULL asks for the predefined OBM_ bitmaps, which this layer has not.
    {"LoadBitmapA", WithNull(kBadModules),
     [](HWND, void *bad) {
         ::testing::internal::CaptureStderr();
         bool failed = LoadBitmapA(HINSTANCE(bad), MAKEINTRESOURCE(101)) == nullptr;
         return ::testing::internal::GetCapturedStderr().empty() && failed;
     }},
    {"LoadBitmapAWithoutName", {Bad::Null},
     [](HWND, void *) { return LoadBitmapA(GetModuleHandleA(nullptr), nullptr) == nullptr; }},
    // The stock icon and cursor come only with a NULL instance.
    {"LoadIconA", kBadModules, [](HWND, void *bad) { return LoadIconA(HINSTANCE(bad), IDI_APPLICATION) == nullptr; }},
    {"LoadCursorA", kBadModules, [](HWND, void *bad) { return LoadCursorA(HINSTANCE(bad), IDC_ARROW) == nullptr; }},
    {"GetModuleHandleA", {Bad::Null},
     [](HWND, void *) { return GetModuleHandleA("user32.dll") == nullptr && GetModuleHandleA("") == nullptr; }},
    {"GetStartupInfoA", {Bad::Null},
     [](HWND, void *) {
         GetStartupInfoA(nullptr);
         return true;
     }},
};

TEST_F(UserMisuse, EveryCallFailsAsDocumentedAndChangesNothing)
{
    for (const Misuse &m : kMisuses)
        for (Bad kind : m.kinds) {
            SCOPED_TRACE(std::string(m.call) + " with " + BadName(kind));
            EXPECT_TRUE(m.failsAsDocumented(hwnd_, Handle(kind)));
            ExpectNothingChanged();
            g_seen.clear();
        }
}

}  // namespace
