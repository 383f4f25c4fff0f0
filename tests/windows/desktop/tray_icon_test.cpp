// The tray icon against a stand-in taskbar of this process: a window of the taskbar's class,
// which Wine's notification area functions talk to (the first such window they find), that
// records what the icon asks of it and refuses new icons while told to, as a taskbar that is
// still starting does. A refused icon is offered again with the tries given, and only start-up's
// last refusal ends the hub; after Explorer restarts (TaskbarCreated) the same tries run and the
// hub goes on without its icon when they are spent. A popup opened from the keyboard hands the
// focus back to the notification area; one opened by the mouse does not. Selecting a balloon
// does what that balloon was shown for, once.
//
// Where the system's own taskbar is found first (a real Windows desktop), the stand-in hears
// nothing and these tests are skipped; the real-Windows check in docs/windows.md covers them.

#include "shell/windows/tray_icon.hpp"
#include "windows/desktop/stand_in_taskbar.hpp"
#include "windows/support.hpp"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

using namespace std::chrono_literals;

using testing::pump_until;

// What the stand-in taskbar was asked (NIM_ADD, NIM_MODIFY, NIM_SETFOCUS, …), and how many
// NIM_ADD it still refuses (with the NIM_MODIFY of the same try).
struct TaskbarLog {
    std::vector<DWORD> asked;
    int refuse_adds = 0;
    bool refusing = false;

    [[nodiscard]] int count(DWORD message) const
    {
        return static_cast<int>(std::count(asked.begin(), asked.end(), message));
    }
};

TaskbarLog* taskbar_log = nullptr;

LRESULT answer_as_taskbar(UINT /*message*/, WPARAM /*wparam*/, LPARAM lparam)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_COPYDATA carries its record as an integer
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const auto asked = static_cast<DWORD>(data->dwData);
    taskbar_log->asked.push_back(asked);
    if (asked == NIM_ADD) {
        taskbar_log->refusing = taskbar_log->refuse_adds > 0;
        if (taskbar_log->refusing) {
            --taskbar_log->refuse_adds;
        }
    }
    const bool refused = (asked == NIM_ADD || asked == NIM_MODIFY) && taskbar_log->refusing;
    return refused ? FALSE : TRUE;
}

class TrayIconOnAStandInTaskbar : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = TaskbarLog{};
        gave_up.clear();
        lines.clear();
        taskbar_log = &log;
        m_taskbar = std::make_unique<testing::StandInTaskbar>(&answer_as_taskbar);
        ASSERT_NE(m_taskbar->get(), nullptr);
        if (!m_taskbar->hears_the_icons()) {
            GTEST_SKIP() << "the system's own taskbar hears the notification area's messages";
        }
    }
    void TearDown() override
    {
        m_tray.reset();
        m_taskbar.reset();
        taskbar_log = nullptr;
    }

    std::unique_ptr<TrayIcon>& make(AddRetry retry)
    {
        auto made = TrayIcon::create([this](const TrayEvent& event) { clicks.push_back(event); }, [] {},
                                     [this](const std::string& reason) { gave_up.push_back(reason); }, retry);
        EXPECT_TRUE(made.has_value());
        m_tray = made ? std::move(*made) : nullptr;
        if (m_tray) {
            m_tray->report_to([this](std::string_view line) { lines.emplace_back(line); });
        }
        return m_tray;
    }
    void explorer_restarted() const { SendMessageW(m_tray->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); }
    void icon_event(UINT event, int x, int y) const
    {
        SendMessageW(m_tray->window(), TrayIcon::callback_message, MAKEWPARAM(x, y),
                     MAKELPARAM(event, TrayIcon::icon_id));
    }

    TaskbarLog log;
    std::vector<TrayEvent> clicks;
    std::vector<std::string> gave_up;
    // What the icon reported for the hub's log.
    std::vector<std::string> lines;
    std::unique_ptr<testing::StandInTaskbar> m_taskbar;
    std::unique_ptr<TrayIcon> m_tray;
};

TEST_F(TrayIconOnAStandInTaskbar, AnIconRefusedAtStartUpIsOfferedAgainAndOnlyTheLastRefusalEndsTheHub)
{
    log.refuse_adds = 2;
    auto& tray = make(AddRetry{20, 3});
    ASSERT_TRUE(pump_until([&] { return tray->added(); }));
    EXPECT_EQ(log.count(NIM_ADD), 3);
    EXPECT_TRUE(gave_up.empty());
    // The first refusal and the success after it, not every try.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].rfind("tray icon refused: ", 0), 0U) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; trying again every 20 ms, 2 more times")) << lines[0];
    EXPECT_EQ(lines[1], "tray icon added after 3 tries");

    TearDown();
    SetUp();
    log.refuse_adds = 100;
    auto& refused = make(AddRetry{20, 3});
    ASSERT_TRUE(pump_until([&] { return !gave_up.empty(); }));
    EXPECT_EQ(log.count(NIM_ADD), 3);
    EXPECT_FALSE(refused->added());
    EXPECT_EQ(gave_up.front().rfind("cannot add the tray icon: ", 0), 0U) << gave_up.front();
}

TEST_F(TrayIconOnAStandInTaskbar, AfterExplorerRestartsTheIconIsOfferedWithTheSameTriesAndTheHubGoesOnWithout)
{
    auto& tray = make(AddRetry{20, 3});
    ASSERT_TRUE(tray->added());
    log.asked.clear();

    // A taskbar still starting refuses twice, then takes the icon.
    log.refuse_adds = 2;
    explorer_restarted();
    EXPECT_FALSE(tray->added());
    ASSERT_TRUE(pump_until([&] { return tray->added(); }));
    EXPECT_EQ(log.count(NIM_ADD), 3);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "tray icon added again after the taskbar restarted");

    // One that refuses every try: the tries end, the hub does not.
    log.asked.clear();
    log.refuse_adds = 100;
    explorer_restarted();
    ASSERT_TRUE(pump_until([&] { return log.count(NIM_ADD) == 3; }));
    pump_until([] { return false; }, 200ms);
    EXPECT_EQ(log.count(NIM_ADD), 3) << "tried beyond its tries";
    EXPECT_FALSE(tray->added());
    EXPECT_TRUE(gave_up.empty()) << "a re-add that ran out ended the hub";
    EXPECT_EQ(lines.back().rfind("tray icon not added again after the taskbar restarted: ", 0), 0U) << lines.back();

    // The next restart of Explorer brings it back.
    log.refuse_adds = 0;
    explorer_restarted();
    EXPECT_TRUE(tray->added());
}

TEST_F(TrayIconOnAStandInTaskbar, APopupOpenedFromTheKeyboardHandsTheFocusBackToTheNotificationArea)
{
    auto& tray = make(AddRetry{20, 3});
    ASSERT_TRUE(tray->added());

    icon_event(NIN_KEYSELECT, 900, 780);
    ASSERT_EQ(clicks.size(), 1U);
    EXPECT_EQ(clicks.back().kind, TrayEventKind::Click);
    EXPECT_EQ(clicks.back().state, ButtonState::Up);
    tray->give_focus_back();
    EXPECT_EQ(log.count(NIM_SETFOCUS), 1);
    tray->give_focus_back();
    EXPECT_EQ(log.count(NIM_SETFOCUS), 1) << "once for one opening";

    // Opened by the mouse: the focus stays where the user's click put it.
    icon_event(WM_LBUTTONDOWN, 900, 780);
    icon_event(WM_LBUTTONUP, 900, 780);
    tray->give_focus_back();
    EXPECT_EQ(log.count(NIM_SETFOCUS), 1);

    // Shift+F10 carries no point: without the icon's place from the notification area (none
    // here), the last point the icon reported stands in.
    icon_event(WM_CONTEXTMENU, 3, 3);
    ASSERT_FALSE(clicks.empty());
    NOTIFYICONIDENTIFIER icon{sizeof(NOTIFYICONIDENTIFIER), tray->window(), TrayIcon::icon_id, {}};
    RECT place{};
    if (Shell_NotifyIconGetRect(&icon, &place) != S_OK) {
        EXPECT_EQ(clicks.back().x, 900);
        EXPECT_EQ(clicks.back().y, 780);
    }
    tray->give_focus_back();
    EXPECT_EQ(log.count(NIM_SETFOCUS), 2);
}

TEST_F(TrayIconOnAStandInTaskbar, SelectingABalloonDoesWhatThatBalloonWasShownFor)
{
    auto& tray = make(AddRetry{20, 3});
    ASSERT_TRUE(tray->added());
    int opened = 0;
    ASSERT_TRUE(tray->show_balloon(
        L"Corvane Stable is in the notification area", L"Select Show hidden icons", [&] { ++opened; },
        TrayIcon::QuietTime::Ignore));
    icon_event(NIN_BALLOONUSERCLICK, 0, 0);
    icon_event(NIN_BALLOONUSERCLICK, 0, 0);
    EXPECT_EQ(opened, 1);
    // A balloon that went by itself, or was replaced by one of another kind, does nothing later.
    ASSERT_TRUE(tray->show_balloon(L"title", L"body", [&] { ++opened; }));
    icon_event(NIN_BALLOONTIMEOUT, 0, 0);
    icon_event(NIN_BALLOONUSERCLICK, 0, 0);
    ASSERT_TRUE(tray->show_balloon(L"title", L"body", [&] { ++opened; }));
    ASSERT_TRUE(tray->show_balloon(L"Download started", L"The browser download starts on its own."));
    icon_event(NIN_BALLOONUSERCLICK, 0, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(clicks.empty()) << "a balloon's messages are no clicks";
}

} // namespace
} // namespace brenvik_hub::windows_shell
