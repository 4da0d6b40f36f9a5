// cmdline_test.cpp - finding WinMain's lpCmdLine in a process command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel32/cmdline.h"
#include "kernel32/process.h"

namespace {

// Each row: a command line and the tail a C runtime would hand to WinMain.
TEST(CommandLineTail, SkipsTheProgramNameAndTheBlanksAfterIt)
{
    struct Case {
        const char *line;
        const char *tail;
    } const cases[] = {
        {"zantbug", ""},
        {"zantbug a b", "a b"},
        {"zantbug    a", "a"},
        {"zantbug\t\ta", "a"},
        {"zantbug\targ", "arg"},
        {"zantbug \t a  ", "a  "},
        {"zantbug   ", ""},
        {"zantbug \"a b\"", "\"a b\""},
        {"\"zantbug\" a", "a"},
        {"\"C:\\Program Files\\ZantBug.exe\" -x", "-x"},
        {"\"C:\\Program Files\\ZantBug.exe\"", ""},
        {"\"C:\\Program\tFiles\\ZantBug.exe\"\t-x", "-x"},
        {"\"zantbug\"arg", "arg"},
        {"\"\" a", "a"},
        {"\"C:\\Program Files\\ZantBug.exe -x", ""},
        {"\"", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("line [" + std::string(c.line) + "]");
        std::string buffer(c.line);
        LPSTR line = buffer.data();
        LPSTR tail = w32::CommandLineTail(line);
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(std::string(tail), c.tail);
        EXPECT_EQ(tail - line, std::ptrdiff_t(std::strlen(c.line) - std::strlen(c.tail)))
            << "not a pointer into the line";
    }
}

// The start-up writes argv as the process's command line: whatever the
// program's file is called, the tail taken off that line is the arguments,
// quoted as the C runtime reads them back. A name with blanks and a quote
// once left the tail starting inside the name.
TEST(CommandLineTail, OfTheProcessLineIsTheArgumentsWhateverTheProgramIsCalled)
{
    const char *const names[] = {
        "zantbug",
        "/opt/Zant Bug/ZantBug",
        "/opt/Zant\tBug/ZantBug",
        "./zant\"bug",
        "/tmp/a \"b\" c/ZantBug",
        "\"zantbug",
        "/tmp/ends in\\",
        "",
    };
    for (const char *name : names) {
        SCOPED_TRACE(std::string("program name [") + name + "]");
        std::string copies[3] = {name, "a", "b c"};
        char *argv[] = {copies[0].data(), copies[1].data(), copies[2].data(), nullptr};
        w32::k32::InitProcess(3, argv);
        EXPECT_EQ(std::string(w32::CommandLineTail(GetCommandLineA())), "a \"b c\"") << GetCommandLineA();
    }
}

}  // namespace
