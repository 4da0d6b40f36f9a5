// trace.cpp - the W32_TRACE file, the nesting of its lines, and the names
// handles and procedures print as. How each kind of argument prints is
// print.cpp's.
//
// A call that makes no traced call of its own is one line,
//     SetBkColor(hdc2, 0x000000ff) = 0x00ffffff
// and one that does opens with "{" and closes with "} = result" at its own
// indentation, two spaces per level. Nothing is printed before the first
// nested line needs it, so a call's line is written when it returns.
//
// Handles and procedures print as names given in order of first
// appearance, one counter per kind (hwnd1, hdc1, hdc2, hbm1, wndproc1): the
// same session gives the same names whatever the addresses and the ABI.
#include "trace/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/env.h"
#include "base/say.h"
#include "base/std_descriptors.h"
#include "trace/names.h"

namespace w32::trace {

// ---- the file and the nesting ----------------------------------------------------

namespace {

struct Frame {
    Line head;  // "Name(args)"
    Line tail;  // " = result; out = {...}"
    bool open;  // its "{" line is written
    unsigned long long seq;
    Gate after;  // the gate when the call returns
};
constexpr int kMaxDepth = 32;

struct Name {
    char text[24];
    unsigned long long seq;  // the call in which it was given
};

struct KindCount {
    const char *kind;
    unsigned count;
};

// What the trace remembers, but for the gate (trace.h), which every
// exported function's first line reads. All zero at start: no start-up
// code touches it.
struct TraceState {
    FILE *out;
    const char *path;  // W32_TRACE
    bool writeFailed;  // said once; nothing more is written
    Frame frames[kMaxDepth];
    int top;  // frames entered
    unsigned long long seq;
    std::unordered_map<uintptr_t, Name> *names;
    KindCount kinds[16];
    HMODULE executable;  // what kernel32 says the executable's module is
};
TraceState g_trace;

// W32_TRACE quoted for a sentence: a path, cut late.
std::string QuotedPath()
{
    return Quoted(g_trace.path, 1024);
}

// A line that could not be written (a full disk, /dev/full) is said once,
// and the trace stops there.
void CheckWritten()
{
    if (g_trace.writeFailed || !std::ferror(g_trace.out))
        return;
    int error = errno;
    g_trace.writeFailed = true;
    Say("W32_TRACE=%s cannot be written (%s), so the trace stops there.", QuotedPath().c_str(), std::strerror(error));
}

void Emit(int depth, const char *a, const char *b)
{
    if (g_trace.writeFailed)
        return;
    for (int i = 0; i < depth; i++)
        std::fputs("  ", g_trace.out);
    std::fputs(a, g_trace.out);
    std::fputs(b, g_trace.out);
    std::fputc('\n', g_trace.out);
    CheckWritten();
}

// A line is about to be written inside the calls that are entered: each of
// them that has not written its opening line does so now.
void OpenEnclosing()
{
    for (int i = 0; i < g_trace.top; i++)
        if (!g_trace.frames[i].open) {
            Emit(i, g_trace.frames[i].head.Text(), " {");
            g_trace.frames[i].open = true;
        }
}

}  // namespace

bool Resolve()
{
    if (g_gate != Gate::Unread)
        return g_gate != Gate::Off;
    g_gate = Gate::Off;
    const char *path = std::getenv("W32_TRACE");
    if (path == nullptr || *path == 0)
        return false;
    g_trace.path = path;
    if (std::strcmp(path, "-") == 0) {
        g_trace.out = stderr;
    } else {
        HoldStandardDescriptors();
        g_trace.out = std::fopen(path, "w");
        if (g_trace.out == nullptr) {
            int error = errno;
            Say("W32_TRACE=%s cannot be opened for writing (%s), so there is no trace.", QuotedPath().c_str(),
                std::strerror(error));
            return false;
        }
        // Whole lines, so a trace is complete up to a crash.
        std::setvbuf(g_trace.out, nullptr, _IOLBF, 0);
    }
    g_gate = Gate::Program;
    return true;
}

Line *BeginCall(const char *name)
{
    if (g_trace.top == kMaxDepth)
        return nullptr;
    Frame &f = g_trace.frames[g_trace.top];
    f.head.Clear();
    f.head.Put(name);
    f.head.Put('(');
    f.open = false;
    f.seq = ++g_trace.seq;
    return &f.head;
}

static void Enter(Gate inside, Gate after)
{
    g_trace.frames[g_trace.top].after = after;
    g_trace.top++;
    g_gate = inside;
}

void EnterBody()
{
    Enter(Gate::Layer, Gate::Program);
}

Line &EndBody()
{
    Frame &f = g_trace.frames[g_trace.top - 1];
    g_gate = f.after;
    f.tail.Clear();
    return f.tail;
}

void EndCall()
{
    Frame &f = g_trace.frames[g_trace.top - 1];
    g_trace.top--;
    OpenEnclosing();
    if (f.open)
        Emit(g_trace.top, "}", f.tail.Text());
    else
        Emit(g_trace.top, f.head.Text(), f.tail.Text());
}

void AbandonCall()
{
    g_trace.top--;
    g_gate = g_trace.frames[g_trace.top].after;
}

void Announce(const char *name, UINT code)
{
    if (!Resolve())
        return;
    Line l;
    l.Clear();
    l.Put(name);
    l.Printf("(%u)", code);
    OpenEnclosing();
    Emit(g_trace.top, l.Text(), "");
    if (!g_trace.writeFailed) {
        std::fflush(g_trace.out);
        CheckWritten();
    }
    g_gate = Gate::Layer;  // what the process does on its way out is the layer's
}

// ---- names ------------------------------------------------------------------------

namespace {

}  // namespace

const char *NameOf(uintptr_t v, const char *kind)
{
    static char failed[] = "?";
    try {
        if (g_trace.names == nullptr)
            g_trace.names = new std::unordered_map<uintptr_t, Name>;
        auto it = g_trace.names->find(v);
        if (it != g_trace.names->end())
            return it->second.text;
        unsigned n = 0;
        for (KindCount &k : g_trace.kinds)
            if (k.kind == nullptr || std::strcmp(k.kind, kind) == 0) {
                k.kind = kind;
                n = ++k.count;
                break;
            }
        Name name;
        std::snprintf(name.text, sizeof name.text, "%s%u", kind, n);
        name.seq = g_trace.seq;
        return g_trace.names->emplace(v, name).first->second.text;
    } catch (const std::bad_alloc &) {
        return failed;
    }
}

void SetExecutableModule(HMODULE module)
{
    g_trace.executable = module;
}

bool IsExecutable(const void *h)
{
    return h != nullptr && h == g_trace.executable;
}

void NameAnew(const void *h)
{
    if (g_trace.names == nullptr || g_trace.top == 0)
        return;
    auto it = g_trace.names->find(reinterpret_cast<uintptr_t>(h));
    if (it != g_trace.names->end() && it->second.seq < g_trace.frames[g_trace.top - 1].seq)
        g_trace.names->erase(it);
}

// ---- window procedures ------------------------------------------------------------

LRESULT CallProcedureTraced(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Line *head = BeginCall(NameOf(reinterpret_cast<uintptr_t>(proc), "wndproc"));
    if (head == nullptr)
        return proc(hwnd, msg, wParam, lParam);
    Print(*head, hwnd);
    head->Put(", ");
    Print(*head, MsgId{msg});
    head->Put(", ");
    Print(*head, WParam{msg, wParam});
    head->Put(", ");
    Print(*head, LParam{msg, lParam, true});
    head->Put(')');
    Enter(Gate::Program, Gate::Layer);
    LRESULT r;
    try {
        r = proc(hwnd, msg, wParam, lParam);
    } catch (...) {
        AbandonCall();
        throw;
    }
    Line &tail = EndBody();
    tail.Put(" = ");
    Print(tail, r);
    EndCall();
    return r;
}

}  // namespace w32::trace
