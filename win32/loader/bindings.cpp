// bindings.cpp - the binding table: DLL!function -> the layer's function,
// through a thunk that realigns the stack and stops exceptions.
//
// The table is checked at compile time against the .def files the Windows
// build makes its import libraries from (def_exports.inc is generated from
// them): every .def export has its binding, every binding its export, and
// each function pops exactly the argument bytes of its @N decoration. A
// function that is not stdcall does not bind at all.
#include "loader/bindings.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <strings.h>
#include <type_traits>

namespace w32::loader {
namespace {

static_assert(sizeof(void *) == 4, "Windows programs are bound in the i386 build only");

// The export list of the .def files, as W32_DEF_EXPORT(dll, function, bytes).
struct DefExport {
    std::string_view dll;
    std::string_view function;
    unsigned argBytes;
};
constexpr DefExport kDefExports[] = {
#define W32_DEF_EXPORT(dll, function, bytes) {dll, function, bytes},
#include "def_exports.inc"
#undef W32_DEF_EXPORT
};

constexpr int DefArgBytes(std::string_view dll, std::string_view function)
{
    for (const DefExport &e : kDefExports)
        if (e.dll == dll && e.function == function)
            return int(e.argBytes);
    return -1;
}

void ReportEscape(const char *function, const char *what)
{
    std::fprintf(stderr, "win32: %s failed: %s.\n", function, what);
}

// Thunk<F>::Call is what the image calls for F: the same stdcall signature,
// entered with the stack realigned, returning F's result, or, should the
// layer throw (it runs out of memory, say), saying so in one sentence and
// returning 0, the failure value of nearly every Win32 function.
template <auto F>
struct Thunk;

template <class R, class... A, R(WINAPI *F)(A...)>
struct Thunk<F> {
    // Each argument takes whole 4-byte stack slots.
    static constexpr unsigned kArgBytes = (0u + ... + unsigned((sizeof(A) + 3) & ~size_t(3)));

    template <const char *Name>
    __attribute__((force_align_arg_pointer)) static R WINAPI Call(A... args) noexcept
    {
        try {
            return F(args...);
        } catch (const std::exception &e) {
            ReportEscape(Name, e.what());
        } catch (...) {
            ReportEscape(Name, "an unknown C++ exception");
        }
        if constexpr (!std::is_void_v<R>)
            return R();
    }
};

#define W32_BIND(dll, function)                                                                              \
    static_assert(DefArgBytes(dll, #function) >= 0, dll "!" #function " is bound but not in its .def file"); \
    static_assert(DefArgBytes(dll, #function) == int(Thunk<&::function>::kArgBytes),                         \
                  dll "!" #function " pops other argument bytes than its .def decoration says");             \
    constexpr char kName_##function[] = #function;

#define W32_ENTRY(dll, function) \
    {dll, #function, reinterpret_cast<void *>(&Thunk<&::function>::Call<kName_##function>), Thunk<&::function>::kArgBytes},

// ---- the table ----------------------------------------------------------------

#define W32_BINDINGS(X)                 \
    X("KERNEL32.dll", ExitProcess)      \
    X("KERNEL32.dll", GetCommandLineA)  \
    X("KERNEL32.dll", GetModuleHandleA) \
    X("KERNEL32.dll", GetStartupInfoA)  \
    X("USER32.dll", BeginPaint)         \
    X("USER32.dll", CreateWindowExA)    \
    X("USER32.dll", DefWindowProcA)     \
    X("USER32.dll", DispatchMessageA)   \
    X("USER32.dll", EndPaint)           \
    X("USER32.dll", GetMessageA)        \
    X("USER32.dll", LoadBitmapA)        \
    X("USER32.dll", LoadCursorA)        \
    X("USER32.dll", LoadIconA)          \
    X("USER32.dll", PostQuitMessage)    \
    X("USER32.dll", RegisterClassA)     \
    X("USER32.dll", ShowWindow)         \
    X("USER32.dll", TranslateMessage)   \
    X("USER32.dll", UpdateWindow)       \
    X("GDI32.dll", BitBlt)              \
    X("GDI32.dll", CreateCompatibleDC)  \
    X("GDI32.dll", DeleteDC)            \
    X("GDI32.dll", DeleteObject)        \
    X("GDI32.dll", GetObjectA)          \
    X("GDI32.dll", SelectObject)        \
    X("GDI32.dll", SetBkColor)          \
    X("GDI32.dll", SetTextColor)

W32_BINDINGS(W32_BIND)

const Binding kBindings[] = {W32_BINDINGS(W32_ENTRY)};

#define W32_BOUND_NAME(dll, function) {dll, #function, 0},
constexpr DefExport kBound[] = {W32_BINDINGS(W32_BOUND_NAME)};

constexpr bool EveryDefExportIsBound()
{
    for (const DefExport &e : kDefExports) {
        bool found = false;
        for (const DefExport &b : kBound)
            found |= b.dll == e.dll && b.function == e.function;
        if (!found)
            return false;
    }
    return true;
}
static_assert(EveryDefExportIsBound(), "a function of a .def file has no binding");

}  // namespace

const Binding *FindBinding(std::string_view dll, std::string_view function)
{
    for (const Binding &b : kBindings)
        if (dll.size() == std::strlen(b.dll) && strncasecmp(dll.data(), b.dll, dll.size()) == 0 &&
            function == b.function)
            return &b;
    return nullptr;
}

const Binding *BindingsBegin() { return std::begin(kBindings); }
const Binding *BindingsEnd() { return std::end(kBindings); }

}  // namespace w32::loader
