// The shell's parts that need no display: the bridge's answers, the UI-thread hand-off and
// its shutdown, the page-call pool, the pages' origin, and the EGL vendors kept from the hub.

#include "shell/linux/bridge.hpp"
#include "shell/linux/call_pool.hpp"
#include "shell/linux/ui_process_egl.hpp"
#include "shell/linux/ui_thread.hpp"
#include "shell/linux/web_engine.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <latch>
#include <optional>
#include <string>
#include <thread>

namespace brenvik_hub::linux_shell {
namespace {

PageCallHandler echo_handler()
{
    return [](std::string_view name, const Json& arguments) -> std::optional<Reply> {
        if (name == "echo") {
            return Reply(arguments);
        }
        if (name == "fails") {
            return Reply(std::unexpected(std::string("The companion bundle is missing. Reinstall the hub.")));
        }
        if (name == "nothing") {
            return Reply(Json(nullptr));
        }
        return std::nullopt;
    };
}

struct BridgeCase {
    const char* request;
    const char* answer;
};

class BridgeServe : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BridgeServe, AnswersAsTheInjectedScriptReadsIt)
{
    EXPECT_EQ(Bridge::serve(echo_handler(), GetParam().request), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BridgeServe,
    ::testing::Values(
        BridgeCase{R"({"name":"echo","args":{"enabled":true}})", R"({"ok":true,"value":{"enabled":true}})"},
        BridgeCase{R"({"name":"nothing","args":{}})", R"({"ok":true,"value":null})"},
        BridgeCase{R"({"name":"fails","args":{}})",
                   R"({"ok":false,"error":"The companion bundle is missing. Reinstall the hub."})"},
        BridgeCase{R"({"name":"Quit_App","args":{}})", R"({"ok":false,"error":"Unknown command: Quit_App"})"},
        BridgeCase{R"({"args":{}})", R"({"ok":false,"error":"The hub could not read that call."})"},
        BridgeCase{R"(not json)", R"({"ok":false,"error":"The hub could not read that call."})"},
        BridgeCase{R"({"name":"echo"})", R"({"ok":true,"value":{}})"}));

TEST(BridgeAnswer, ReplacesInvalidUtf8InsteadOfFailing)
{
    const auto text = Bridge::answer(Reply(std::unexpected(std::string("bad \xff byte"))), "x");
    EXPECT_EQ(text, "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(PageOrigin, AcceptsOnlyTheHubsOwnOrigin)
{
    EXPECT_TRUE(is_page_uri("corvane://app/setup.html"));
    EXPECT_TRUE(is_page_uri(page_uri("tray-menu.html")));
    EXPECT_FALSE(is_page_uri("corvane://app"));
    EXPECT_FALSE(is_page_uri("corvane://app.evil/setup.html"));
    EXPECT_FALSE(is_page_uri("corvane://other/setup.html"));
    EXPECT_FALSE(is_page_uri("https://app/setup.html"));
    EXPECT_FALSE(is_page_uri(""));
}

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Each test runs in its own process, so changing the environment here touches no other test.
TEST(UiProcessEgl, HidesTheVendorsUntilRestoredAndLeavesTheUsersOwnChoice)
{
    constexpr const char* dirs = "__EGL_VENDOR_LIBRARY_DIRS";
    constexpr const char* files = "__EGL_VENDOR_LIBRARY_FILENAMES";
    struct Case {
        const char* user_dirs;
        const char* user_files;
    };
    for (const Case& user : {Case{nullptr, nullptr}, Case{"/opt/egl", nullptr}, Case{nullptr, "/opt/egl/x.json"}}) {
        SCOPED_TRACE(std::string(user.user_dirs == nullptr ? "-" : user.user_dirs) + " " +
                     (user.user_files == nullptr ? "-" : user.user_files));
        ::unsetenv(dirs);
        ::unsetenv(files);
        if (user.user_dirs != nullptr) {
            ::setenv(dirs, user.user_dirs, 1);
        }
        if (user.user_files != nullptr) {
            ::setenv(files, user.user_files, 1);
        }
        const auto as_set = [](const char* value) {
            return value == nullptr ? std::nullopt : std::optional<std::string>(value);
        };

        hide_egl_from_ui_process();
        if (user.user_dirs != nullptr || user.user_files != nullptr) {
            EXPECT_EQ(variable(dirs), as_set(user.user_dirs)) << "the user's own choice is left alone";
        } else {
            EXPECT_TRUE(variable(dirs).has_value()) << "the vendors are hidden while the context is created";
        }
        restore_egl_for_children();
        restore_egl_for_children();
        EXPECT_EQ(variable(dirs), as_set(user.user_dirs));
        EXPECT_EQ(variable(files), as_set(user.user_files));
    }
}

TEST(UiThread, RunsPostedWorkOnTheLoopThreadAndAnswersTheCaller)
{
    UiThread ui;
    const auto loop_thread = std::this_thread::get_id();
    std::atomic<bool> done{false};
    std::thread::id ran_on;
    std::thread caller([&] {
        const int value = ui.call(
            [&] {
                ran_on = std::this_thread::get_id();
                return 42;
            },
            -1);
        EXPECT_EQ(value, 42);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
    }
    caller.join();
    EXPECT_EQ(ran_on, loop_thread);
}

TEST(UiThread, CallsOnTheLoopThreadRunDirectly)
{
    UiThread ui;
    EXPECT_EQ(ui.call([] { return 7; }, -1), 7);
}

TEST(UiThread, ClosingReleasesWaitingCallersWithTheirFallback)
{
    UiThread ui;
    auto answer = std::async(std::launch::async, [&] { return ui.call([] { return 1; }, -1); });
    // The loop never turns: the caller must not wait for it once the loop has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ui.pending() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(ui.pending(), 1U);
    ui.close();
    EXPECT_EQ(answer.get(), -1);
    EXPECT_EQ(ui.call([] { return 2; }, -1), 2) << "the UI thread itself still runs its own work";
    std::atomic<int> after{0};
    std::thread([&] { after = ui.call([] { return 3; }, -1); }).join();
    EXPECT_EQ(after, -1);
}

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
} // namespace brenvik_hub::linux_shell
