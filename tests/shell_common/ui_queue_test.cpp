// The UI thread's job queue that both shells share: one wake-up per batch, work queued while the
// batch runs still runs, and once closed every job is answered by its abandon, queued or new, so
// a waiting caller gets its fallback instead of waiting for ever.

#include "shell/common/cross_thread_call.hpp"
#include "shell/common/ui_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace brenvik_hub::shell_common {
namespace {

// A loop that runs what the wake-up asked for when the test turns it.
struct ManualLoop {
    std::atomic<int> wakes{0};
    std::optional<UiQueue::Runner> runner;
    UiQueue queue{[this](const UiQueue::Runner& run) {
        ++wakes;
        runner = run;
    }};
    void turn() const
    {
        if (runner) {
            (*runner)();
        }
    }
};

TEST(UiQueue, WakesOncePerBatchAndRunsWorkQueuedMeanwhile)
{
    ManualLoop loop;
    std::vector<int> ran;
    loop.queue.submit([&] { ran.push_back(1); }, [] {});
    loop.queue.submit(
        [&] {
            ran.push_back(2);
            loop.queue.submit([&] { ran.push_back(3); }, [] {});
        },
        [] {});
    EXPECT_EQ(loop.wakes, 1);
    EXPECT_EQ(loop.queue.pending(), 2U);
    loop.turn();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "work queued while the batch runs runs in the same turn";
    EXPECT_EQ(loop.queue.pending(), 0U);
    const int wakes = loop.wakes;
    loop.queue.submit([&] { ran.push_back(4); }, [] {});
    EXPECT_EQ(loop.wakes, wakes + 1) << "an emptied queue wakes the loop again";
}

TEST(UiQueue, ClosingAbandonsQueuedAndLaterWorkSoCallersGetTheirFallback)
{
    ManualLoop loop;
    const auto submit = [&](std::function<void()> run, std::function<void()> abandon) {
        loop.queue.submit(std::move(run), std::move(abandon));
    };
    auto answer = std::async(std::launch::async, [&] {
        return call_and_wait(
            submit, [] { return 1; }, -1);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loop.queue.pending() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(loop.queue.pending(), 1U);
    // The loop never turns again: closing must release the waiting caller.
    loop.queue.close();
    EXPECT_EQ(answer.get(), -1);
    EXPECT_EQ(call_and_wait(
                  submit, [] { return 3; }, -1),
              -1)
        << "new work after closing is abandoned at once";
    loop.turn();
    EXPECT_EQ(loop.queue.pending(), 0U);
}

TEST(UiQueue, ARunnerOutlivingItsQueueDoesNothing)
{
    std::optional<UiQueue::Runner> kept;
    bool ran = false;
    {
        UiQueue queue([&](const UiQueue::Runner& run) { kept = run; });
        queue.submit([&] { ran = true; }, [] {});
    }
    ASSERT_TRUE(kept.has_value());
    (*kept)();
    EXPECT_FALSE(ran) << "the queue's jobs were abandoned when it closed";
}

} // namespace
} // namespace brenvik_hub::shell_common
