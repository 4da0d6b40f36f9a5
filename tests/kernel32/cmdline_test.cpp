// cmdline_test.cpp - finding WinMain's lpCmdLine in a process command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel32/cmdline.h"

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

}  // namespace
