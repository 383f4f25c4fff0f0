// The threads that run page calls: calls run side by side up to the bound.

#include "shell/common/call_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

namespace brenvik_hub::shell_common {
namespace {

TEST(CallPool, RunsCallsConcurrentlyUpToItsBound)
{
    std::latch both_running(2);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> finished{0};
    {
        CallPool pool(2);
        for (int index = 0; index < 2; ++index) {
            pool.submit([&] {
                both_running.count_down();
                released.wait();
                ++finished;
            });
        }
        // A blocked call does not hold up the other one.
        both_running.wait();
        release.set_value();
    }
    EXPECT_EQ(finished, 2);
}

} // namespace
} // namespace brenvik_hub::shell_common
