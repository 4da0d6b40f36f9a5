// headless.cpp - a display that exists only in memory, for tests and
// screenshots without an X server.
//
// It plays a window manager from a script: W32_HEADLESS_SCRIPT holds
// commands separated by ';' or newlines, run one at a time whenever the
// program waits for events, so every command sees the program idle. The
// commands, what each takes and does, are the table kVerbs below.
//
// W32_HEADLESS_SCRIPT=@FILE reads the commands from FILE instead: one
// environment variable holds at most 128 KiB on Linux, too little for a
// long session. FILE may hold at most 1 MiB, and no NUL byte.
//
// A session fails when a screenshot cannot be written, the script cannot be
// read, or the program ends before the script is done: each says why in one
// sentence, and the process then ends with status 1 even if the program
// returned 0 (k32::RecordFailure), so that lost work never passes for
// success.
//
// Words are separated by blanks; a word in double quotes may hold blanks,
// ';' and newlines, and a backslash takes the next character as it is
// (png "my shots/first.png", png my\ shots/first.png).
//
// Commands act on the first window that still exists. When the script is
// done the window is closed, as if the user had clicked its close button.
// The display starts black: what a PNG shows in black was never presented.
// A maximised window fills the 1024 x 768 screen less its caption.
// W32_HEADLESS_TRACE=1 prints every presented rectangle on stdout as
// "present LEFT TOP RIGHT BOTTOM".
#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/say.h"
#include "base/std_descriptors.h"
#include "driver/driver.h"
#include "kernel32/process.h"

namespace w32::drv {

struct HeadlessWindow : DisplayWindow {
    HWND hwnd;
    Surface shown;  // what the display shows: presented pixels only
    ShowState state = ShowState::Hidden;
    int normalWidth = 0, normalHeight = 0;  // size to restore from maximised
};

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kCaption = 23;
constexpr size_t kMaxScriptFile = size_t(1) << 20;
constexpr int kMaxSide = 16384;  // of a window: at most 1 GiB of pixels
constexpr size_t kPathLimit = 256;  // of a file name quoted in a message

struct Command {
    std::string verb;
    std::vector<std::string> args;
    int line;
};

#pragma weak png_image_write_to_stdio
using PngWriteFn = decltype(&png_image_write_to_stdio);

// What the headless display remembers.
struct HeadlessState {
    std::vector<Command> script;
    size_t next = 0;           // the next command to run
    bool closedAtEnd = false;  // the script is done and the windows were asked to close
    bool trace = false;        // W32_HEADLESS_TRACE
    std::vector<HeadlessWindow *> windows;  // oldest first
    // libpng's writer, looked for at the first screenshot (PngWriter).
    bool pngTried = false;
    PngWriteFn pngWrite = nullptr;
    std::string pngFailure;  // why there is none
};
HeadlessState g_headless;

// Split the script into commands of words. Blanks separate words, ';' and
// newlines separate commands. Inside double quotes blanks, ';' and newlines
// belong to the word, and everywhere a backslash takes the next character
// as it is, so that any file name can be written: png "my shots/a \"b\".png".
bool SplitScript(const std::string &all, std::vector<Command> *out)
{
    int n = 1;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    auto endWord = [&] {
        if (inWord)
            words.push_back(word);
        word.clear();
        inWord = false;
    };
    auto endCommand = [&] {
        endWord();
        if (!words.empty())
            out->push_back(Command{words[0], std::vector<std::string>(words.begin() + 1, words.end()), n});
        words.clear();
        n++;
    };
    for (size_t i = 0; i < all.size(); i++) {
        char ch = all[i];
        if (ch == '\\') {
            if (i + 1 == all.size()) {
                Say("headless script command %d ends in a backslash, which escapes nothing.", n);
                return false;
            }
            word += all[++i];
            inWord = true;
        } else if (quoted) {
            if (ch == '"')
                quoted = false;
            else
                word += ch;
        } else if (ch == '"') {
            quoted = inWord = true;
        } else if (ch == ';' || ch == '\n') {
            endCommand();
        } else if (std::isspace((unsigned char)ch)) {
            endWord();
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (quoted) {
        Say("headless script command %d opens a quote that is never closed.", n);
        return false;
    }
    endCommand();
    return true;
}

bool ToInt(const std::string &s, int *out)
{
    char *end;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != 0 || v < -100000 || v > 100000)
        return false;
    *out = int(v);
    return true;
}

// libpng, loaded on the first screenshot: a session that takes none does
// not load it (nor zlib behind it) at start-up. The soname is the one of the
// header compiled against. A program linked statically (the packaged
// run-exe, which must run where no i386 libraries are installed) has
// libpng linked in: the weak reference then finds it.
#define W32_STR2(x) #x
#define W32_STR(x) W32_STR2(x)

PngWriteFn PngWriter(std::string *why)
{
    static const char kLibpng[] = "libpng" W32_STR(PNG_LIBPNG_VER_DLLNUM) ".so." W32_STR(PNG_LIBPNG_VER_SONUM);
    HeadlessState &h = g_headless;
    if (!h.pngTried) {
        h.pngTried = true;
        h.pngWrite = &png_image_write_to_stdio;  // null unless linked in
        if (!h.pngWrite) {
            void *lib = dlopen(kLibpng, RTLD_NOW | RTLD_LOCAL);
            if (lib)
                h.pngWrite = reinterpret_cast<PngWriteFn>(dlsym(lib, "png_image_write_to_stdio"));
            if (!h.pngWrite)
                h.pngFailure = std::string(kLibpng) + " cannot be loaded (" + dlerror() + ")";
        }
    }
    *why = h.pngFailure;
    return h.pngWrite;
}

// Write the picture to `path`; false with the reason (the system's or
// libpng's words) in `why`.
bool WritePng(const std::string &path, const Surface &s, std::string *why)
{
    if (s.width <= 0 || s.height <= 0) {
        *why = "the window has no pixels (" + std::to_string(s.width) + " x " + std::to_string(s.height) + ")";
        return false;
    }
    PngWriteFn write = PngWriter(why);
    if (write == nullptr)
        return false;
    std::vector<png_byte> rgb(size_t(s.width) * s.height * 3);
    for (size_t i = 0; i < s.pixels.size(); i++) {
        rgb[3 * i] = png_byte(s.pixels[i] >> 16);
        rgb[3 * i + 1] = png_byte(s.pixels[i] >> 8);
        rgb[3 * i + 2] = png_byte(s.pixels[i]);
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(s.width);
    img.height = png_uint_32(s.height);
    img.format = PNG_FORMAT_RGB;
    HoldStandardDescriptors();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    // A full disk shows at the latest when the last buffer goes out.
    errno = 0;
    bool ok = write(&img, f, 0, rgb.data(), 0, nullptr) && std::fflush(f) == 0;
    if (!ok)
        *why = errno != 0 ? std::strerror(errno) : img.message;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        *why = std::strerror(errno);
    }
    return ok;
}

UINT KeyCode(std::string name, bool *alt)
{
    for (char &c : name)
        c = char(std::tolower((unsigned char)c));
    *alt = name.rfind("alt+", 0) == 0;
    if (*alt)
        name.erase(0, 4);
    if (name == "f4")
        return VK_F4;
    if (name == "escape")
        return VK_ESCAPE;
    if (name == "return")
        return VK_RETURN;
    if (name == "space")
        return VK_SPACE;
    if (name.size() == 1 && std::isalnum((unsigned char)name[0]))
        return UINT(std::toupper((unsigned char)name[0]));
    return 0;
}

// Give the display's picture this size. When memory does not allow it the
// picture keeps its old size, which is harmless: Present copies nothing
// until the picture can take the surface's size, and tries again at every
// paint. True if the picture has the size.
bool ResizePicture(HeadlessWindow *w, int width, int height)
{
    return w->shown.Resize(width, height);
}

// The window's state; a change to or from maximised resizes the client
// area, and the picture with it when memory allows.
void SetState(HeadlessWindow *w, ShowState state)
{
    ShowState old = w->state;
    w->state = state;
    if (state == ShowState::Maximized && old != ShowState::Maximized) {
        w->normalWidth = w->shown.width;
        w->normalHeight = w->shown.height;
        const int width = kScreenWidth, height = kScreenHeight - kCaption;
        (void)ResizePicture(w, width, height);
        InputResize(w->hwnd, width, height);
    } else if (old == ShowState::Maximized && state == ShowState::Normal) {
        (void)ResizePicture(w, w->normalWidth, w->normalHeight);
        InputResize(w->hwnd, w->normalWidth, w->normalHeight);
    }
}

// ---- the script's commands -------------------------------------------------------
//
// Each runs against `w`, the first window that still exists. A report to
// the core may end with the window destroyed (its procedure may call
// DestroyWindow from any message), so after one only the handle is used.

void Skip(const Command &c, const char *what)
{
    Say("headless script command %d (%s) has %s; it is skipped.", c.line, Quoted(c.verb).c_str(), what);
}

bool ToRect(const Command &c, RECT *r)
{
    int x, y, cx, cy;
    if (!ToInt(c.args[0], &x) || !ToInt(c.args[1], &y) || !ToInt(c.args[2], &cx) || !ToInt(c.args[3], &cy))
        return false;
    *r = RECT{x, y, x + cx, y + cy};
    return true;
}

void Png(const Command &c, HeadlessWindow *w)
{
    std::string why;
    if (!WritePng(c.args[0], w->shown, &why)) {
        Say("the screenshot %s cannot be written: %s.", Quoted(c.args[0], kPathLimit).c_str(), why.c_str());
        k32::RecordFailure();
    }
}

void Expose(const Command &c, HeadlessWindow *w)
{
    RECT r;
    if (!ToRect(c, &r))
        return Skip(c, "a bad number");
    InputDamage(w->hwnd, r);
}

void Resize(const Command &c, HeadlessWindow *w)
{
    int cx, cy;
    if (!ToInt(c.args[0], &cx) || !ToInt(c.args[1], &cy) || cx < 0 || cy < 0)
        return Skip(c, "a bad size");
    if (cx > kMaxSide || cy > kMaxSide)
        return Skip(c, "a size past the display's largest window, 16384 x 16384");
    if (!w->shown.Resize(cx, cy))
        return Skip(c, "a size whose pixels do not fit in memory");
    InputResize(w->hwnd, cx, cy);
}

void Minimize(const Command &, HeadlessWindow *w)
{
    if (w->state != ShowState::Hidden && w->state != ShowState::Minimized) {
        w->state = ShowState::Minimized;
        InputShowState(w->hwnd, ShowState::Minimized);
    }
}

void Restore(const Command &, HeadlessWindow *w)
{
    HWND hwnd = w->hwnd;
    if (w->state == ShowState::Minimized) {
        w->state = ShowState::Normal;
        InputShowState(hwnd, ShowState::Normal);
    } else if (w->state == ShowState::Maximized) {
        SetState(w, ShowState::Normal);
        InputShowState(hwnd, ShowState::Normal);
    }
}

void Maximize(const Command &, HeadlessWindow *w)
{
    HWND hwnd = w->hwnd;
    if (w->state == ShowState::Normal || w->state == ShowState::Minimized) {
        SetState(w, ShowState::Maximized);
        InputShowState(hwnd, ShowState::Maximized);
    }
}

void Key(const Command &c, HeadlessWindow *w)
{
    bool alt;
    UINT vk = KeyCode(c.args[0], &alt);
    if (vk == 0)
        return Skip(c, "an unknown key");
    HWND hwnd = w->hwnd;
    InputKey(hwnd, vk, true, alt);
    InputKey(hwnd, vk, false, alt);
}

void Close(const Command &, HeadlessWindow *w)
{
    InputCloseRequest(w->hwnd);
}

void Scribble(const Command &c, HeadlessWindow *w)
{
    RECT r;
    if (!ToRect(c, &r))
        return Skip(c, "a bad number");
    for (int j = std::max<int>(r.top, 0); j < r.bottom && j < w->shown.height; j++)
        for (int i = std::max<int>(r.left, 0); i < r.right && i < w->shown.width; i++)
            w->shown.Row(j)[i] = 0xFF00FF;
}

struct Verb {
    const char *name;
    size_t args;
    void (*run)(const Command &c, HeadlessWindow *w);
};

const Verb kVerbs[] = {
    {"png", 1, Png},            // png FILE: write what the display shows of the window to FILE
    {"expose", 4, Expose},      // expose X Y W H: the display lost that part of the client area
    {"resize", 2, Resize},      // resize W H: the user resized the client area to W x H (at most
                                //   16384 x 16384; a larger size is skipped with a sentence)
    {"minimize", 0, Minimize},  // minimize: the user minimised the window
    {"restore", 0, Restore},    // restore: the user restored it
    {"maximize", 0, Maximize},  // maximize: the user maximised it
    {"key", 1, Key},            // key [alt+]NAME: a key press and release (NAME: f4, escape, return,
                                //   space, a letter or a digit)
    {"close", 0, Close},        // close: the user closed the window
    {"scribble", 4, Scribble},  // scribble X Y W H: paint that part of the display magenta behind
                                //   the program's back, to see what a later paint touches
};

const Verb *FindVerb(const std::string &name)
{
    for (const Verb &v : kVerbs)
        if (name == v.name)
            return &v;
    return nullptr;
}

// Run one command of the script, checked when it was read.
void RunCommand(const Command &c, HeadlessWindow *w)
{
    FindVerb(c.verb)->run(c, w);
}

bool ParseScript(const std::string &all)
{
    size_t nul = all.find('\0');
    if (nul != std::string::npos) {
        Say("the headless script holds a NUL byte (byte %zu), which no command may hold.", nul + 1);
        return false;
    }
    std::vector<Command> commands;
    if (!SplitScript(all, &commands))
        return false;
    static const char *const kCounts[] = {"no arguments", "one argument", "two arguments", "three arguments",
                                          "four arguments"};
    for (const Command &c : commands) {
        const Verb *v = FindVerb(c.verb);
        if (v == nullptr) {
            Say("headless script command %d (%s) is not a command.", c.line, Quoted(c.verb).c_str());
            return false;
        }
        if (c.args.size() != v->args) {
            // Words past the last argument may be one argument split at its
            // blanks.
            Say("headless script command %d (%s) takes %s%s.", c.line, Quoted(c.verb).c_str(), kCounts[v->args],
                c.args.size() > v->args && v->args > 0 ? "; one that holds a blank must be in double quotes" : "");
            return false;
        }
    }
    g_headless.script = std::move(commands);
    return true;
}

// The script W32_HEADLESS_SCRIPT holds, or names after an '@'.
bool ReadScript(std::string *out)
{
    const char *v = std::getenv("W32_HEADLESS_SCRIPT");
    if (v == nullptr || *v != '@') {
        out->assign(v ? v : "");
        return true;
    }
    std::string name = Quoted(v + 1, kPathLimit);
    FILE *f = std::fopen(v + 1, "rb");
    if (f == nullptr) {
        Say("the headless script %s cannot be read: %s.", name.c_str(), std::strerror(errno));
        return false;
    }
    char buf[4096];
    size_t n;
    bool tooLong = false;
    while (!tooLong && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        tooLong = out->size() + n > kMaxScriptFile;
        if (!tooLong)
            out->append(buf, n);
    }
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (tooLong) {
        Say("the headless script %s is larger than 1 MiB, the most a script may hold.", name.c_str());
        return false;
    }
    if (err != 0) {
        Say("the headless script %s cannot be read: %s.", name.c_str(), std::strerror(err));
        return false;
    }
    return true;
}

bool Open()
{
    g_headless.trace = EnvSwitch("W32_HEADLESS_TRACE");
    std::string script;
    return ReadScript(&script) && ParseScript(script);
}

DisplayWindow *Create(HWND hwnd, const WindowDesc &desc)
{
    HeadlessWindow *w = new HeadlessWindow{{}, hwnd, {}, ShowState::Hidden, desc.clientWidth, desc.clientHeight};
    (void)ResizePicture(w, desc.clientWidth, desc.clientHeight);
    g_headless.windows.push_back(w);
    return w;
}

void SetShowState(DisplayWindow *dw, ShowState state)
{
    SetState(static_cast<HeadlessWindow *>(dw), state);
}

void Present(DisplayWindow *dw, const Surface &surface, const RECT *rects, int count)
{
    HeadlessWindow *w = static_cast<HeadlessWindow *>(dw);
    // The copy below needs the display's picture at the surface's size.
    if (!ResizePicture(w, surface.width, surface.height))
        return;
    for (int i = 0; i < count; i++) {
        RECT r = rects[i];
        if (g_headless.trace)
            std::printf("present %d %d %d %d\n", int(r.left), int(r.top), int(r.right), int(r.bottom));
        LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, surface.width);
        if (left >= right)
            continue;
        for (LONG y = std::max<LONG>(r.top, 0); y < r.bottom && y < surface.height; y++)
            std::memcpy(w->shown.Row(y) + left, surface.Row(y) + left, size_t(right - left) * sizeof(uint32_t));
    }
}

void WaitEvents()
{
    if (g_headless.windows.empty()) {
        Say("the program waits for messages but has no window left; ending it.");
        k32::EndProcess(1, k32::Ending::LayerGivesUp);
    }
    HeadlessWindow *w = g_headless.windows.front();
    if (g_headless.next < g_headless.script.size()) {
        RunCommand(g_headless.script[g_headless.next++], w);
        return;
    }
    if (!g_headless.closedAtEnd) {
        g_headless.closedAtEnd = true;
        // A session with nothing to do would end in silence, and nothing
        // would tell why no screenshot was taken.
        if (g_headless.script.empty())
            Say("W32_HEADLESS_SCRIPT gives the headless session nothing to do, so its window is closed; set it to "
                "commands such as \"png shot.png\" to take a screenshot.");
        for (HeadlessWindow *each : g_headless.windows)
            InputCloseRequest(each->hwnd);
        return;
    }
    Say("the headless session is over and the program did not end; ending it.");
    k32::EndProcess(1, k32::Ending::LayerGivesUp);
}

void Destroy(DisplayWindow *dw)
{
    HeadlessWindow *w = static_cast<HeadlessWindow *>(dw);
    for (size_t i = 0; i < g_headless.windows.size(); i++)
        if (g_headless.windows[i] == w)
            g_headless.windows.erase(g_headless.windows.begin() + long(i));
    delete w;
}

void ScreenSize(int *width, int *height)
{
    *width = kScreenWidth;
    *height = kScreenHeight;
}

// Once WinMain has returned: the commands the program did not wait for are
// lost work.
void Finish()
{
    if (g_headless.next < g_headless.script.size()) {
        const Command &c = g_headless.script[g_headless.next];
        Say("the program ended before headless script command %d (%s) could run.", c.line, Quoted(c.verb).c_str());
        k32::RecordFailure();
    }
}

}  // namespace

const Driver HeadlessDriver = {
    Open, Create, SetShowState, Present, WaitEvents, Destroy, ScreenSize, Finish,
};

}  // namespace w32::drv
