// call_order_test.cpp - ZantBug's calls as W32_TRACE records them, for one
// headless session, in every build: the order the program fixes, and the
// Windows executable under run-exe tracing exactly as the i386 Linux build.
//
// Each build runs as DIR/ZantBug.exe (a link to that build's program), so
// that GetCommandLineA gives all of them the same line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_script.h"
#include "support/image.h"
#include "support/process.h"

using namespace testsupport;

namespace {

// expose, resize, minimise and restore each repaint once after the first
// paint; the close destroys the window.
const char kSession[] = "expose 0 0 50 50; resize 300 200; minimize; restore; close";
constexpr int kPaints = 4;

// ---- the trace as a tree of calls -----------------------------------------------

struct Call {
    std::string head;  // Name(args)
    std::string tail;  // " = result; out = {...}", or empty
    std::vector<Call> children;

    std::string Text() const { return head + tail; }
    std::string Name() const { return head.substr(0, head.find('(')); }
    std::string Args() const { return head.substr(Name().size() + 1, head.size() - Name().size() - 2); }
};

// Where the parenthesis opened at `open` closes, skipping quoted strings.
size_t ClosingParen(const std::string &s, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < s.size(); i++) {
        if (s[i] == '"') {
            for (i++; i < s.size() && s[i] != '"'; i++)
                if (s[i] == '\\')
                    i++;
        } else if (s[i] == '(') {
            depth++;
        } else if (s[i] == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// Lines are "Name(args)TAIL" or "Name(args) {" ... "}TAIL", two spaces of
// indentation per level of nesting.
bool ParseTrace(const std::string &text, std::vector<Call> *top, std::string *why)
{
    std::vector<std::vector<Call> *> open{top};
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        size_t spaces = line.find_first_not_of(' ');
        std::string where = "line " + std::to_string(n) + " \"" + line + "\"";
        if (spaces == std::string::npos || spaces % 2 != 0) {
            *why = where + " is not a call";
            return false;
        }
        std::string rest = line.substr(spaces);
        bool closing = rest[0] == '}';
        if (closing && open.size() == 1) {
            *why = where + " closes nothing";
            return false;
        }
        if (spaces / 2 != open.size() - (closing ? 2 : 1)) {
            *why = where + " is not indented by its nesting";
            return false;
        }
        if (closing) {
            open.pop_back();
            open.back()->back().tail = rest.substr(1);
            continue;
        }
        size_t paren = rest.find('(');
        size_t close = paren == std::string::npos ? paren : ClosingParen(rest, paren);
        if (close == std::string::npos) {
            *why = where + " is not a call";
            return false;
        }
        open.back()->push_back(Call{rest.substr(0, close + 1), rest.substr(close + 1), {}});
        if (open.back()->back().tail == " {") {
            open.back()->back().tail.clear();
            open.push_back(&open.back()->back().children);
        }
    }
    if (open.size() != 1) {
        *why = "the trace ends inside a call";
        return false;
    }
    return true;
}

// The arguments of a call, split at the commas between them.
std::vector<std::string> SplitArgs(const std::string &args)
{
    std::vector<std::string> out(1);
    int depth = 0;
    for (size_t i = 0; i < args.size(); i++) {
        char c = args[i];
        if (c == '"') {
            size_t end = i + 1;
            while (end < args.size() && args[end] != '"')
                end += args[end] == '\\' ? 2 : 1;
            out.back() += args.substr(i, end + 1 - i);
            i = end;
            continue;
        }
        if (c == '{' || c == '(')
            depth++;
        else if (c == '}' || c == ')')
            depth--;
        if (c == ',' && depth == 0 && i + 1 < args.size() && args[i + 1] == ' ') {
            out.emplace_back();
            i++;
            continue;
        }
        out.back() += c;
    }
    return out;
}

// ---- patterns ---------------------------------------------------------------------

// "$name" in a pattern stands for one name or number of the trace (hwnd1,
// #101, 24); every use of the same $name must be the same text.
struct Bindings {
    std::map<std::string, std::string> vars;

    bool Match(const std::string &pattern, const std::string &text)
    {
        std::map<std::string, std::string> trial = vars;
        size_t i = 0, j = 0;
        auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#'; };
        while (i < pattern.size()) {
            if (pattern[i] == '$') {
                size_t v = ++i;
                while (i < pattern.size() && std::isalnum(static_cast<unsigned char>(pattern[i])))
                    i++;
                size_t t = j;
                while (j < text.size() && word(text[j]))
                    j++;
                std::string name = pattern.substr(v, i - v), value = text.substr(t, j - t);
                if (value.empty())
                    return false;
                auto [it, added] = trial.emplace(name, value);
                if (!added && it->second != value)
                    return false;
            } else if (j >= text.size() || pattern[i++] != text[j++]) {
                return false;
            }
        }
        if (j != text.size())
            return false;
        vars = trial;
        return true;
    }
};

void ExpectCalls(Bindings &b, const std::vector<Call> &calls, const std::vector<std::string> &patterns,
                 const std::string &where)
{
    ASSERT_EQ(calls.size(), patterns.size()) << where;
    for (size_t i = 0; i < calls.size(); i++)
        EXPECT_TRUE(b.Match(patterns[i], calls[i].Text()))
            << where << ", call " << i + 1 << ":\n  want " << patterns[i] << "\n  got  " << calls[i].Text();
}

// ---- running a build ----------------------------------------------------------------

struct Build {
    const char *name;
    std::string program;  // what DIR/ZantBug.exe links to
    bool underRunExe;
    int bitmapSize;   // sizeof(BITMAP) in that ABI
    int startupSize;  // sizeof(STARTUPINFOA)
};

void PrintTo(const Build &build, std::ostream *os)
{
    *os << build.name;
}

struct Traced {
    RunResult run;
    std::string path;   // what the program was started as
    std::string trace;  // the W32_TRACE file
};

// What the program of `build` begins its sentences with: the name it was
// started by, ZantBug.exe, or run-exe for the one that runs it.
std::string Says(const Build &build)
{
    return build.underRunExe ? SpeakerOf(RUN_EXE) : "ZantBug.exe: ";
}

Traced RunTraced(const Build &build, const std::string &dir, const std::vector<std::string> &extraEnv = {})
{
    Traced t;
    mkdir(dir.c_str(), 0755);
    t.path = dir + "/ZantBug.exe";
    std::string tracePath = dir + "/trace.txt";
    unlink(t.path.c_str());
    unlink(tracePath.c_str());
    EXPECT_EQ(symlink(build.program.c_str(), t.path.c_str()), 0) << t.path;
    std::vector<std::string> env = {"W32_DRIVER=headless", std::string("W32_HEADLESS_SCRIPT=") + kSession,
                                    "W32_TRACE=" + tracePath, "W32_SHOW", "W32_GDI_REPORT=1"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    if (build.underRunExe)
        t.run = RunProgram(RUN_EXE, {t.path}, env);
    else
        t.run = RunProgram(t.path, {}, env);
    std::ifstream in(tracePath);
    std::stringstream s;
    s << in.rdbuf();
    t.trace = s.str();
    return t;
}

// Each test's own folder: ctest runs tests side by side.
std::string TestDir()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char &c : name)
        if (c == '/')
            c = '-';
    return OutputPath(name);
}

// ---- what the program fixes ------------------------------------------------------------

// Each call of the window procedure, by message: the program's own calls
// inside it. Every other message goes to DefWindowProcA unchanged, and its
// result back.
void ExpectWindowProcedure(Bindings &b, const Build &build, const Call &call, std::map<std::string, int> *seen)
{
    std::vector<std::string> args = SplitArgs(call.Args());
    ASSERT_EQ(args.size(), 4u) << call.head;
    EXPECT_EQ(args[0], b.vars["hwnd"]) << "a message for another window: " << call.head;
    const std::string &msg = args[1];
    (*seen)[msg]++;
    std::string size = std::to_string(build.bitmapSize);
    std::string where = call.head;
    if (msg == "WM_CREATE") {
        EXPECT_EQ(call.tail, " = 0") << where;
        ExpectCalls(b, call.children,
                    {"GetModuleHandleA(NULL) = hinst", "LoadBitmapA(hinst, #101) = $card1", "LoadBitmapA(hinst, #102) = $card2"},
                    where);
        EXPECT_NE(b.vars["card1"], b.vars["card2"]);
    } else if (msg == "WM_PAINT") {
        EXPECT_EQ(call.tail, " = 0") << where;
        Bindings paint = b;  // each paint has DCs of its own
        ExpectCalls(paint, call.children,
                    {
                        "BeginPaint($hwnd, out) = $hdc; out = {hdc=$hdc, fErase=$erase, rcPaint={$l, $t, $r, $b}}",
                        "CreateCompatibleDC(NULL) = $mem",
                        "SelectObject($mem, $card1) = $old",
                        "SetBkColor($hdc, 0x000000ff) = $bk1",
                        "SetTextColor($hdc, 0x0000ff00) = $text1",
                        "GetObjectA($card1, " + size + ", out) = " + size +
                            "; out = {bmType=0, bmWidth=71, bmHeight=96, bmWidthBytes=10, bmPlanes=1, bmBitsPixel=1, bmBits=NULL}",
                        "BitBlt($hdc, 0, 0, 71, 96, $mem, 0, 0, SRCCOPY) = 1",
                        "SelectObject($mem, $card2) = $card1",
                        "SetBkColor($hdc, 0x000000ff) = 0x000000ff",
                        "SetTextColor($hdc, 0x0000ff00) = 0x0000ff00",
                        "GetObjectA($card2, " + size + ", out) = " + size +
                            "; out = {bmType=0, bmWidth=71, bmHeight=96, bmWidthBytes=10, bmPlanes=1, bmBitsPixel=1, bmBits=NULL}",
                        "BitBlt($hdc, 100, 0, 71, 96, $mem, 0, 0, SRCCOPY) = 1",
                        "SelectObject($mem, $old) = $card2",
                        "DeleteDC($mem) = 1",
                        "EndPaint($hwnd, {hdc=$hdc, fErase=$erase, rcPaint={$l, $t, $r, $b}}) = 1",
                    },
                    where);
        EXPECT_NE(paint.vars["hdc"], paint.vars["mem"]) << where;
    } else if (msg == "WM_DESTROY") {
        EXPECT_EQ(call.tail, " = 0") << where;
        ExpectCalls(b, call.children, {"DeleteObject($card1) = 1", "DeleteObject($card2) = 1", "PostQuitMessage(0)"},
                    where);
    } else {
        ExpectCalls(b, call.children, {"DefWindowProcA(" + call.Args() + ")" + call.tail}, where);
    }
}

// Walk the tree in call order: a call of the window procedure holds the
// program's calls, a call of the program's holds only calls of the window
// procedure (the layer's own calls are not traced).
void ExpectNested(Bindings &b, const Build &build, const Call &call, bool isProcedure, std::map<std::string, int> *seen)
{
    if (isProcedure)
        ExpectWindowProcedure(b, build, call, seen);
    for (const Call &c : call.children) {
        bool procedure = c.Name() == b.vars["proc"];
        if (!isProcedure) {
            EXPECT_TRUE(procedure) << "inside " << call.head << ", a call that is not the window procedure's: " << c.head;
        }
        ExpectNested(b, build, c, procedure, seen);
    }
}

void ExpectProgramOrder(const Build &build, const Traced &t)
{
    std::vector<Call> calls;
    std::string why;
    ASSERT_TRUE(ParseTrace(t.trace, &calls, &why)) << why << "\n" << t.trace;
    Bindings b;
    size_t i = 0;
    auto next = [&](const std::string &pattern) -> const Call * {
        if (i == calls.size()) {
            ADD_FAILURE() << "the trace ends before " << pattern;
            return nullptr;
        }
        EXPECT_TRUE(b.Match(pattern, calls[i].Text())) << "call " << i + 1 << ":\n  want " << pattern
                                                       << "\n  got  " << calls[i].Text();
        return &calls[i++];
    };
    // The start-up, then WinMain: register, create, show, update.
    next("GetStartupInfoA(out); out = {cb=" + std::to_string(build.startupSize) + ", dwFlags=0, wShowWindow=0}");
    next("GetModuleHandleA(NULL) = hinst");
    // The trace quotes a string as a headless script word is quoted.
    next("GetCommandLineA() = " + testsupport::ScriptWord(ProgramOnCommandLine(t.path)));
    next("LoadIconA(NULL, IDI_APPLICATION) = $icon");
    next("LoadCursorA(NULL, IDC_ARROW) = $cursor");
    next("RegisterClassA({style=0, lpfnWndProc=$proc, cbClsExtra=0, cbWndExtra=0, hInstance=hinst, hIcon=$icon, "
         "hCursor=$cursor, hbrBackground=COLOR_WINDOW+1, lpszMenuName=NULL, lpszClassName=\"ZantBug\"}) = $atom");
    next("CreateWindowExA(0, \"ZantBug\", \"ZANT Bug\", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 250, 150, "
         "NULL, NULL, hinst, NULL) = $hwnd");
    next("ShowWindow($hwnd, SW_SHOWDEFAULT) = 0");
    next("UpdateWindow($hwnd) = 1");
    // The message loop: each message got is translated and dispatched as
    // it came, until WM_QUIT; its wParam is the exit code.
    const std::string get = "GetMessageA(out, NULL, 0, 0) = 1; out = ";
    while (i < calls.size() && calls[i].Text().rfind(get, 0) == 0) {
        std::string msg = calls[i++].Text().substr(get.size());
        next("TranslateMessage(" + msg + ") = 0");
        next("DispatchMessageA(" + msg + ")" + (i < calls.size() ? calls[i].tail : ""));
    }
    next("GetMessageA(out, NULL, 0, 0) = 0; out = {hwnd=NULL, message=WM_QUIT, wParam=0, lParam=0}");
    next("ExitProcess(0)");
    EXPECT_EQ(i, calls.size()) << "calls after ExitProcess";

    std::map<std::string, int> seen;
    for (const Call &c : calls)
        ExpectNested(b, build, c, false, &seen);
    EXPECT_EQ(seen["WM_CREATE"], 1) << "the cards are loaded once per window";
    EXPECT_EQ(seen["WM_DESTROY"], 1);
    EXPECT_EQ(seen["WM_PAINT"], kPaints);
}

std::vector<Build> Builds()
{
    std::vector<Build> builds = {{"x86_64", ZANTBUG_EXE, false, 32, 104}};
    builds.push_back({"i386", ZANTBUG_I386, false, 24, 68});
    builds.push_back({"exe", ZANTBUG_PE_EXE, true, 24, 68});
    return builds;
}

class CallOrder : public ::testing::TestWithParam<Build> {};

TEST_P(CallOrder, IsTheOrderTheProgramFixes)
{
    Traced t = RunTraced(GetParam(), TestDir());
    EXPECT_FALSE(t.run.timedOut);
    EXPECT_EQ(t.run.exitCode, 0) << t.run.err;
    EXPECT_EQ(t.run.err, Says(GetParam()) + "0 GDI objects were still alive at exit.\n");
    ExpectProgramOrder(GetParam(), t);
}

INSTANTIATE_TEST_SUITE_P(Builds, CallOrder, ::testing::ValuesIn(Builds()),
                         [](const ::testing::TestParamInfo<Build> &p) { return std::string(p.param.name); });

// A trace that cannot be opened or written: one sentence, once, its value
// quoted, and the program runs on. /dev/full opens, and every write to it
// fails (No space left on device).
TEST(TraceFile, ThatCannotBeOpenedOrWrittenIsOneSentenceAndNoTrace)
{
    std::string dir = TestDir();
    struct Case {
        std::string value, sentence;
    };
    const Case cases[] = {
        {dir + "/missing/trace.txt", "ZantBug.exe: W32_TRACE=\"" + dir +
                                         "/missing/trace.txt\" cannot be opened for writing (No such file or "
                                         "directory), so there is no trace.\n"},
        {dir + "/missing/new\nline\x1B]2;title\x07", "ZantBug.exe: W32_TRACE=\"" + dir +
                                                         "/missing/new\\x0Aline\\x1B]2;title\\x07\" cannot be "
                                                         "opened for writing (No such file or directory), so there is "
                                                         "no trace.\n"},
        {"/dev/full", "ZantBug.exe: W32_TRACE=\"/dev/full\" cannot be written (No space left on device), so the trace "
                      "stops there.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Traced t = RunTraced(Builds()[0], dir, {"W32_TRACE=" + c.value});
        EXPECT_EQ(t.run.exitCode, 0) << t.run.err;
        EXPECT_EQ(t.run.err, c.sentence + Says(Builds()[0]) + "0 GDI objects were still alive at exit.\n");
    }
}

// The same session, run from the same path: the genuine executable under
// run-exe asks exactly what the i386 Linux build asks, byte for byte; the
// x86-64 build differs only in the sizes of BITMAP and STARTUPINFOA.
TEST(TraceAcrossBuilds, TheExecutableAndTheI386BuildAreByteIdenticalAndX8664DiffersOnlyInSizes)
{
    std::vector<Build> builds = Builds();
    std::string dir = TestDir();
    Traced x86_64 = RunTraced(builds[0], dir);
    Traced i386 = RunTraced(builds[1], dir);
    Traced exe = RunTraced(builds[2], dir);
    ASSERT_FALSE(i386.trace.empty());
    EXPECT_TRUE(exe.trace == i386.trace) << "--- i386\n" << i386.trace << "--- exe\n" << exe.trace;

    std::string normal = x86_64.trace;
    for (auto [from, to] : {std::pair<std::string, std::string>{", 32, out) = 32;", ", 24, out) = 24;"},
                            {"{cb=104,", "{cb=68,"}}) {
        for (size_t at = normal.find(from); at != std::string::npos; at = normal.find(from, at + to.size()))
            normal.replace(at, from.size(), to);
    }
    EXPECT_TRUE(normal == i386.trace) << "--- x86-64, sizes made i386\n" << normal << "--- i386\n" << i386.trace;
}

}  // namespace

namespace {

// ZantBugTest, the console program that asks the layer through the API
// itself: the Windows executable under run-exe traces exactly as the i386
// Linux build of the same source, call for call, and its calls reach the
// trace in their own words (the standard handle, the text written, a DIB's
// colours as DWORDs).
TEST(SelfCheckTrace, IsTheSameUnderRunExeAsInTheI386Build)
{
    std::string dir = TestDir();
    mkdir(dir.c_str(), 0755);
    auto traced = [&](const std::string &program, bool underRunExe, const std::string &name) {
        std::string sub = dir + "/" + name, path = sub + "/ZantBugTest.exe", tracePath = sub + "/trace.txt";
        mkdir(sub.c_str(), 0755);
        unlink(path.c_str());
        unlink(tracePath.c_str());
        EXPECT_EQ(symlink(program.c_str(), path.c_str()), 0) << path;
        std::vector<std::string> env = {"W32_TRACE=" + tracePath, "W32_RGBRESERVED"};
        RunResult r = underRunExe ? RunProgram(RUN_EXE, {path}, env) : RunProgram(path, {}, env);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::ifstream in(tracePath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string i386 = std::string(ZANTBUG_I386);
    std::string pe = std::string(ZANTBUG_PE_EXE);
    std::string native = traced(i386.substr(0, i386.rfind('/')) + "/ZantBugTest", false, "i386");
    std::string exe = traced(pe.substr(0, pe.rfind('/')) + "/ZantBugTest.exe", true, "exe");
    EXPECT_TRUE(native == exe) << "the i386 build's trace:\n" << native.substr(0, 3000) << "\nrun-exe's:\n"
                               << exe.substr(0, 3000);
    for (const char *line : {"GetStdHandle(STD_OUTPUT_HANDLE) = hfile1\n", "WriteFile(hfile1, \"TAP version 13\\n",
                             "GdiFlush() = 1\n"})
        EXPECT_NE(native.find(line), std::string::npos) << line;
    EXPECT_NE(native.find("+ {0x00000000, 0xffffffff}, DIB_RGB_COLORS"), std::string::npos)
        << "bitmap 102's white entry, its reserved byte 0xFF";
}

}  // namespace

namespace {

// Started with its standard output closed, the program is told there is
// none, and the trace file, opened first, never receives its TAP.
TEST(SelfCheckTrace, TakesNoClosedStandardOutputsPlace)
{
    std::string dir = TestDir();
    mkdir(dir.c_str(), 0755);
    std::string tracePath = dir + "/trace.txt";
    unlink(tracePath.c_str());
    std::string i386 = std::string(ZANTBUG_I386);
    std::string program = i386.substr(0, i386.rfind('/')) + "/ZantBugTest";
    RunResult r = RunProgram("/bin/sh", {"-c", "exec \"$0\" >&-", program}, {"W32_TRACE=" + tracePath, "W32_RGBRESERVED"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(tracePath);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().rfind("GetStdHandle(STD_OUTPUT_HANDLE) = NULL\n", 0), 0u) << s.str().substr(0, 500);
    EXPECT_EQ(s.str().find("TAP version"), std::string::npos);
}

}  // namespace
