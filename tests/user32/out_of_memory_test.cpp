// out_of_memory_test.cpp - memory running out inside an exported function:
// the function gives its documented failure result and says so in one
// sentence, the exception goes no further, and the layer works on.
//
// This program replaces operator new: while g_failAllocations is set,
// every allocation throws bad_alloc, as when memory is exhausted.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "support/process.h"

namespace {

bool g_failAllocations = false;

}  // namespace

void *operator new(size_t size)
{
    if (g_failAllocations)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The pair of the operator new above (GCC cannot see that they match).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
// The layer also allocates with new (std::nothrow); that form must come from
// the same heap, or its delete frees what another allocator gave out.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return g_failAllocations ? nullptr : std::malloc(size ? size : 1);
}
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A class name too long to be kept without allocating, new on every call.
std::string NewClassName()
{
    static int n = 0;
    return "a window class with a name longer than any small-string buffer, number " + std::to_string(++n);
}

struct Case {
    const char *name;
    std::function<long long()> call;  // the exported function, called while memory is out
    long long failure;                // its documented failure result
};

class OutOfMemory : public ::testing::TestWithParam<Case> {};

TEST_P(OutOfMemory, GivesTheFailureResultAndOneSentenceAndTheLayerWorksOn)
{
    const Case &c = GetParam();
    ::testing::internal::CaptureStderr();
    g_failAllocations = true;
    long long result = 0;
    bool escaped = false;
    try {
        result = c.call();
    } catch (...) {
        escaped = true;
    }
    g_failAllocations = false;
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(escaped) << c.name << " let an exception out";
    EXPECT_EQ(result, c.failure);
    EXPECT_EQ(err, testsupport::OwnSpeaker() + c.name + " failed: there is not enough memory.\n");
    // With memory back, the same call succeeds.
    EXPECT_NE(c.call(), c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Exported, OutOfMemory,
    ::testing::Values(
        Case{"CreateCompatibleDC",
             [] {
                 HDC dc = CreateCompatibleDC(nullptr);
                 return (long long)(dc != nullptr && DeleteDC(dc));
             },
             0},
        Case{"PostMessageA",
             [] {
                 // A queue of its own size each time, so the post must allocate.
                 static int n = 0;
                 n++;
                 BOOL posted = TRUE;
                 for (int i = 0; i < 64 * n && posted; i++)
                     posted = PostMessageA(nullptr, WM_USER, 0, 0);
                 MSG m;
                 while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                 }
                 return (long long)posted;
             },
             0}),
    [](const auto &info) { return std::string(info.param.name); });

// RegisterClassA copies the class name, so its name is made before memory
// runs out.
TEST(OutOfMemory, RegisterClassAGivesZero)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    std::string name = NewClassName();
    wc.lpszClassName = name.c_str();
    ::testing::internal::CaptureStderr();
    g_failAllocations = true;
    ATOM atom = 1;
    bool escaped = false;
    try {
        atom = RegisterClassA(&wc);
    } catch (...) {
        escaped = true;
    }
    g_failAllocations = false;
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(escaped);
    EXPECT_EQ(atom, 0);
    EXPECT_EQ(err, testsupport::OwnSpeaker() + "RegisterClassA failed: there is not enough memory.\n");
    EXPECT_NE(RegisterClassA(&wc), 0);
}

}  // namespace
