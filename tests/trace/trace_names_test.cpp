// trace_names_test.cpp - a handle value the layer issues again names a new
// object in the trace, not the one that had it before.
//
// The trace is chosen on the process's first call into the layer, so this
// binary holds this one test.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/image.h"

namespace {

// A memory DC made and deleted over and over takes the same table slot each
// time, and the slot's generation comes round again after 255 of them.
TEST(TraceNames, AHandleValueIssuedAgainGetsANewName)
{
    std::string path = testsupport::OutputPath("trace_names.txt");
    ASSERT_EQ(setenv("W32_TRACE", path.c_str(), 1), 0);
    constexpr int kRounds = 300;
    std::set<HDC> values;
    for (int i = 0; i < kRounds; i++) {
        HDC dc = CreateCompatibleDC(NULL);
        ASSERT_NE(dc, nullptr);
        values.insert(dc);
        ASSERT_TRUE(DeleteDC(dc));
    }
    ASSERT_LT(values.size(), size_t(kRounds)) << "no value came round again, so this tests nothing";

    std::ifstream in(path);
    std::stringstream trace;
    trace << in.rdbuf();
    std::string want;
    for (int i = 1; i <= kRounds; i++)
        want += "CreateCompatibleDC(NULL) = hdc" + std::to_string(i) + "\nDeleteDC(hdc" + std::to_string(i) + ") = 1\n";
    EXPECT_TRUE(trace.str() == want) << trace.str().substr(0, 2000);
}

}  // namespace
