// icons.cpp - the stock icon and cursor.
//
// Only the predefined IDI_APPLICATION icon and IDC_ARROW cursor exist; a
// display draws them itself, so the handles carry no pixels.
#include <memory>

#include "base/handle_table.h"
#include "base/out_of_memory.h"
#include "trace/trace.h"
#include "user32/user32_internal.h"

namespace {

using w32::user::g_user32;
using w32::user::StockImage;

// The one handle of each stock image, made on first use.
uintptr_t Stock(w32::HandleType type, uintptr_t *handle)
{
    if (!g_user32.images.Find(*handle, type))
        *handle = g_user32.images.Insert(type, std::make_unique<StockImage>());
    return *handle;
}

}  // namespace

namespace trace = w32::trace;

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName)
try {
    W32_TRACE(LoadIconA, hInstance, trace::SystemImage{lpIconName, hInstance == nullptr, "IDI_APPLICATION"});
    if (hInstance != nullptr || lpIconName != IDI_APPLICATION)
        return nullptr;  // the executable carries no icons
    return reinterpret_cast<HICON>(Stock(w32::HandleType::Icon, &g_user32.applicationIcon));
}
W32_OUT_OF_MEMORY(LoadIconA, nullptr)

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName)
try {
    W32_TRACE(LoadCursorA, hInstance, trace::SystemImage{lpCursorName, hInstance == nullptr, "IDC_ARROW"});
    if (hInstance != nullptr || lpCursorName != IDC_ARROW)
        return nullptr;  // nor cursors
    return reinterpret_cast<HCURSOR>(Stock(w32::HandleType::Cursor, &g_user32.arrowCursor));
}
W32_OUT_OF_MEMORY(LoadCursorA, nullptr)
