#pragma once

#include "core/shell_builder.hpp"
#include "shell/common/page_calls.hpp"
#include "shell/windows/host_window.hpp"
#include "shell/windows/quit_window.hpp"
#include "shell/windows/runtime_notice.hpp"
#include "shell/windows/tray_icon.hpp"
#include "shell/windows/tray_popup_focus.hpp"
#include "shell/windows/ui_thread.hpp"
#include "shell/windows/web_engine.hpp"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::windows_shell {

// The desktop shell on Win32. Window operations may come from any thread: they run on the UI
// thread, and callers elsewhere wait; the native operations act on the window handle from the
// calling thread. Each window hosts its page in WebView2; page calls run on worker threads.
//
// Without a web engine (no WebView2 runtime, its loader missing, or an engine that gave up after
// the runtime refused it again and again) the hub still runs: a window the user asks for is
// replaced by one message about the runtime, from which the user can also quit, and a download
// start is announced by the notification area's own balloon. Where a runtime is installed, the
// next window asked for (an icon click), a second launch or the message's own button first has
// the engine try again.
class WinAppShell final : public AppShell {
public:
    // log: the hub's log, told of the tray icon's and the engine's troubles and recoveries.
    WinAppShell(UiThread& ui, SetupHook setup, WindowEventHandler window_events, PageCallHandler page_calls,
                std::unique_ptr<WebEngine> engine, LogSink log = {});
    WinAppShell(const WinAppShell&) = delete;
    WinAppShell& operator=(const WinAppShell&) = delete;
    WinAppShell(WinAppShell&&) = delete;
    WinAppShell& operator=(WinAppShell&&) = delete;
    ~WinAppShell() override;

    // On the UI thread while building.
    [[nodiscard]] Result<void> add_window(const WindowConfig& config);
    // Starts making the web views; they follow through the message loop.
    void start_pages();
    // False without a runtime, and once the engine has given up making its views.
    [[nodiscard]] bool shows_pages() const noexcept { return m_engine != nullptr && !m_pages_given_up; }
    // A second copy was started: where the engine gave up with a runtime installed, it tries
    // again, and says so when that fails too. On the UI thread.
    void second_launch();

    // Shell
    [[nodiscard]] bool window_exists(std::string_view label) override;
    [[nodiscard]] std::optional<Size> outer_size(std::string_view label) override;
    bool move_window(std::string_view label, Point top_left) override;
    bool show_window(std::string_view label) override;
    bool hide_window(std::string_view label) override;
    bool center_window(std::string_view label) override;
    bool focus_window(std::string_view label) override;
    [[nodiscard]] std::optional<bool> is_visible(std::string_view label) override;
    bool set_focusable(std::string_view label, bool focusable) override;
    bool show_topmost_without_activating(std::string_view label) override;
    bool native_hide(std::string_view label) override;
    bool clear_border_colour(std::string_view label) override;
    [[nodiscard]] std::optional<Monitor> monitor_at(Point point) override;
    [[nodiscard]] std::optional<Monitor> primary_monitor() override;
    void emit(std::string_view event, const Json& payload) override;
    void exit(int code) override;
    bool copy_to_clipboard(std::string_view text) override;
    [[nodiscard]] std::string web_engine_version() override;
    [[nodiscard]] Result<std::filesystem::path> resource_dir() override;
    [[nodiscard]] Result<std::filesystem::path> app_data_dir() override;

    void give_focus_back_to_tray() override;
    // Tells, once, where the icon is when it may be out of sight (icon_notice.hpp).
    void first_run_ended() override;

    // AppShell
    [[nodiscard]] Result<void> create_tray_icon(TrayHandler handler) override;
    [[nodiscard]] int run(ExitHook on_exit) override;

private:
    template <class F> bool with_window(std::string_view label, F&& f);
    // The handle of a window, read on the UI thread; null when there is none.
    [[nodiscard]] HWND handle_of(std::string_view label);
    // Without pages: the runtime message instead of the window; never the toast window.
    bool instead_of_window(std::string_view label);
    // The engine gave up: windows waiting for their pages get the runtime message instead.
    void pages_given_up(PagesGone why);
    // Has an engine that gave up try again; true when it does (the pages count as coming).
    bool pages_again();
    // The toast is shown as the hub's card only when its page is there and the user takes
    // notifications now (no presentation, full-screen program or quiet time); otherwise the
    // notification area's balloon, which the system holds back by its own rules, says it.
    [[nodiscard]] bool toast_card_allowed();
    // The decision above, taken once per presentation: Afresh at its event, Kept by a show that
    // may be followed by another, Final by the last show (a show without an event decides alone).
    enum class Decision { Afresh, Kept, Final };
    [[nodiscard]] bool toast_card_decision(Decision decision);
    static BOOL WINAPI on_console_event(DWORD event);
    // A tray event, sorted out from the double click's and the focus's messages, then handled.
    void on_tray_event(const TrayHandler& handler, const TrayEvent& event);
    // The popup lost the focus: whether that hides it now (not for a double click's press, nor
    // while it is held to see whether it was one).
    [[nodiscard]] bool popup_hides_on_focus_loss();
    void popup_lost_focus();
    [[nodiscard]] HostWindow* popup();
    void refocus_popup();

    UiThread& m_ui;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    LogSink m_log;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> m_windows;
    shell_common::PageCalls m_calls;
    std::unique_ptr<WebEngine> m_engine;
    RuntimeNotice m_notice;
    std::unique_ptr<TrayIcon> m_tray;
    // Made when the hub starts running, before the start-up hook.
    std::unique_ptr<QuitWindow> m_quit_window;
    TrayPopupFocus m_popup_focus;
    DWORD m_ui_thread_id;
    std::atomic<int> m_exit_code{0};
    std::atomic<bool> m_exit_requested{false};
    std::atomic<bool> m_pages_given_up{false};
    // On the UI thread: why the pages are gone, and whether the user asked for the hub in a way
    // that shows no window (a second launch, the message's button), so a failed try says so.
    PagesGone m_pages_gone = PagesGone::NoRuntime;
    bool m_notice_wanted = false;
    // The current presentation's decision; the watcher presents, the UI thread may show.
    std::mutex m_toast_decision_mutex;
    std::optional<bool> m_toast_decision;
};

} // namespace brenvik_hub::windows_shell
