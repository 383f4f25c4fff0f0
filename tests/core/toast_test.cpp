/*
 * Checks what presenting a toast does to the hub's state and to a test shell that records windows,
 * calls and events. Each test builds its own HubFixture, so the generation count and the stored
 * payload start anew. present_toast counts and stores the toast, moves the window, emits the event
 * and then shows the card; a timer hides it later, which is why the tests wait for that with
 * wait_until. Quiet, a missing window, a missing monitor and a broken lock each take a different
 * part out of that path.
 */
#include "core/dispatcher.hpp"
#include "core/toast.hpp"
#include "hub_fixture.hpp"
#include "support/threads.hpp"

#include <gtest/gtest.h>

namespace brenvik_hub {
namespace {

using testing::HubFixture;
using testing::thread_count;
using testing::wait_until;

const ToastPayload download{std::string(download_toast_title), std::string(download_toast_body)};

TEST(Toast, IsPlacedOnThePrimaryMonitorAndShownWithoutTakingTheFocus)
{
    HubFixture f;
    f.shell.set_monitors({{{0, 0, 800, 600}, 1.0}, {{800, 0, 1024, 768}, 1.0}});
    present_toast(f.hub, download);

    const auto toast = f.shell.window("toast");
    ASSERT_TRUE(toast);
    // 800 - 340 - 20 = 440 and 600 - 84 - 64 = 452, so the toast lies on the 800 x 600 monitor and
    // not on the larger one beside it.
    EXPECT_EQ(toast->position, (Point{440, 452}));
    EXPECT_TRUE(toast->visible);
    EXPECT_FALSE(toast->focusable);
    EXPECT_FALSE(toast->focused);
    // Not focusable before it is shown, the event before the show, the native show not the shell's.
    const auto calls = f.shell.calls();
    // Gives the index of a call's first occurrence. A call that was not recorded gets the size of
    // the list, so leaving out "not_focusable toast" fails the first comparison.
    const auto position = [&](std::string_view call) { return std::ranges::find(calls, call) - calls.begin(); };
    EXPECT_LT(position("not_focusable toast"), position("emit toast"));
    EXPECT_LT(position("emit toast"), position("show_topmost toast"));
    EXPECT_EQ(std::ranges::count(calls, "show toast"), 0);

    const auto events = f.shell.events();
    ASSERT_EQ(events.size(), 1U);
    // Compares the serialised text, so the order of the fields, title before body, is checked too.
    EXPECT_EQ(events[0].payload.dump(),
              R"({"title":"Download started","body":"The browser download starts on its own."})");
    EXPECT_EQ(f.hub.state().toast_generation.load(), 1U);
}

TEST(Toast, FallsBackToTheShellWithoutANativeWindowAndStaysPutWithoutAMonitor)
{
    HubFixture f;
    f.shell.set_window("toast", {{7, 9}, {340, 84}, false, true, false, /*native=*/false});
    // With no monitor there is nothing to compute a position from, so the window has to keep its
    // (7, 9) without a recorded move.
    f.shell.set_monitors({}, false);
    present_toast(f.hub, download);
    const auto toast = f.shell.window("toast");
    EXPECT_EQ(toast->position, (Point{7, 9}));
    EXPECT_TRUE(toast->visible);
    const auto calls = f.shell.calls();
    EXPECT_EQ(std::ranges::count(calls, "show toast"), 1);
    EXPECT_EQ(std::ranges::count(calls, "move toast"), 0);
}

TEST(Toast, WhileTheDesktopAsksForQuietItIsCountedAndStoredButNoCardShows)
{
    HubFixture f;
    f.shell.quiet = true;
    present_toast(f.hub, download);
    EXPECT_EQ(f.hub.state().toast_generation.load(), 1U);
    EXPECT_EQ(toast_payload(f.hub), download);
    EXPECT_FALSE(f.shell.window("toast")->visible);
    EXPECT_TRUE(f.shell.events().empty());
    const auto calls = f.shell.calls();
    EXPECT_EQ(std::ranges::count(calls, "toast_card_held_back"), 1); // decided once per toast
    EXPECT_EQ(std::ranges::count(calls, "move toast"), 0);
    EXPECT_EQ(std::ranges::count(calls, "show_topmost toast"), 0);
    EXPECT_EQ(std::ranges::count(calls, "show toast"), 0);

    // Quiet ends: the next toast shows as always.
    f.shell.quiet = false;
    present_toast(f.hub, download);
    EXPECT_TRUE(f.shell.window("toast")->visible);
    EXPECT_EQ(f.hub.state().toast_generation.load(), 2U);
}

TEST(Toast, ACardUpWhenQuietBeginsStillHidesAtItsTime)
{
    HubFixture f;
    present_toast(f.hub, download);
    ASSERT_TRUE(f.shell.window("toast")->visible);
    f.shell.quiet = true;
    // This toast counts but brings no card of its own. If hiding were left to it alone, the card
    // already up would stay on the screen.
    present_toast(f.hub, download);
    EXPECT_TRUE(wait_until([&] { return !f.shell.window("toast")->visible; }));
}

TEST(Toast, WithoutAToastWindowNothingChanges)
{
    HubFixture f;
    f.shell.remove_window("toast");
    present_toast(f.hub, download);
    // The presentation ends before anything is counted, stored or emitted.
    EXPECT_EQ(f.hub.state().toast_generation.load(), 0U);
    EXPECT_EQ(toast_payload(f.hub), ToastPayload{});
    EXPECT_TRUE(f.shell.events().empty());
}

TEST(Toast, HidesOnlyAfterTheDisplayTimeHasPassedSinceTheLastPresentation)
{
    HubFixture f;
    present_toast(f.hub, download);
    // Puts the second toast in the middle of the first one's time. A hide still timed from the
    // first would come about half a display time after the second and fail the check below.
    std::this_thread::sleep_for(f.hub.config().toast_display_time / 2);
    // Taken before the call, so the measured span can't come out shorter than the time since the
    // presentation itself.
    const auto second = std::chrono::steady_clock::now();
    present_toast(f.hub, download);
    ASSERT_TRUE(wait_until([&] { return !f.shell.window("toast")->visible; }));
    EXPECT_GE(std::chrono::steady_clock::now() - second, f.hub.config().toast_display_time);
    EXPECT_EQ(f.hub.state().toast_generation.load(), 2U);
}

TEST(Toast, ADismissedToastShownAgainStaysForItsFullTime)
{
    HubFixture f;
    present_toast(f.hub, download);
    Dispatcher dispatcher(f.hub);
    EXPECT_EQ(dispatcher.dispatch("dismiss_toast", Json::object())->value(), Json(nullptr));
    EXPECT_FALSE(f.shell.window("toast")->visible);
    const auto again = std::chrono::steady_clock::now();
    // The time of the dismissed toast has not run out yet; its end must not hide this card early.
    present_toast(f.hub, download);
    ASSERT_TRUE(wait_until([&] { return !f.shell.window("toast")->visible; }));
    EXPECT_GE(std::chrono::steady_clock::now() - again, f.hub.config().toast_display_time);
}

TEST(Toast, ABurstOfPresentationsUsesOneTimerThread)
{
    HubFixture f;
    // Counted after the fixture is built, so threads it has already started aren't charged to the
    // burst.
    const auto before = thread_count();
    for (int i = 0; i < 10000; ++i) {
        present_toast(f.hub, download);
    }
    // One timer thread may be added, plus the allowance for the runtime's own; a thread for each
    // toast could add thousands.
    EXPECT_LE(thread_count(), before + 1 + testing::runtime_threads);
    EXPECT_EQ(f.hub.state().toast_generation.load(), 10000U);
    EXPECT_TRUE(wait_until([&] { return !f.shell.window("toast")->visible; }));
}

TEST(Toast, PayloadCommandReturnsTheLastTextsOrEmptyOnes)
{
    HubFixture f;
    Dispatcher dispatcher(f.hub);
    // Before the first toast the command answers with empty strings, not with null or an error.
    EXPECT_EQ(dispatcher.dispatch("toast_payload", Json::object())->value().dump(), R"({"title":"","body":""})");
    present_toast(f.hub, download);
    EXPECT_EQ(dispatcher.dispatch("toast_payload", Json::object())->value().dump(),
              R"({"title":"Download started","body":"The browser download starts on its own."})");
}

TEST(Toast, ABrokenContentLockStillDeliversTheEventButStoresNothing)
{
    HubFixture f;
    try {
        // The exception leaves the block while the guard is held, and that breaks the lock. The
        // guard has a name so that it lives until the throw.
        auto locked = f.hub.state().toast_content.lock();
        throw std::runtime_error("breaks the lock");
    } catch (const std::runtime_error&) {
    }
    present_toast(f.hub, download);
    EXPECT_EQ(f.shell.events().size(), 1U);
    // Reading behind the broken lock yields an empty payload instead of throwing.
    EXPECT_EQ(toast_payload(f.hub), ToastPayload{});
    EXPECT_TRUE(f.shell.window("toast")->visible);
}

} // namespace
} // namespace brenvik_hub
