// Window work from other threads reaches the message loop's thread, and nobody waits for a loop
// that has ended.

#include "shell/windows/ui_thread.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace brenvik_hub::windows_shell {
namespace {

// Two tests of handing a function to the thread that owns a UiThread and getting back its result,
// or a fallback once the object is closed. The test thread constructs the object and plays the
// message loop, while a second thread blocks in call(). In the first test the loop turns and the
// call completes; in the second it stands still and close() frees the caller.
TEST(WindowsUiThread, RunsCallsFromOtherThreadsOnTheLoopThread)
{
    UiThread ui;
    const auto loop_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    auto answer = std::async(std::launch::async, [&] {
        return ui.call(
            [&] {
                ran_on = std::this_thread::get_id();
                return 42;
            },
            -1);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The caller is waiting for this very thread, so a blocking get() before the loop has turned
    // would leave both waiting for each other.
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(ran_on, loop_thread);
    EXPECT_EQ(ui.call([] { return 7; }, -1), 7) << "on the loop thread itself, at once";
}

TEST(WindowsUiThread, ClosingReleasesWaitingCallersWithTheirFallback)
{
    UiThread ui;
    auto answer = std::async(std::launch::async, [&] { return ui.call([] { return 1; }, -1); });
    // The loop never turns: the caller must not wait for it once the loop has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Closing earlier could meet a call not yet queued, which is the separate case tested with 3
    // below.
    while (ui.pending() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(ui.pending(), 1U);
    ui.close();
    EXPECT_EQ(answer.get(), -1);
    std::atomic<int> after{0};
    std::thread([&] { after = ui.call([] { return 3; }, -1); }).join();
    EXPECT_EQ(after, -1);
}

} // namespace
} // namespace brenvik_hub::windows_shell
