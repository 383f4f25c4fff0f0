// The hub's windows on a real Win32 desktop (Wine on an X server): built from their
// configuration, placed, shown without taking the focus, hidden, and their close requests and
// focus losses turned into events.

#include "core/identity.hpp"
#include "shell/windows/host_window.hpp"
#include "shell/windows/monitors.hpp"
#include "shell/windows/native_window.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

const WindowConfig& config_of(std::string_view label)
{
    for (const auto& window : windows) {
        if (window.label == label) {
            return window;
        }
    }
    throw std::logic_error("no such window");
}

// Lets the window manager settle: handles what is queued for this thread's windows.
void settle()
{
    for (int round = 0; round < 20; ++round) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::unique_ptr<HostWindow> build(std::string_view label, std::vector<WindowEvent>* events = nullptr)
{
    auto window = HostWindow::create(config_of(label), [events](const WindowEvent& event) {
        if (events != nullptr) {
            events->push_back(event);
        }
    });
    EXPECT_TRUE(window.has_value()) << (window ? "" : window.error().message);
    return window ? std::move(*window) : nullptr;
}

DWORD extended_style(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
}

Point top_left(HWND window)
{
    RECT area{};
    GetWindowRect(window, &area);
    return {static_cast<std::int32_t>(area.left), static_cast<std::int32_t>(area.top)};
}

TEST(HostWindow, IsBuiltHiddenFrameslessAndAsConfigured)
{
    for (const auto& config : windows) {
        SCOPED_TRACE(std::string(config.label));
        auto window = build(config.label);
        ASSERT_NE(window, nullptr);
        settle();
        EXPECT_FALSE(window->visible());
        // Wine's desktop runs at 96 DPI: logical and physical pixels agree.
        EXPECT_EQ(window->outer_size(), (Size{config.width, config.height}));
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(window->handle(), GWL_STYLE));
        EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0U) << "no system frame, not resizable";
        EXPECT_EQ((extended_style(window->handle()) & WS_EX_TOOLWINDOW) != 0, !config.in_taskbar);
        EXPECT_EQ((extended_style(window->handle()) & WS_EX_TOPMOST) != 0, config.always_on_top);
        if (config.centred) {
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            EXPECT_EQ(top_left(window->handle()),
                      (Point{static_cast<std::int32_t>(work.left + (work.right - work.left - config.width) / 2),
                             static_cast<std::int32_t>(work.top + (work.bottom - work.top - config.height) / 2)}));
        }
    }
}

TEST(NativeWindow, ShowsTheToastTopmostWhereItWasPutAndLeavesTheFocusAlone)
{
    auto setup = build(window_label::setup);
    auto toast = build(window_label::toast);
    ASSERT_TRUE(setup && toast);
    setup->show();
    setup->focus();
    settle();
    ASSERT_EQ(GetForegroundWindow(), setup->handle());

    ASSERT_TRUE(toast->move({500, 400}));
    ASSERT_TRUE(toast->set_focusable(false));
    EXPECT_NE(extended_style(toast->handle()) & WS_EX_NOACTIVATE, 0U);
    EXPECT_TRUE(show_topmost_without_activating(toast->handle()));
    settle();
    EXPECT_TRUE(toast->visible());
    EXPECT_NE(extended_style(toast->handle()) & WS_EX_TOPMOST, 0U);
    EXPECT_EQ(top_left(toast->handle()), (Point{500, 400}));
    EXPECT_EQ(GetForegroundWindow(), setup->handle()) << "the toast took the focus";

    EXPECT_TRUE(native_hide(toast->handle()));
    settle();
    EXPECT_FALSE(toast->visible());
    EXPECT_EQ(GetForegroundWindow(), setup->handle());
    EXPECT_TRUE(toast->set_focusable(true));
    EXPECT_EQ(extended_style(toast->handle()) & WS_EX_NOACTIVATE, 0U);

    EXPECT_FALSE(native_hide(nullptr)) << "no window, nothing hidden";
}

// The watcher and the toast timer show and hide the toast from their own threads. At quit the
// window's thread may be waiting for them to end, not turning its loop: their requests must not
// wait for it.
TEST(NativeWindow, ShowAndHideFromAnotherThreadNeverWaitForTheWindowsThread)
{
    auto toast = build(window_label::toast);
    ASSERT_NE(toast, nullptr);
    HWND handle = toast->handle();
    auto asked = std::async(std::launch::async, [handle] {
        return show_topmost_without_activating(handle) && native_hide(handle) &&
               show_topmost_without_activating(handle);
    });
    // This thread does not turn its loop until the other one is done.
    const bool returned = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    settle(); // lets a request that did wait through, so the test ends either way
    ASSERT_TRUE(returned) << "a show or hide waited for the window's thread";
    EXPECT_TRUE(asked.get());
    settle();
    EXPECT_TRUE(toast->visible()) << "the requests were carried out in order once the loop turned";
}

TEST(HostWindow, TurnsCloseRequestsAndFocusLossIntoEventsAndNeverCloses)
{
    std::vector<WindowEvent> events;
    auto setup = build(window_label::setup, &events);
    auto popup = build(window_label::tray_menu);
    ASSERT_TRUE(setup && popup);
    setup->show();
    setup->focus();
    settle();

    SendMessageW(setup->handle(), WM_CLOSE, 0, 0);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].label, window_label::setup);
    EXPECT_EQ(events[0].kind, WindowEventKind::CloseRequested);
    EXPECT_NE(IsWindow(setup->handle()), FALSE);
    EXPECT_TRUE(setup->visible()) << "the hub decides what a close request does";

    popup->show();
    popup->focus();
    settle();
    ASSERT_EQ(GetForegroundWindow(), popup->handle());
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events.back().kind, WindowEventKind::FocusLost);
    EXPECT_EQ(events.back().label, window_label::setup);
}

TEST(HostWindow, FocusMovingIntoItsOwnChildWindowIsNoFocusLoss)
{
    std::vector<WindowEvent> events;
    auto popup = build(window_label::tray_menu, &events);
    auto setup = build(window_label::setup);
    ASSERT_TRUE(popup && setup);
    // Where the runtime puts the web view's own windows: inside the host window.
    HWND inner = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, popup->handle(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    HWND innermost = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, inner, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(inner != nullptr && innermost != nullptr);
    struct Case {
        const char* name;
        HWND other;
        bool focus_lost;
    };
    for (const Case& each : {Case{"its child", inner, false}, Case{"its child's child", innermost, false},
                             Case{"another window", setup->handle(), true}, Case{"none", nullptr, true}}) {
        SCOPED_TRACE(each.name);
        events.clear();
        SendMessageW(popup->handle(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(each.other));
        EXPECT_EQ(!events.empty() && events.back().kind == WindowEventKind::FocusLost, each.focus_lost);
    }
}

TEST(HostWindow, AWindowThatMayNotTakeTheFocusHandsItBackWhenActivated)
{
    auto setup = build(window_label::setup);
    auto toast = build(window_label::toast);
    ASSERT_TRUE(setup && toast);
    ASSERT_TRUE(toast->set_focusable(false));
    setup->show();
    setup->focus();
    ASSERT_TRUE(show_topmost_without_activating(toast->handle()));
    settle();
    ASSERT_EQ(GetForegroundWindow(), setup->handle());
    // What a click that the web view's child answers with activation amounts to.
    SetForegroundWindow(toast->handle());
    settle();
    EXPECT_EQ(GetForegroundWindow(), setup->handle()) << "the toast kept the focus";
    EXPECT_TRUE(toast->visible());

    // Shown by its own show, then activated all the same while the window deactivated belongs
    // to another thread: WM_ACTIVATE names no window, and the one in front at the show gets the
    // foreground back.
    native_hide(toast->handle());
    settle();
    ASSERT_TRUE(toast->show());
    settle();
    ASSERT_EQ(GetForegroundWindow(), setup->handle());
    toast->set_focusable(true);
    SetForegroundWindow(toast->handle());
    settle();
    toast->set_focusable(false);
    ASSERT_EQ(GetForegroundWindow(), toast->handle());
    SendMessageW(toast->handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    settle();
    EXPECT_EQ(GetForegroundWindow(), setup->handle()) << "the toast kept the focus";
}

TEST(HostWindow, TakesThePlaceTheSystemSuggestsWhenTheScaleChanges)
{
    auto popup = build(window_label::tray_menu);
    ASSERT_NE(popup, nullptr);
    // What Windows sends when the window moves onto a monitor at 150 %.
    RECT suggested{100, 120, 100 + 438, 120 + 390};
    SendMessageW(popup->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(top_left(popup->handle()), (Point{100, 120}));
    EXPECT_EQ(popup->outer_size(), (Size{438, 390}));
}

TEST(Monitors, DescribeTheScreenInPhysicalPixels)
{
    const auto primary = primary_monitor();
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(primary->rect, (Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    EXPECT_DOUBLE_EQ(primary->scale, 1.0);
    EXPECT_EQ(monitor_at({10, 10}).transform([](const Monitor& found) { return found.rect; }), primary->rect);
    EXPECT_FALSE(monitor_at({-100000, -100000}).has_value()) << "a point on no monitor has none";
}

} // namespace
} // namespace brenvik_hub::windows_shell
