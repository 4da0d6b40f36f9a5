// bindings.cpp - the binding table: DLL!function -> the layer's function,
// through a thunk that realigns the stack and stops exceptions.
//
// The table is generated from the .def files, the one list of exported
// functions (def_exports.inc holds one W32_DEF_EXPORT(dll, function, bytes)
// per export): each function is bound, and the build checks that it pops
// exactly the argument bytes of its @N decoration. A function that is not
// stdcall does not bind at all.
#include "loader/bindings.h"
#include "base/say.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <strings.h>
#include <type_traits>

namespace w32::loader {
namespace {

static_assert(sizeof(void *) == 4, "Windows programs are bound in the i386 build only");

void ReportEscape(const char *function, const char *what)
{
    Say("%s failed: %s.", function, what);
}

// Thunk<F>::Call is what the image calls for F: the same stdcall signature,
// entered with the stack realigned, returning F's result. Each exported
// function contains bad_alloc itself (W32_OUT_OF_MEMORY); should anything
// else be thrown, the thunk says so in one sentence and returns 0, the
// failure value of nearly every Win32 function, so that no exception
// reaches the image's frames.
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

// ---- the table ----------------------------------------------------------------

#define W32_DEF_EXPORT(dll, function, bytes)                                                \
    static_assert(bytes == Thunk<&::function>::kArgBytes,                                   \
                  dll "!" #function " pops other argument bytes than its .def decoration says"); \
    constexpr char kName_##function[] = #function;
#include "def_exports.inc"
#undef W32_DEF_EXPORT

const Binding kBindings[] = {
#define W32_DEF_EXPORT(dll, function, bytes) \
    {dll, #function, reinterpret_cast<void *>(&Thunk<&::function>::Call<kName_##function>), bytes},
#include "def_exports.inc"
#undef W32_DEF_EXPORT
};

}  // namespace

const Binding *FindBinding(std::string_view dll, std::string_view function)
{
    for (const Binding &b : kBindings)
        if (dll.size() == std::strlen(b.dll) && strncasecmp(dll.data(), b.dll, dll.size()) == 0 &&
            function == b.function)
            return &b;
    return nullptr;
}

}  // namespace w32::loader
