#include "llm/kernels/ThreadPool.h"

#include <gtest/gtest.h>
#include <thread>

namespace llm {
namespace {

// Runs of every size back to back, as a token's steps come, and from several callers at once:
// every index runs exactly once per run, and only within it.
TEST(ThreadPoolTest, EveryIndexRunsOnceInEachRun) {
    ThreadPool pool(4);
    EXPECT_EQ(pool.size(), 4);
    const auto caller = [&](int seed) {
        for (int run = 0; run < 300; ++run) {
            const int64_t count = (run * 7 + seed) % 50;
            std::vector<std::atomic<int>> hits(size_t(count) + 1);
            pool.run(count, [&](int64_t i) { hits[size_t(i)].fetch_add(1); });
            for (int64_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << "run " << run << " index " << i;
            ASSERT_EQ(hits[size_t(count)].load(), 0);
        }
    };
    std::thread other(caller, 3);
    caller(0);
    other.join();
}

TEST(ThreadPoolTest, OneThreadRunsOnTheCaller) {
    ThreadPool pool(1);
    const auto self = std::this_thread::get_id();
    int calls = 0;
    pool.run(5, [&](int64_t) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        ++calls;
    });
    EXPECT_EQ(calls, 5);
}

TEST(ThreadPoolTest, DefaultsToThePhysicalCores) {
    const int cores = physicalCoreCount();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, int(std::thread::hardware_concurrency()));
    EXPECT_EQ(ThreadPool(0).size(), cores);
}

} // namespace
} // namespace llm
