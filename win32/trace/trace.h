// trace.h - W32_TRACE: a line for each call the program makes into the
// layer and for each call the layer makes into a window procedure.
//
// Every public function opens with W32_TRACE(Function, args...). While the
// program runs, that is one compare of a global; when a trace is wanted it
// calls the function again through Call(), which prints the arguments, runs
// the body with the gate at "layer" (so the calls the layer makes to itself
// are not traced) and prints the result. CallProcedure() puts the gate
// back to "program" while a window procedure runs, one level deeper.
//
// The arguments print through the Print overloads below; the wrappers
// (Color, Style, Out, ...) say how a bare number or pointer is to be read.
// Each wrapper converts back to the parameter's own type, so the call
// passes exactly what it was given.
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>

namespace w32::trace {

// Where the process is, as the trace sees it. Unread until the first call
// reads W32_TRACE; Off for the rest of the run when there is no trace.
enum class Gate : uint8_t { Unread, Program, Layer, Off };
inline Gate g_gate = Gate::Unread;

// A line being written; fixed size, so tracing never allocates for text.
// Trivial, so that the nesting's lines are zero memory no start-up code
// touches: one that is not static is Clear()ed before use.
class Line {
public:
    void Put(const char *s);
    void Put(char c);
    void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void Quoted(const char *s);  // a C string literal, escaped, cut at 256 characters
    void Quoted(const char *s, size_t n);  // the same for `n` bytes, zeros included
    void Separator();            // ", " before every argument but the first
    void Clear();
    const char *Text() const { return buf_; }

private:
    char buf_[2048];
    unsigned n_;
    bool more_;  // an argument is written
};

// ---- how arguments print ----------------------------------------------------

struct Color {  // a COLORREF, 0x00bbggrr
    COLORREF v;
    operator COLORREF() const { return v; }
};
struct Style {  // WS_ bits
    DWORD v;
    operator DWORD() const { return v; }
};
struct Coord {  // an int that may be CW_USEDEFAULT
    int v;
    operator int() const { return v; }
};
struct ShowCmd {  // an SW_ value
    int v;
    operator int() const { return v; }
};
struct Rop {  // a raster operation
    DWORD v;
    operator DWORD() const { return v; }
};
struct Atom {  // a class atom
    ATOM v;
    operator ATOM() const { return v; }
};
struct StdHandleId {  // GetStdHandle's STD_ number
    DWORD v;
    operator DWORD() const { return v; }
};
struct Bytes {  // a buffer of `n` bytes the call reads, shown as text
    LPCVOID v;
    DWORD n;
    operator LPCVOID() const { return v; }
};
struct LoadFlags {  // LoadImageA's LR_ bits
    UINT v;
    operator UINT() const { return v; }
};
struct ImageType {  // IMAGE_BITMAP, IMAGE_ICON, IMAGE_CURSOR
    UINT v;
    operator UINT() const { return v; }
};
struct DibUsage {  // DIB_RGB_COLORS or DIB_PAL_COLORS
    UINT v;
    operator UINT() const { return v; }
};
struct DibInit {  // CreateDIBitmap's CBM_INIT
    DWORD v;
    operator DWORD() const { return v; }
};
struct GdiObject {  // any GDI handle: its kind comes from the handle itself
    HGDIOBJ v;
    operator HGDIOBJ() const { return v; }
};
struct SystemImage {  // an icon or cursor name, IDI_ / IDC_ when hInstance is NULL
    LPCSTR v;
    bool system;
    const char *systemName;  // what 32512 is called
    operator LPCSTR() const { return v; }
};
struct MsgId {  // a message number
    UINT v;
    operator UINT() const { return v; }
};
struct WParam {  // wParam, read as message `msg` defines it
    UINT msg;
    WPARAM v;
    operator WPARAM() const { return v; }
};
struct LParam {  // lParam, read as message `msg` defines it; pointers followed when `sent`
    UINT msg;
    LPARAM v;
    bool sent;
    operator LPARAM() const { return v; }
};

// A structure the call reads: printed by its contents.
template <class T>
struct In {
    const T *v;
    operator const T *() const { return v; }
};

// A structure the call writes: "out" among the arguments, and after the
// result "; out = {...}" when the call wrote it (When decides from the
// result).
enum class When { Always, NonZero, NotMinusOne };
template <class T, When W>
struct Out {
    T *v;
    operator T *() const { return v; }
    operator void *() const { return v; }
};

void Print(Line &l, int v);
void Print(Line &l, unsigned v);
void Print(Line &l, long v);
void Print(Line &l, unsigned long v);
void Print(Line &l, long long v);
void Print(Line &l, unsigned long long v);
void Print(Line &l, const char *s);  // NULL, #id or a quoted string
void Print(Line &l, const void *p);  // NULL or a stable name
void Print(Line &l, HWND h);
void Print(Line &l, HDC h);
void Print(Line &l, HBITMAP h);
void Print(Line &l, HBRUSH h);
void Print(Line &l, HICON h);  // HCURSOR too: the handle says which
void Print(Line &l, HMENU h);
void Print(Line &l, HRSRC h);
void Print(Line &l, HINSTANCE h);
void Print(Line &l, WNDPROC p);
void Print(Line &l, Color c);
void Print(Line &l, Style s);
void Print(Line &l, Coord c);
void Print(Line &l, ShowCmd c);
void Print(Line &l, Rop r);
void Print(Line &l, StdHandleId n);
void Print(Line &l, LoadFlags f);
void Print(Line &l, ImageType t);
void Print(Line &l, DibUsage u);
void Print(Line &l, DibInit i);
void Print(Line &l, Bytes b);
void Print(Line &l, Atom a);
void Print(Line &l, GdiObject h);
void Print(Line &l, SystemImage n);
void Print(Line &l, MsgId m);
void Print(Line &l, WParam w);
void Print(Line &l, LParam p);
void Print(Line &l, const RECT &r);
void Print(Line &l, const WNDCLASSA &wc);
void Print(Line &l, const MSG &m);
void Print(Line &l, const PAINTSTRUCT &ps);
void Print(Line &l, const BITMAP &bm);
void Print(Line &l, const BITMAPINFOHEADER &h);
// The header, and the two colours of a 1-bit BI_RGB DIB with a 40-byte
// header, which the call reads too.
void Print(Line &l, const BITMAPINFO &bmi);
void Print(Line &l, const STARTUPINFOA &si);

template <class T>
void Print(Line &l, In<T> p)
{
    if (p.v == nullptr)
        l.Put("NULL");
    else
        Print(l, *p.v);
}

template <class T, When W>
void Print(Line &l, Out<T, W> p)
{
    l.Put(p.v == nullptr ? "NULL" : "out");
}

// What follows the result for an argument: nothing, except for an Out.
template <class A>
void PrintAfter(Line &, const A &, long long)
{
}

template <class T, When W>
void PrintAfter(Line &l, const Out<T, W> &p, long long result)
{
    if (p.v == nullptr || (W == When::NonZero && result == 0) || (W == When::NotMinusOne && result == -1))
        return;
    l.Put("; out = ");
    Print(l, *p.v);
}

// GetDIBits's BITMAPINFO, which it reads and writes: "out", and after the
// result the header it wrote. Its colour table is not printed: a header
// query has none, and the buffer may end with the header.
struct InfoHeaderOut {
    LPBITMAPINFO v;
    operator LPBITMAPINFO() const { return v; }
};
inline void Print(Line &l, InfoHeaderOut p) { l.Put(p.v == nullptr ? "NULL" : "out"); }
inline void PrintAfter(Line &l, const InfoHeaderOut &p, long long result)
{
    if (p.v == nullptr || result == 0)
        return;
    l.Put("; out = ");
    Print(l, p.v->bmiHeader);
}

// A handle the call creates: named anew if its value was named before the
// call began (a slot of the handle table used again), so each object keeps
// a name of its own.
template <class H>
struct New {
    H v;
};
void NameAnew(const void *h);
template <class H>
void Print(Line &l, New<H> n)
{
    NameAnew(n.v);
    Print(l, n.v);
}

// The executable's module, which prints as "hinst": kernel32 sets it
// whenever it changes.
void SetExecutableModule(HMODULE module);

// ---- the calls ------------------------------------------------------------------

bool Resolve();                         // read W32_TRACE once; true if tracing
Line *BeginCall(const char *name);      // nullptr when the nesting is too deep
void EnterBody();                       // the gate to Layer, one level deeper
Line &EndBody();                        // back to Program; the tail to fill
void EndCall();                         // print the line or the closing brace
void AbandonCall();                     // the body threw: forget the call
void Announce(const char *name, UINT code);  // a call that does not return

template <class R>
long long ResultValue(const R &r)
{
    if constexpr (std::is_pointer_v<R>)
        return r != nullptr;
    else
        return (long long)r;
}

template <class Shown, class Fn, class... A>
auto Call(const char *name, Fn fn, A... args) -> decltype(fn(args...))
{
    using R = decltype(fn(args...));
    if (g_gate == Gate::Unread && !Resolve())
        return fn(args...);
    Line *head = BeginCall(name);
    if (head == nullptr)
        return fn(args...);
    ((head->Separator(), Print(*head, args)), ...);
    head->Put(')');
    struct Body {
        bool ended = false;
        Body() { EnterBody(); }
        ~Body()
        {
            if (!ended)
                AbandonCall();
        }
        Line &End()
        {
            ended = true;
            return EndBody();
        }
    } body;
    if constexpr (std::is_void_v<R>) {
        fn(args...);
        Line &tail = body.End();
        (PrintAfter(tail, args, 1), ...);
        EndCall();
    } else {
        R r = fn(args...);
        Line &tail = body.End();
        tail.Put(" = ");
        if constexpr (std::is_void_v<Shown>)
            Print(tail, r);
        else
            Print(tail, Shown{r});
        (PrintAfter(tail, args, ResultValue(r)), ...);
        EndCall();
        return r;
    }
}

// The layer's call of a window procedure: traced, one level deeper, when it
// happens inside a traced call.
LRESULT CallProcedureTraced(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT CallProcedure(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (g_gate != Gate::Layer) [[likely]]
        return proc(hwnd, msg, wParam, lParam);
    return CallProcedureTraced(proc, hwnd, msg, wParam, lParam);
}

}  // namespace w32::trace

// The first line of every public function: trace the call when the program
// made it. W32_TRACE_AS names a wrapper for the result (trace::Color, ...).
#define W32_TRACE_AS(Shown, function, ...)                                    \
    if (::w32::trace::g_gate < ::w32::trace::Gate::Layer) [[unlikely]]        \
        return ::w32::trace::Call<Shown>(#function, function __VA_OPT__(, ) __VA_ARGS__)
#define W32_TRACE(function, ...) W32_TRACE_AS(void, function __VA_OPT__(, ) __VA_ARGS__)

// For a function that does not return (ExitProcess): the line is written
// before the body runs.
#define W32_TRACE_NORETURN(function, code)                             \
    if (::w32::trace::g_gate < ::w32::trace::Gate::Layer) [[unlikely]] \
    ::w32::trace::Announce(#function, code)
