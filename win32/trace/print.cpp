// print.cpp - how each kind of argument prints in a W32_TRACE line.
#include <cstdarg>
#include <cstdio>

#include "base/handle_table.h"
#include "base/show_names.h"
#include "trace/names.h"
#include "trace/trace.h"

namespace w32::trace {

// ---- Line -----------------------------------------------------------------------

void Line::Put(const char *s)
{
    // The `+ 1` holds back one byte for the terminator, so text that does not fit is cut without
    // notice and buf_ stays a valid C string.
    while (*s && n_ + 1 < sizeof buf_)
        buf_[n_++] = *s++;
    buf_[n_] = 0;
}

void Line::Put(char c)
{
    if (n_ + 1 < sizeof buf_) {
        buf_[n_++] = c;
        buf_[n_] = 0;
    }
}

void Line::Printf(const char *format, ...)
{
    // One call adds at most 127 characters and the rest is dropped by vsnprintf. Text of unknown
    // length, such as a program's strings, goes through Put or Quoted instead.
    char s[128];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(s, sizeof s, format, ap);
    va_end(ap);
    Put(s);
}

void Line::Quoted(const char *s)
{
    // The count stops at 257, one more than the other overload prints. That is enough to tell it
    // that the string goes on, and an unterminated buffer is not scanned further. A string of
    // exactly 256 characters prints whole.
    size_t n = 0;
    while (n <= 256 && s[n])
        n++;
    Quoted(s, n);
}

// The length decides where the text ends, not a NUL, so a zero byte inside a buffer prints as \x00
// and the text after it still shows.
void Line::Quoted(const char *s, size_t n)
{
    Put('"');
    for (size_t i = 0; i < n; i++) {
        // Reached when there is a 257th byte: the quote is closed first, so the dots stand outside
        // it and cannot be taken for part of the string.
        if (i == 256) {
            Put("\"...");
            return;
        }
        // Plain char may be signed. Without the cast a byte such as 0xE9 would be negative, would
        // pass for a control character and would print as \xffffffe9, not \xe9.
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': Put("\\\""); break;
        case '\\': Put("\\\\"); break;
        case '\n': Put("\\n"); break;
        case '\r': Put("\\r"); break;
        case '\t': Put("\\t"); break;
        default:
            if (c < 0x20 || c >= 0x7F)
                Printf("\\x%02x", c);
            else
                Put(char(c));
        }
    }
    Put('"');
}

void Line::Separator()
{
    // The first call after Clear prints nothing and sets more_; each later one puts the comma.
    // Calling this before every argument therefore leaves no comma at either end.
    if (more_)
        Put(", ");
    more_ = true;
}

void Line::Clear()
{
    n_ = 0;
    buf_[0] = 0;
    // Without this reset the first argument of the next line would start with a comma.
    more_ = false;
}

// ---- handles ----------------------------------------------------------------------

namespace {

// The kind a handle of the layer carries in its type tag, or nullptr.
const char *KindOfTag(uintptr_t v)
{
    // There is no default case, so a compiler can warn when a new HandleType lacks a name here.
    // None means the value carries no tag, and the caller's own kind is used.
    switch (HandleKind(v)) {
    case HandleType::Window: return "hwnd";
    case HandleType::MemoryDC:
    case HandleType::SurfaceDC: return "hdc";
    case HandleType::Bitmap: return "hbm";
    case HandleType::Icon: return "hicon";
    case HandleType::Cursor: return "hcursor";
    case HandleType::File: return "hfile";
    case HandleType::ResourceInfo: return "hrsrc";
    case HandleType::ResourceData: return "hglobal";
    case HandleType::None: return nullptr;
    }
    return nullptr;
}

// Prints a handle as a stable name instead of its value. The tag wins over `kind`, which comes
// from the C++ type: a bitmap passed as a GdiObject prints as hbm, not hgdiobj. NULL and
// INVALID_HANDLE_VALUE are dealt with first, so neither uses up a number in NameOf.
void PrintHandle(Line &l, const void *h, const char *kind)
{
    if (h == nullptr) {
        l.Put("NULL");
        return;
    }
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (h == INVALID_HANDLE_VALUE) {
        l.Put("INVALID_HANDLE_VALUE");
        return;
    }
    const char *tagged = KindOfTag(v);
    l.Put(NameOf(v, tagged ? tagged : kind));
}

}  // namespace

// ---- numbers, strings, handles ------------------------------------------------------

void Print(Line &l, int v) { l.Printf("%d", v); }
void Print(Line &l, unsigned v) { l.Printf("%u", v); }
// Each built-in integer type has its own overload because a Win32 typedef may be int-sized or
// long-sized depending on the ABI. With one of them gone, a call with that type would be
// ambiguous.
void Print(Line &l, long v) { l.Printf("%ld", v); }
void Print(Line &l, unsigned long v) { l.Printf("%lu", v); }
void Print(Line &l, long long v) { l.Printf("%lld", v); }
void Print(Line &l, unsigned long long v) { l.Printf("%llu", v); }

void Print(Line &l, const char *s)
{
    // NULL has to be tested first, since IS_INTRESOURCE also holds for 0 and would give "#0". The
    // ordinal test must precede Quoted, which reads through the pointer: MAKEINTRESOURCE(101)
    // prints as #101.
    if (s == nullptr)
        l.Put("NULL");
    else if (IS_INTRESOURCE(s))
        l.Printf("#%u", unsigned(reinterpret_cast<uintptr_t>(s)));
    else
        l.Quoted(s);
}

void Print(Line &l, const void *p) { PrintHandle(l, p, "ptr"); }
void Print(Line &l, HWND h) { PrintHandle(l, h, "hwnd"); }
void Print(Line &l, HDC h) { PrintHandle(l, h, "hdc"); }
void Print(Line &l, HBITMAP h) { PrintHandle(l, h, "hbm"); }
// HCURSOR is the same type as HICON in windows.h, so cursors come here too; their tag still makes
// them hcursor.
void Print(Line &l, HICON h) { PrintHandle(l, h, "hicon"); }
void Print(Line &l, HMENU h) { PrintHandle(l, h, "hmenu"); }
void Print(Line &l, HRSRC h) { PrintHandle(l, h, "hrsrc"); }
void Print(Line &l, GdiObject h) { PrintHandle(l, h.v, "hgdiobj"); }

// A procedure is an address, never a tagged handle.
void Print(Line &l, WNDPROC p)
{
    if (p == nullptr)
        l.Put("NULL");
    else
        l.Put(NameOf(reinterpret_cast<uintptr_t>(p), "wndproc"));
}

// The executable is "hinst"; any other module gets a name of its own.
void Print(Line &l, HINSTANCE h)
{
    if (IsExecutable(h))
        l.Put("hinst");
    else
        PrintHandle(l, h, "hmod");
}

// A system colour index + 1 stands for that colour's brush.
void Print(Line &l, HBRUSH h)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    // These small values must be caught before PrintHandle, which would name them like real
    // handles. COLOR_WINDOW is 5, so 6 prints as COLOR_WINDOW+1; COLOR_BTNFACE is 15, so its brush
    // prints as (HBRUSH)16. NULL falls through to PrintHandle.
    if (v == COLOR_WINDOW + 1)
        l.Put("COLOR_WINDOW+1");
    else if (v == COLOR_WINDOWTEXT + 1)
        l.Put("COLOR_WINDOWTEXT+1");
    else if (v != 0 && v <= 31)
        l.Printf("(HBRUSH)%u", unsigned(v));
    else
        PrintHandle(l, h, "hbrush");
}

void Print(Line &l, Color c) { l.Printf("0x%08x", unsigned(c.v)); }
void Print(Line &l, Atom a) { l.Printf("0x%04x", unsigned(a.v)); }

void Print(Line &l, Coord c)
{
    // CW_USEDEFAULT is 0x80000000, which would otherwise read as a huge negative coordinate.
    if (c.v == CW_USEDEFAULT)
        l.Put("CW_USEDEFAULT");
    else
        Print(l, c.v);
}

namespace {

struct Named {
    unsigned long value;
    const char *name;
};

// The name of `v` in `table`, or nullptr.
template <size_t N>
const char *NameIn(const Named (&table)[N], unsigned long v)
{
    // The whole value must match and the first entry wins, so this suits codes, not combined
    // flags.
    for (const Named &n : table)
        if (n.value == v)
            return n.name;
    return nullptr;
}

// Flags as NAME|NAME|0x..., 0 as "0". A table entry of several bits goes
// first and takes its bits.
template <size_t N>
void PrintFlags(Line &l, const Named (&table)[N], unsigned long v)
{
    if (v == 0) {
        l.Put('0');
        return;
    }
    bool any = false;
    // An entry matches when all its bits are still in v. For 0x10CF0000, WS_OVERLAPPEDWINDOW takes
    // 0x00CF0000 and WS_VISIBLE takes the rest, giving WS_OVERLAPPEDWINDOW|WS_VISIBLE.
    for (const Named &n : table)
        if ((v & n.value) == n.value) {
            if (any)
                l.Put('|');
            l.Put(n.name);
            // Taking the bits out keeps WS_CAPTION, WS_SYSMENU and the other parts of a combined
            // style from being printed again.
            v &= ~n.value;
            any = true;
        }
    // Bits that no entry names are shown in hex, so nothing in the value is lost.
    if (v != 0) {
        if (any)
            l.Put('|');
        l.Printf("0x%08lx", v);
    }
}

// Each table names the windows.h macros themselves: {WM_PAINT, "WM_PAINT"}.
#define W32_NAMED(macro) {(unsigned long)(macro), #macro}

// Order matters: WS_OVERLAPPEDWINDOW contains WS_CAPTION, which is WS_BORDER and WS_DLGFRAME
// together, so each must stand before its parts. WS_GROUP and WS_TABSTOP share their values with
// WS_MINIMIZEBOX and WS_MAXIMIZEBOX and print under those names.
const Named kWindowStyles[] = {
    W32_NAMED(WS_OVERLAPPEDWINDOW), W32_NAMED(WS_POPUP),        W32_NAMED(WS_CHILD),
    W32_NAMED(WS_MINIMIZE),         W32_NAMED(WS_VISIBLE),      W32_NAMED(WS_DISABLED),
    W32_NAMED(WS_CLIPSIBLINGS),     W32_NAMED(WS_CLIPCHILDREN), W32_NAMED(WS_MAXIMIZE),
    W32_NAMED(WS_CAPTION),          W32_NAMED(WS_BORDER),       W32_NAMED(WS_DLGFRAME),
    W32_NAMED(WS_VSCROLL),          W32_NAMED(WS_HSCROLL),      W32_NAMED(WS_SYSMENU),
    W32_NAMED(WS_THICKFRAME),       W32_NAMED(WS_MINIMIZEBOX),  W32_NAMED(WS_MAXIMIZEBOX),
};

const Named kClassStyles[] = {
    W32_NAMED(CS_VREDRAW), W32_NAMED(CS_HREDRAW), W32_NAMED(CS_DBLCLKS),
    W32_NAMED(CS_OWNDC),   W32_NAMED(CS_CLASSDC), W32_NAMED(CS_NOCLOSE),
};

// Raster operations are codes whose bits overlap, so they are looked up whole with NameIn and
// never go through PrintFlags.
const Named kRops[] = {
    W32_NAMED(SRCCOPY),   W32_NAMED(SRCPAINT),   W32_NAMED(SRCAND),  W32_NAMED(SRCINVERT),
    W32_NAMED(NOTSRCCOPY), W32_NAMED(PATCOPY),   W32_NAMED(BLACKNESS), W32_NAMED(WHITENESS),
};

// LR_DEFAULTCOLOR must stay out of this table: its value is 0, which the bit test in PrintFlags
// would match for every argument.
const Named kLoadFlags[] = {
    W32_NAMED(LR_MONOCHROME),      W32_NAMED(LR_COLOR),          W32_NAMED(LR_LOADFROMFILE),
    W32_NAMED(LR_LOADTRANSPARENT), W32_NAMED(LR_DEFAULTSIZE),    W32_NAMED(LR_VGACOLOR),
    W32_NAMED(LR_LOADMAP3DCOLORS), W32_NAMED(LR_CREATEDIBSECTION), W32_NAMED(LR_SHARED),
};

const Named kImageTypes[] = {W32_NAMED(IMAGE_BITMAP), W32_NAMED(IMAGE_ICON), W32_NAMED(IMAGE_CURSOR)};

const Named kDibUsages[] = {W32_NAMED(DIB_RGB_COLORS), W32_NAMED(DIB_PAL_COLORS)};

// An entry here gives a message its name and no more; how its wParam and lParam print is decided
// in the WParam and LParam overloads below.
const Named kMessages[] = {
    W32_NAMED(WM_NULL),          W32_NAMED(WM_CREATE),           W32_NAMED(WM_DESTROY),
    W32_NAMED(WM_MOVE),          W32_NAMED(WM_SIZE),             W32_NAMED(WM_ACTIVATE),
    W32_NAMED(WM_SETFOCUS),      W32_NAMED(WM_KILLFOCUS),        W32_NAMED(WM_PAINT),
    W32_NAMED(WM_CLOSE),         W32_NAMED(WM_QUIT),             W32_NAMED(WM_ERASEBKGND),
    W32_NAMED(WM_SHOWWINDOW),    W32_NAMED(WM_ACTIVATEAPP),      W32_NAMED(WM_GETMINMAXINFO),
    W32_NAMED(WM_WINDOWPOSCHANGING), W32_NAMED(WM_WINDOWPOSCHANGED), W32_NAMED(WM_NCCREATE),
    W32_NAMED(WM_NCDESTROY),     W32_NAMED(WM_NCCALCSIZE),       W32_NAMED(WM_NCPAINT),
    W32_NAMED(WM_NCACTIVATE),    W32_NAMED(WM_KEYDOWN),          W32_NAMED(WM_KEYUP),
    W32_NAMED(WM_CHAR),          W32_NAMED(WM_SYSKEYDOWN),       W32_NAMED(WM_SYSKEYUP),
    W32_NAMED(WM_SYSCHAR),       W32_NAMED(WM_SYSCOMMAND),
};

const Named kSizeKinds[] = {W32_NAMED(SIZE_RESTORED), W32_NAMED(SIZE_MINIMIZED), W32_NAMED(SIZE_MAXIMIZED)};

const Named kSysCommands[] = {
    W32_NAMED(SC_SIZE),  W32_NAMED(SC_MOVE),    W32_NAMED(SC_MINIMIZE), W32_NAMED(SC_MAXIMIZE),
    W32_NAMED(SC_CLOSE), W32_NAMED(SC_KEYMENU), W32_NAMED(SC_RESTORE),
};

#undef W32_NAMED

void PrintNamed(Line &l, const char *name, unsigned long v)
{
    if (name)
        l.Put(name);
    else
        l.Printf("%lu", v);
}

// wParam and lParam as 32 bits, so that both ABIs print them alike.
unsigned long Bits32(unsigned long long v) { return (unsigned long)(v & 0xFFFFFFFFu); }

}  // namespace

void Print(Line &l, Style s) { PrintFlags(l, kWindowStyles, s.v); }

// SW_ and the name W32_SHOW reads first for the state, or the number.
void Print(Line &l, ShowCmd c)
{
    if (const char *name = ShowStateName(c.v)) {
        l.Put("SW_");
        l.Put(name);
    } else {
        Print(l, unsigned(c.v));
    }
}

void Print(Line &l, Rop r)
{
    // A code outside the table prints in hex, as PATINVERT does: 0x005a0049.
    if (const char *name = NameIn(kRops, r.v))
        l.Put(name);
    else
        l.Printf("0x%08x", unsigned(r.v));
}

void Print(Line &l, StdHandleId n)
{
    // The three ids are -10, -11 and -12 as DWORDs. Any other id prints as an unsigned number, so
    // -1 would show as 4294967295.
    switch (n.v) {
    case STD_INPUT_HANDLE: l.Put("STD_INPUT_HANDLE"); return;
    case STD_OUTPUT_HANDLE: l.Put("STD_OUTPUT_HANDLE"); return;
    case STD_ERROR_HANDLE: l.Put("STD_ERROR_HANDLE"); return;
    }
    l.Printf("%u", unsigned(n.v));
}

// The text the buffer holds; NULL as NULL.
void Print(Line &l, Bytes b)
{
    // The buffer need not end in NUL; b.n bounds what is read.
    if (b.v == nullptr)
        l.Put("NULL");
    else
        l.Quoted(static_cast<const char *>(b.v), b.n);
}

// LR_DEFAULTCOLOR is no bit: 0 prints as its name.
void Print(Line &l, LoadFlags f)
{
    if (f.v == LR_DEFAULTCOLOR)
        l.Put("LR_DEFAULTCOLOR");
    else
        PrintFlags(l, kLoadFlags, f.v);
}

// IMAGE_BITMAP is 0, so these are looked up as codes: PrintFlags would print a plain 0 for it.
void Print(Line &l, ImageType t) { PrintNamed(l, NameIn(kImageTypes, t.v), t.v); }
void Print(Line &l, DibUsage u) { PrintNamed(l, NameIn(kDibUsages, u.v), u.v); }

void Print(Line &l, DibInit i)
{
    if (i.v == CBM_INIT)
        l.Put("CBM_INIT");
    else
        l.Printf("%u", unsigned(i.v));
}

void Print(Line &l, SystemImage n)
{
    // The name travels with the argument. The same id without n.system set prints as #32512, and
    // any other id or string goes the ordinary way.
    if (n.system && n.v == MAKEINTRESOURCE(32512))
        l.Put(n.systemName);
    else
        Print(l, n.v);
}

void Print(Line &l, MsgId m)
{
    // WM_USER is 0x0400, so 0x0405 prints as WM_USER+5. From 0x8000 up, and for system messages
    // missing from the table, the number is shown: WM_TIMER is 0x0113.
    if (const char *name = NameIn(kMessages, m.v))
        l.Put(name);
    else if (m.v >= WM_USER && m.v < 0x8000)
        l.Printf("WM_USER+%u", m.v - WM_USER);
    else
        l.Printf("0x%04x", m.v);
}

void Print(Line &l, WParam w)
{
    unsigned long v = Bits32(w.v);
    switch (w.msg) {
    case WM_ERASEBKGND:
        // Uses w.v and not v: on a 64-bit build the cut to 32 bits could change the handle, and it
        // would then get a different name.
        Print(l, reinterpret_cast<HDC>(w.v));
        return;
    case WM_SIZE:
        PrintNamed(l, NameIn(kSizeKinds, v), v);
        return;
    case WM_SYSCOMMAND:
        // The value is compared whole. SC_MOVE with extra low bits, 0xF012, finds no name and
        // prints as 61458.
        if (const char *name = NameIn(kSysCommands, v)) {
            l.Put(name);
            return;
        }
        break;
    }
    l.Printf("%lu", v);
}

void Print(Line &l, LParam p)
{
    switch (p.msg) {
    case WM_NCCREATE:
    case WM_CREATE:
        // The pointer is followed only for a message marked as sent, while the sender's structure
        // is still there. Otherwise lParam prints as a number at the end.
        if (p.sent && p.v != 0) {
            const CREATESTRUCTA &cs = *reinterpret_cast<const CREATESTRUCTA *>(p.v);
            l.Put("{lpCreateParams=");
            Print(l, static_cast<const void *>(cs.lpCreateParams));
            l.Put(", hInstance=");
            Print(l, cs.hInstance);
            l.Put(", hMenu=");
            Print(l, cs.hMenu);
            l.Put(", hwndParent=");
            Print(l, cs.hwndParent);
            l.Printf(", cy=%d, cx=%d, y=%d, x=%d, style=", cs.cy, cs.cx, cs.y, cs.x);
            // style is a signed LONG and WS_POPUP is its top bit; the cast keeps the 32-bit
            // pattern from being sign-extended where long is wider.
            Print(l, Style{DWORD(cs.style)});
            l.Put(", lpszName=");
            Print(l, cs.lpszName);
            l.Put(", lpszClass=");
            // A class may be given by atom instead of by name; the const char * overload then
            // prints its number, such as #49153 for 0xC001.
            Print(l, cs.lpszClass);
            l.Printf(", dwExStyle=%u}", unsigned(cs.dwExStyle));
            return;
        }
        break;
    case WM_NCCALCSIZE:  // a RECT, or NCCALCSIZE_PARAMS, which starts with one
        if (p.sent && p.v != 0) {
            Print(l, *reinterpret_cast<const RECT *>(p.v));
            return;
        }
        break;
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
        // No test of p.sent is needed, because the structure is not read.
        if (p.v != 0) {
            l.Put("{...}");
            return;
        }
        break;
    case WM_SIZE:
        // The low word is the width and the high word the height: 0x01E00280 prints as
        // MAKELPARAM(640, 480).
        l.Printf("MAKELPARAM(%u, %u)", unsigned(p.v & 0xFFFF), unsigned((p.v >> 16) & 0xFFFF));
        return;
    }
    // lParam is signed, so -1 widens to 64 one-bits; the mask brings it back to 0xffffffff on both
    // ABIs.
    unsigned long v = Bits32((unsigned long long)p.v);
    if (v == 0)
        l.Put('0');
    else
        l.Printf("0x%08lx", v);
}

// ---- structures ---------------------------------------------------------------------

void Print(Line &l, const RECT &r)
{
    l.Printf("{%d, %d, %d, %d}", int(r.left), int(r.top), int(r.right), int(r.bottom));
}

void Print(Line &l, const WNDCLASSA &wc)
{
    l.Put("{style=");
    PrintFlags(l, kClassStyles, wc.style);
    l.Put(", lpfnWndProc=");
    Print(l, wc.lpfnWndProc);
    l.Printf(", cbClsExtra=%d, cbWndExtra=%d, hInstance=", wc.cbClsExtra, wc.cbWndExtra);
    Print(l, wc.hInstance);
    l.Put(", hIcon=");
    Print(l, wc.hIcon);
    l.Put(", hCursor=");
    Print(l, wc.hCursor);
    l.Put(", hbrBackground=");
    Print(l, wc.hbrBackground);
    // Often MAKEINTRESOURCE rather than a string, and then printed as #n.
    l.Put(", lpszMenuName=");
    Print(l, wc.lpszMenuName);
    l.Put(", lpszClassName=");
    Print(l, wc.lpszClassName);
    l.Put('}');
}

// Never the time or the cursor point: they differ from run to run.
void Print(Line &l, const MSG &m)
{
    l.Put("{hwnd=");
    Print(l, m.hwnd);
    l.Put(", message=");
    Print(l, MsgId{m.message});
    l.Put(", wParam=");
    Print(l, WParam{m.message, m.wParam});
    l.Put(", lParam=");
    // `false` marks lParam as not sent, so a pointer in a retrieved message is never followed.
    Print(l, LParam{m.message, m.lParam, false});
    l.Put('}');
}

void Print(Line &l, const PAINTSTRUCT &ps)
{
    l.Put("{hdc=");
    Print(l, ps.hdc);
    l.Printf(", fErase=%d, rcPaint=", ps.fErase);
    Print(l, ps.rcPaint);
    l.Put('}');
}

void Print(Line &l, const BITMAP &bm)
{
    l.Printf("{bmType=%d, bmWidth=%d, bmHeight=%d, bmWidthBytes=%d, bmPlanes=%u, bmBitsPixel=%u, bmBits=",
             int(bm.bmType), int(bm.bmWidth), int(bm.bmHeight), int(bm.bmWidthBytes), unsigned(bm.bmPlanes),
             unsigned(bm.bmBitsPixel));
    // The address prints as a name such as ptr1, since the number itself could differ between
    // runs.
    Print(l, static_cast<const void *>(bm.bmBits));
    l.Put('}');
}

// A header shorter than a BITMAPINFOHEADER (a BITMAPCOREHEADER) prints as
// its size alone: the rest is not there to read.
void Print(Line &l, const BITMAPINFOHEADER &h)
{
    if (h.biSize < sizeof h) {
        l.Printf("{biSize=%u}", unsigned(h.biSize));
        return;
    }
    l.Printf("{biSize=%u, biWidth=%d, biHeight=%d, biPlanes=%u, biBitCount=%u, biCompression=%u, biSizeImage=%u, "
             "biClrUsed=%u}",
             unsigned(h.biSize), int(h.biWidth), int(h.biHeight), unsigned(h.biPlanes), unsigned(h.biBitCount),
             unsigned(h.biCompression), unsigned(h.biSizeImage), unsigned(h.biClrUsed));
}

// Each colour as the DWORD it is, so that a reserved byte shows.
void Print(Line &l, const BITMAPINFO &bmi)
{
    Print(l, bmi.bmiHeader);
    const BITMAPINFOHEADER &h = bmi.bmiHeader;
    // bmiColors is read only for an uncompressed 1-bit image with a plain 40-byte header. Other
    // depths print the header alone, and the limit on biClrUsed keeps the loop below within two
    // entries.
    if (h.biSize != sizeof h || h.biPlanes != 1 || h.biBitCount != 1 || h.biCompression != BI_RGB || h.biClrUsed > 2)
        return;
    const RGBQUAD *c = bmi.bmiColors;
    l.Put(" + {");
    // biClrUsed 0 means the full table, two colours at 1 bit. Blue is the low byte, so pure red
    // prints as 0x00ff0000, the reverse of a COLORREF. rgbReserved is made unsigned before the
    // shift because 24 places could reach the sign bit of an int.
    for (int i = 0; i < (h.biClrUsed ? int(h.biClrUsed) : 2); i++)
        l.Printf(i ? ", 0x%08x" : "0x%08x", unsigned(c[i].rgbBlue | c[i].rgbGreen << 8 | c[i].rgbRed << 16 |
                                                     unsigned(c[i].rgbReserved) << 24));
    l.Put('}');
}

void Print(Line &l, const STARTUPINFOA &si)
{
    l.Printf("{cb=%u, dwFlags=", unsigned(si.cb));
    // wShowWindow counts only when this flag is set, so its name is printed just then. The test is
    // for the flag alone: together with STARTF_USESTDHANDLES both fields print as numbers, dwFlags
    // as 257.
    if (si.dwFlags == STARTF_USESHOWWINDOW) {
        l.Put("STARTF_USESHOWWINDOW, wShowWindow=");
        Print(l, ShowCmd{si.wShowWindow});
    } else {
        l.Printf("%u, wShowWindow=%u", unsigned(si.dwFlags), unsigned(si.wShowWindow));
    }
    l.Put('}');
}

}  // namespace w32::trace
