// reliability.h - what the reliability tests share: files of their own in
// the output folder, ZantBug run headless with a session script, a small
// random source, and the samples heap_meter.c writes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_script.h"
#include "support/image.h"
#include "support/process.h"

namespace reliability {

// A file of this test's own in the output folder: ctest runs tests side by
// side.
inline std::string TestFile(const std::string &name)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(t->test_suite_name()) + "-" + t->name() + "-" + name;
    for (char &c : id)
        if (c == '/')
            c = '_';
    return testsupport::OutputPath(id);
}

// Run `exe` headless with W32_GDI_REPORT=1. The script's "png" commands
// (PngCommand) name files made with TestFile, listed in `shots`; they are
// removed first.
inline testsupport::RunResult RunHeadless(const std::string &exe, const std::string &script,
                                          const std::vector<std::string> &shots, std::vector<std::string> env = {},
                                          int timeoutMs = 20000)
{
    for (const std::string &s : shots)
        unlink(s.c_str());
    env.push_back("W32_DRIVER=headless");
    env.push_back("W32_HEADLESS_SCRIPT=" + script);
    env.push_back("W32_GDI_REPORT=1");
    return testsupport::RunProgram(exe, {}, env, timeoutMs);
}

// The environment that preloads the shared object at `path` into a program
// (heap_meter.so). LD_PRELOAD cuts its list at blanks and colons and knows
// no quotes, so the object goes by its file name alone, found through
// LD_LIBRARY_PATH, which cuts only at colons and semicolons: a checkout
// whose path holds blanks or quotes works.
inline std::vector<std::string> Preload(const std::string &path)
{
    size_t slash = path.rfind('/');
    return {"LD_PRELOAD=" + path.substr(slash + 1), "LD_LIBRARY_PATH=" + path.substr(0, slash)};
}

inline testsupport::Image Shot(const std::string &path)
{
    testsupport::Image img;
    EXPECT_TRUE(testsupport::ReadPng(path, &img)) << "no screenshot " << path;
    return img;
}

// The layer's report at exit of `program` (its path) that nothing was left.
inline std::string NoObjectsLeft(const std::string &program)
{
    return testsupport::SpeakerOf(program) + "0 GDI objects were still alive at exit.\n";
}

// Deterministic pseudo-random numbers (xorshift32).
struct Random {
    uint32_t s = 0x2545F491;
    int Under(uint32_t n)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return int(s % n);
    }
};

// One line of heap_meter.c: where it was taken ("file" or "put"), the heap
// in use in bytes, VmRSS and VmHWM in KiB.
struct Sample {
    std::string at;
    size_t heap = 0;
    long rss = 0, hwm = 0;
};

inline std::vector<Sample> ReadSamples(const std::string &path)
{
    std::vector<Sample> samples;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string h, r, m;
        Sample s;
        if (f >> s.at >> h >> s.heap >> r >> s.rss >> m >> s.hwm)
            samples.push_back(s);
    }
    return samples;
}

}  // namespace reliability
