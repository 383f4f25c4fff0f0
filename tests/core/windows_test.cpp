/*
 * Checks how the hub's popup, toast and setup windows answer tray clicks, window events, page
 * commands and a second launch. A test drives the hub of a HubFixture through a free function or a
 * Dispatcher, then reads the outcome from the fixture's shell, which records window state, events
 * sent to pages and an ordered list of calls such as "hide tray-menu". The order of steps is
 * checked by position in that list. First-run state is a setup-complete entry in the shell's data
 * folder, so mark_setup_complete changes what later launches in the same test show.
 */
#include "core/dispatcher.hpp"
#include "core/run.hpp"
#include "core/setup_marker.hpp"
#include "core/setup_window.hpp"
#include "core/toast.hpp"
#include "core/tray.hpp"
#include "hub_fixture.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brenvik_hub {
namespace {

using testing::HubFixture;

// The defaults make a released single click, so a case spells out just what differs. The point
// lies near the bottom right corner of an 800 by 600 monitor, which makes the popup run into its
// edges.
TrayEvent click(MouseButton button, ButtonState state = ButtonState::Up, TrayEventKind kind = TrayEventKind::Click)
{
    return {kind, button, state, 780, 590};
}

TEST(TrayClick, OnlyAReleasedLeftOrRightClickOpensThePopup)
{
    struct Case {
        TrayEvent event;
        bool opens;
    };
    const Case cases[] = {
        {click(MouseButton::Left), true},
        {click(MouseButton::Right), true},
        {click(MouseButton::Middle), false},
        {click(MouseButton::Left, ButtonState::Down), false},
        {click(MouseButton::Left, ButtonState::Up, TrayEventKind::DoubleClick), false},
        {click(MouseButton::Left, ButtonState::Up, TrayEventKind::Move), false},
        {click(MouseButton::Left, ButtonState::Up, TrayEventKind::Enter), false},
    };
    for (const auto& c : cases) {
        // A popup left open by one case would be closed by the next click, so the hub is not
        // shared.
        HubFixture f;
        handle_tray_event(f.hub, c.event);
        EXPECT_EQ(f.shell.window("tray-menu")->visible, c.opens);
        EXPECT_EQ(f.shell.events().size(), c.opens ? 1U : 0U);
    }
}

TEST(TrayClick, OpensBesideTheClickHidesTheToastAndTogglesOnTheSecondClick)
{
    HubFixture f;
    f.shell.set_monitors({{{0, 0, 800, 600}, 1.0}});
    present_toast(f.hub, {"Download started", "x"});
    ASSERT_TRUE(f.shell.window("toast")->visible);

    handle_tray_event(f.hub, click(MouseButton::Left));
    auto popup = f.shell.window("tray-menu");
    EXPECT_TRUE(popup->visible);
    EXPECT_TRUE(popup->focused);
    // The popup is 292 wide and keeps 12 from the edge: 800 - 292 - 12 = 496. Its top is held 324
    // above the bottom edge: 600 - 324 = 276.
    EXPECT_EQ(popup->position, (Point{496, 276}));
    EXPECT_FALSE(f.shell.window("toast")->visible);
    const auto events = f.shell.events();
    EXPECT_EQ(events.back().name, "tray-menu-opened");
    EXPECT_EQ(events.back().payload, Json(true));
    // Shown and focused before the page is told.
    const auto calls = f.shell.calls();
    // A missing focus call would be the end iterator and fail here. A missing emit would pass,
    // which is why the event itself is checked above.
    EXPECT_LT(std::ranges::find(calls, "focus tray-menu"), std::ranges::find(calls, "emit tray-menu-opened"));

    // Either button closes an open popup, and closing tells the page nothing, so the event count
    // stays as it was.
    handle_tray_event(f.hub, click(MouseButton::Right));
    EXPECT_FALSE(f.shell.window("tray-menu")->visible);
    EXPECT_EQ(f.shell.events().size(), events.size());
}

TEST(TrayClick, UsesTheMonitorUnderTheClickThenThePrimaryThenLeavesThePopupWhereItWas)
{
    HubFixture f;
    f.shell.set_monitors({{{0, 0, 800, 600}, 1.0}, {{-800, 0, 800, 600}, 1.0}});
    open_tray_popup(f.hub, -20, 590);
    // This monitor's right edge is at x = 0, so the popup lands at 0 - 292 - 12 = -304.
    EXPECT_EQ(f.shell.window("tray-menu")->position, (Point{-304, 276}));

    // Outside every monitor: the primary one bounds it.
    open_tray_popup(f.hub, 5000, 5000);
    EXPECT_EQ(f.shell.window("tray-menu")->position, (Point{496, 276}));

    // With no monitor to bound it, the popup is still shown but keeps the place the previous step
    // gave it.
    f.shell.set_monitors({}, false);
    open_tray_popup(f.hub, 100, 100);
    EXPECT_EQ(f.shell.window("tray-menu")->position, (Point{496, 276}));
    EXPECT_TRUE(f.shell.window("tray-menu")->visible);
}

TEST(TrayClick, WithoutAPopupWindowNothingHappens)
{
    HubFixture f;
    f.shell.remove_window("tray-menu");
    handle_tray_event(f.hub, click(MouseButton::Left));
    EXPECT_TRUE(f.shell.events().empty());
}

TEST(SetupWindow, IsCentredShownAndFocusedAndHidesThePopup)
{
    HubFixture f;
    f.shell.set_monitors({{{0, 0, 1000, 1000}, 1.0}});
    handle_tray_event(f.hub, click(MouseButton::Left));
    // Starts away from the centre so that the move is visible: (1000 - 500) / 2 = 250 and (1000 -
    // 716) / 2 = 142.
    f.shell.set_window("setup", {{3, 4}, {500, 716}, false});
    Dispatcher dispatcher(f.hub);
    EXPECT_EQ(dispatcher.dispatch("open_extension_setup", Json::object())->value(), Json(nullptr));
    const auto setup = f.shell.window("setup");
    EXPECT_EQ(setup->position, (Point{250, 142}));
    EXPECT_TRUE(setup->visible);
    EXPECT_TRUE(setup->focused);
    EXPECT_FALSE(f.shell.window("tray-menu")->visible);
    const auto calls = f.shell.calls();
    // A call that was not made gives the list's size, so a missing earlier step fails against a
    // later one that is present.
    const auto at = [&](std::string_view call) { return std::ranges::find(calls, call) - calls.begin(); };
    EXPECT_LT(at("hide tray-menu"), at("center setup"));
    EXPECT_LT(at("center setup"), at("show setup"));
    EXPECT_LT(at("show setup"), at("focus setup"));
    // Shown and focused before the page is told to fetch a fresh snapshot.
    EXPECT_LT(at("focus setup"), at("emit setup-opened"));
    EXPECT_EQ(f.shell.events().back().name, "setup-opened");
    EXPECT_EQ(f.shell.events().back().payload, Json(true));
}

TEST(WindowEvents, CloseHidesEveryWindowAndTheSetupWindowWritesItsMarkerFirst)
{
    HubFixture f;
    for (const auto& window : windows) {
        f.shell.show_window(window.label);
    }
    ASSERT_TRUE(is_first_run(f.shell));
    // Closing the toast or the popup must leave the first run open; closing setup is what ends it.
    window_event(f.hub, {"toast", WindowEventKind::CloseRequested});
    window_event(f.hub, {"tray-menu", WindowEventKind::CloseRequested});
    EXPECT_TRUE(is_first_run(f.shell));
    window_event(f.hub, {"setup", WindowEventKind::CloseRequested});
    for (const auto& window : windows) {
        EXPECT_FALSE(f.shell.window(window.label)->visible) << window.label;
    }
    EXPECT_FALSE(is_first_run(f.shell));
    const auto marker = testing::read_file(*f.shell.data / "setup-complete");
    EXPECT_EQ(marker, "The browser setup screen has been shown.\n");
    EXPECT_EQ(marker.size(), 41U);
    // The close that ended the first run told the shell; later ones do not.
    f.shell.show_window("setup");
    window_event(f.hub, {"setup", WindowEventKind::CloseRequested});
    EXPECT_EQ(std::ranges::count(f.shell.calls(), "first_run_ended"), 1);
}

TEST(FirstRun, EndsOnceAndNotWhereNoMarkerCanBeWritten)
{
    HubFixture g;
    mark_setup_complete(g.shell);
    mark_setup_complete(g.shell);
    EXPECT_EQ(std::ranges::count(g.shell.calls(), "first_run_ended"), 1);
    HubFixture h;
    // A plain file now takes the folder's path, so the marker cannot be created inside it and the
    // shell must not be told that the first run ended.
    std::filesystem::remove(*h.shell.data);
    std::ofstream(*h.shell.data) << "not a folder";
    mark_setup_complete(h.shell);
    EXPECT_EQ(std::ranges::count(h.shell.calls(), "first_run_ended"), 0) << "nothing was written";
}

TEST(TrayPopup, EscapeInThePageHidesItAndThenHandsTheFocusBackToTheTray)
{
    HubFixture f;
    f.shell.show_window("tray-menu");
    f.shell.clear_calls();
    Dispatcher dispatcher(f.hub);
    ASSERT_TRUE(dispatcher.dispatch("hide_tray_menu", Json::object()));
    EXPECT_FALSE(f.shell.window("tray-menu")->visible);
    const auto calls = f.shell.calls();
    const auto hidden = std::ranges::find(calls, "hide tray-menu");
    const auto handed_back = std::ranges::find(calls, "give_focus_back_to_tray");
    // Without this check a missing hand-back would be the end iterator and the comparison below
    // would pass.
    ASSERT_NE(handed_back, calls.end());
    EXPECT_LT(hidden, handed_back);
}

TEST(WindowEvents, OnlyThePopupHidesWhenItLosesTheFocus)
{
    HubFixture f;
    for (const auto& window : windows) {
        f.shell.show_window(window.label);
        window_event(f.hub, {std::string(window.label), WindowEventKind::FocusLost});
        window_event(f.hub, {std::string(window.label), WindowEventKind::Other});
    }
    EXPECT_FALSE(f.shell.window("tray-menu")->visible);
    EXPECT_TRUE(f.shell.window("setup")->visible);
    EXPECT_TRUE(f.shell.window("toast")->visible);
}

TEST(SecondLaunch, ShowsSetupOnFirstRunEvenWithHiddenThenOnlyRaisesAVisibleSetupWindow)
{
    HubFixture f;
    second_launch(f.hub, {"--hidden"}, "/");
    EXPECT_TRUE(f.shell.window("setup")->visible);
    EXPECT_TRUE(f.shell.window("setup")->focused);

    mark_setup_complete(f.shell);
    f.shell.hide_window("setup");
    f.shell.clear_calls();
    second_launch(f.hub, {}, "/");
    EXPECT_FALSE(f.shell.window("setup")->visible);
    EXPECT_EQ(std::ranges::count(f.shell.calls(), "show setup"), 0);

    f.shell.show_window("setup");
    second_launch(f.hub, {}, "/");
    EXPECT_TRUE(f.shell.window("setup")->focused);
    // Raising must not centre the window again, or it would jump away from where the user had put
    // it.
    EXPECT_EQ(std::ranges::count(f.shell.calls(), "center setup"), 0);
}

TEST(SecondLaunch, WithoutATrayOpensThePopupAtTheWorkAreasCornerOnceSetupIsDone)
{
    HubFixture f;
    // A value here means that there is no tray, and gives the area whose top right corner the
    // popup takes.
    f.shell.trayless_area = Rect{0, 32, 1920, 1048};
    // While setup is still to do, a second launch shows setup, as with a tray.
    second_launch(f.hub, {}, "/");
    EXPECT_TRUE(f.shell.window("setup")->visible);
    EXPECT_FALSE(f.shell.window("tray-menu")->visible);

    // A visible setup window is only raised.
    mark_setup_complete(f.shell);
    f.shell.clear_calls();
    second_launch(f.hub, {}, "/");
    EXPECT_TRUE(f.shell.window("setup")->focused);
    EXPECT_FALSE(f.shell.window("tray-menu")->visible);

    f.shell.hide_window("setup");
    f.shell.show_topmost_without_activating("toast");
    second_launch(f.hub, {}, "/");
    const auto popup = f.shell.window("tray-menu");
    EXPECT_TRUE(popup->visible);
    EXPECT_TRUE(popup->focused);
    // With 12 clear of both edges this is x = 1616 and y = 44; the area's own top of 32 has to be
    // added.
    EXPECT_EQ(popup->position, (Point{1920 - 292 - 12, 32 + 12}));
    EXPECT_FALSE(f.shell.window("toast")->visible);
    // Counted since clear_calls, so the launch that merely raised setup is covered too and sent no
    // event.
    EXPECT_EQ(std::ranges::count(f.shell.calls(), "emit tray-menu-opened"), 1);

    // With a tray the popup waits for a click.
    f.shell.hide_window("tray-menu");
    f.shell.trayless_area.reset();
    second_launch(f.hub, {}, "/");
    EXPECT_FALSE(f.shell.window("tray-menu")->visible);
}

TEST(FirstRun, AnUnresolvableDataFolderNeverCountsAsFirstRun)
{
    HubFixture f;
    // No marker can be kept without a data folder, so counting this as a first run would bring
    // setup back at each launch.
    f.shell.data.reset();
    EXPECT_FALSE(is_first_run(f.shell));
    // A file where the data folder should be cannot be created as a folder.
    HubFixture g;
    std::ofstream(*g.shell.data) << "not a folder";
    EXPECT_FALSE(is_first_run(g.shell));
    mark_setup_complete(g.shell); // silent
}

TEST(FirstRun, AnythingNamedSetupCompleteEndsIt)
{
    HubFixture f;
    // The name's existence is what counts, not its type or content, so a folder ends the first run
    // as a file would.
    std::filesystem::create_directories(*f.shell.data / "setup-complete");
    EXPECT_FALSE(is_first_run(f.shell));
}

} // namespace
} // namespace brenvik_hub
