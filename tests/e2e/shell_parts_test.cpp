// The shell's parts that need no display: the UI-thread hand-off through the main loop, the
// pages' origin, the EGL vendors kept from the hub, and the icon theme test.

#include "shell/linux/app_icon.hpp"
#include "shell/linux/monitors.hpp"
#include "shell/linux/reload_pace.hpp"
#include "shell/linux/ui_process_egl.hpp"
#include "shell/linux/ui_thread.hpp"
#include "shell/linux/web_engine.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brenvik_hub::linux_shell {
namespace {

TEST(PageOrigin, AcceptsOnlyTheHubsOwnOrigin)
{
    EXPECT_TRUE(is_page_uri("corvane://app/setup.html"));
    EXPECT_TRUE(is_page_uri(page_uri("tray-menu.html")));
    // The slash after the host is part of the match. A prefix test without it would also let
    // through the app.evil host below.
    EXPECT_FALSE(is_page_uri("corvane://app"));
    EXPECT_FALSE(is_page_uri("corvane://app.evil/setup.html"));
    EXPECT_FALSE(is_page_uri("corvane://other/setup.html"));
    EXPECT_FALSE(is_page_uri("https://app/setup.html"));
    EXPECT_FALSE(is_page_uri(""));
}

TEST(ReloadPace, ReloadsAtOnceUntilThePeriodsShareIsUsedThenNoMoreOftenThanThat)
{
    using namespace std::chrono_literals;
    // Allows three reloads in 60 seconds. wait takes the time of an end and gives the delay until
    // its reload, and it books that reload as well, so the result of a call depends on the ones
    // before it.
    ReloadPace pace(3, 60s);
    const ReloadPace::Clock::time_point start{};
    std::vector<ReloadPace::Clock::duration> waits;
    // A web process that ends at every start, every second: three at once, then each a period
    // after the one three places before it, whenever the end is noticed.
    for (const auto at : {0s, 1s, 2s, 3s, 4s, 5s, 6s}) {
        waits.push_back(pace.wait(start + at));
    }
    // The end at 3 s waits for 0 + 60 = 60 s, which is 57 s away; those at 4 and 5 s are due at 61
    // and 62 s. The end at 6 s counts from the booked reload at 60 s, so it is due at 120 s, 114 s
    // away.
    EXPECT_EQ(waits, (std::vector<ReloadPace::Clock::duration>{0s, 0s, 0s, 57s, 57s, 57s, 114s}));
    // Ends far apart, as by chance: each reloads at once again once the queue has passed.
    EXPECT_EQ(pace.wait(start + 10min), 0s);
    EXPECT_EQ(pace.wait(start + 12min), 0s);
}

TEST(ActivationPoint, TakesTheUnitThatPutsTheHostsPointAtThePointer)
{
    struct Case {
        const char* what;
        Point host;
        int scale;
        std::optional<Point> pointer;
        Point expected;
    };
    // The host's point is read as given or multiplied by the scale, and the reading nearer the
    // pointer wins. For (1155, 13) at scale 2 with the pointer at (2313, 30), the doubled (2310,
    // 26) is 5 away and the point as given more than 1100.
    const Case cases[] = {
        {"scale 1: the point as given, wherever the pointer is", {1155, 13}, 1, Point{2310, 26}, {1155, 13}},
        {"scale 2, a host that gives logical pixels (xfce)", {1155, 13}, 2, Point{2310, 26}, {2310, 26}},
        {"scale 2, a host that gives physical pixels", {2310, 26}, 2, Point{2310, 26}, {2310, 26}},
        {"scale 2, the pointer a little off the logical reading", {1155, 13}, 2, Point{2313, 30}, {2310, 26}},
        {"scale 2, on the second monitor", {1900, 10}, 2, Point{3800, 20}, {3800, 20}},
        {"scale 2, no pointer: taken as physical", {1155, 13}, 2, std::nullopt, {1155, 13}},
        {"scale 2, a tie: taken as physical", {0, 0}, 2, Point{5, 5}, {0, 0}},
        {"scale 2, the pointer far from both: the nearer reading", {1000, 700}, 2, Point{100, 100}, {1000, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nearer_reading(c.host, c.scale, c.pointer), c.expected);
    }
}

TEST(ActivationPoint, APointWithinOneTraySlotOfTheOriginIsNoScreenPoint)
{
    struct Case {
        const char* what;
        Point host;
        int scale;
        bool inside;
    };
    // A slot is 48 times the scale on a side, and both coordinates must lie from 0 up to but not
    // including that. At scale 2 the limit is 96, so (90, 60) is inside, while (14, 780) at scale
    // 1 fails on y alone.
    const Case cases[] = {
        {"waybar 0.9.17: the click's place inside the icon", {10, 14}, 1, true},
        {"the icon's own corner", {0, 0}, 1, true},
        {"the slot's last pixel", {47, 47}, 1, true},
        {"newer waybar: the click on the screen, a bar at the top", {1259, 14}, 1, false},
        {"a bar at the left: far down", {14, 780}, 1, false},
        {"just past the slot across", {48, 10}, 1, false},
        {"just past the slot down", {10, 48}, 1, false},
        {"scale 2: the slot is twice as large", {90, 60}, 2, true},
        {"left of the screen (a monitor at negative x)", {-10, 14}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inside_one_tray_slot(c.host, c.scale), c.inside);
    }
}

TEST(UnmanagedPopup, KeepsClearOfABarOnlyTheCompositorKnows)
{
    struct Case {
        const char* what;
        Point top_left;
        Rect work_area;
        int scale;
        Point expected;
    };
    const Rect monitor{0, 0, 1280, 800};
    // Only y may change, and only downwards. A work area that starts below the screen's top sets
    // the limit, 32 here. Otherwise one slot of 48 times the scale is kept clear, so 12 becomes
    // 48, and 24 at scale 2 becomes 96.
    const Case cases[] = {
        {"no panel reported: one tray slot clear", {976, 12}, monitor, 1, {976, 48}},
        {"no panel reported at scale 2", {1952, 24}, {0, 0, 2560, 1600}, 2, {1952, 96}},
        {"a reported top bar: below it", {976, 12}, {0, 32, 1280, 768}, 1, {976, 32}},
        {"already below: unchanged", {928, 476}, monitor, 1, {928, 476}},
        {"a bar at the bottom only: one slot at the top still", {976, 12}, {0, 0, 1280, 770}, 1, {976, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect screen = c.scale == 2 ? Rect{0, 0, 2560, 1600} : monitor;
        EXPECT_EQ(clear_of_top_bar(c.top_left, screen, c.work_area, c.scale), c.expected);
    }
}

TEST(HicolorIcon, FoundAtAnySizeInAnyBaseFolderAndNowhereElse)
{
    const auto root = std::filesystem::path(::testing::TempDir()) / "hicolor-icon-test";
    // Icons left by a run that stopped early would change the answers.
    std::filesystem::remove_all(root);
    // The content is plain text, so the lookup has to go by the path and must not need a readable
    // image.
    const auto put = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "icon";
    };
    put(root / "system/hicolor/48x48/apps/com.corvane.stable.png");
    put(root / "user/hicolor/scalable/apps/other.svg");
    put(root / "user/Adwaita/48x48/apps/themed-only.png");
    put(root / "user/hicolor/48x48/devices/device.png");
    std::filesystem::create_directories(root / "user/hicolor/32x32/apps/folder.png");
    // The folder that does not exist comes first, to show that the search goes on past it.
    const std::vector<std::filesystem::path> bases{root / "missing", root / "user", root / "system"};

    EXPECT_TRUE(hicolor_has_icon(bases, "com.corvane.stable"));
    EXPECT_TRUE(hicolor_has_icon(bases, "other"));
    EXPECT_FALSE(hicolor_has_icon(bases, "themed-only")) << "another theme's icon";
    EXPECT_FALSE(hicolor_has_icon(bases, "device")) << "not an application icon";
    EXPECT_FALSE(hicolor_has_icon(bases, "folder")) << "a folder with an icon's name";
    EXPECT_FALSE(hicolor_has_icon({root / "user"}, "com.corvane.stable"));
    std::filesystem::remove_all(root);
}

std::optional<std::string> variable(const char* name)
{
    // Copied out at once, as a later setenv or unsetenv may invalidate the pointer. An unset
    // variable gives nullopt and so stays distinct from one set to an empty string.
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
    // The rounds share one process, so what hiding and restoring remember from one must not reach
    // the next.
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
            // When the user set just the files variable, the folders variable must stay unset:
            // either choice is enough to hold the hiding back.
            EXPECT_EQ(variable(dirs), as_set(user.user_dirs)) << "the user's own choice is left alone";
        } else {
            EXPECT_TRUE(variable(dirs).has_value()) << "the vendors are hidden while the context is created";
        }
        restore_egl_for_children();
        // The second call has to change nothing. Restoring a variable that was unset means
        // removing it, not leaving it empty, and the nullopt comparison below tells the two apart.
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
    // The work is posted to the main loop and this thread waits for its result, so the test thread
    // has to run the loop before it joins.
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
        // FALSE keeps the iteration from blocking, so the flag and the deadline are looked at even
        // when no work is pending.
        g_main_context_iteration(nullptr, FALSE);
    }
    caller.join();
    EXPECT_EQ(ran_on, loop_thread);
}

TEST(UiThread, CallsOnTheLoopThreadRunDirectly)
{
    UiThread ui;
    // Nothing runs the loop here, so posting the work and waiting for it would hang. call has to
    // notice which thread it is on and run the work in place.
    EXPECT_EQ(ui.call([] { return 7; }, -1), 7);
}

} // namespace
} // namespace brenvik_hub::linux_shell
