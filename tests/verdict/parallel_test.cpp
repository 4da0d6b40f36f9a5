// parallel_test.cpp - the verdict's bands of work with several callers at
// once: each caller's range is covered exactly once, by its own work, and a
// band that throws fails its own caller only.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "verdict/parallel.h"

namespace {

using zantbug::verdict::ForEachBand;

// Runs ForEachBand `rounds` times over [0, n), each time counting how often
// every index was covered; false at the first round where one was not
// covered exactly once.
bool CoversEachOnce(int n, int rounds)
{
    std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
    for (int r = 0; r < rounds; r++) {
        for (auto &h : hits)
            h = 0;
        // A job overwritten by another caller's leaves indices of this one
        // uncovered, or covers them twice.
        ForEachBand(n, 1, [&](int begin, int end) {
            for (int i = begin; i < end; i++)
                hits[size_t(i)]++;
        });
        for (auto &h : hits)
            if (h != 1)
                return false;
    }
    return true;
}

TEST(ForEachBand, TwoCallersAtOnceEachGetTheirOwnBandsDone)
{
    bool ok[3] = {};
    // Different lengths, so that one caller's job is still queued while the
    // other's starts and ends.
    std::thread a([&] { ok[0] = CoversEachOnce(64, 3000); });
    std::thread b([&] { ok[1] = CoversEachOnce(7, 3000); });
    std::thread c([&] { ok[2] = CoversEachOnce(1000, 1000); });
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_TRUE(ok[2]);
}

TEST(ForEachBand, ABandThatThrowsFailsItsOwnCallerOnly)
{
    std::atomic<int> otherWrong{0}, thrown{0};
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop) {
            std::atomic<int> covered{0};
            ForEachBand(32, 1, [&](int begin, int end) { covered += end - begin; });
            if (covered != 32)
                otherWrong++;
        }
    });
    for (int r = 0; r < 500; r++) {
        try {
            ForEachBand(16, 1, [](int begin, int) {
                if (begin == 0)
                    throw std::runtime_error("band");
            });
        } catch (const std::runtime_error &) {
            thrown++;
        }
    }
    stop = true;
    other.join();
    EXPECT_EQ(thrown, 500);
    EXPECT_EQ(otherWrong, 0);
}

}  // namespace
