#include "shell/windows/win_shell.hpp"

#include "core/identity.hpp"
#include "core/log/events.hpp"
#include "os/termination.hpp"
#include "os/win32/text.hpp"
#include "shell/common/bridge_codec.hpp"
#include "shell/windows/clipboard.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/icon_notice.hpp"
#include "shell/windows/monitors.hpp"
#include "shell/windows/native_window.hpp"

#include <filesystem>
#include <iostream>
#include <shellapi.h>
#include <system_error>
#include <utility>

namespace brenvik_hub::windows_shell {

namespace {

// The shell that Ctrl+C and a closed console reach; one hub runs per process.
std::atomic<WinAppShell*> console_target{nullptr};

// A payload that is no object, a missing member and a member of another type all give an empty
// string.
std::wstring text_member(const Json& payload, const char* name)
{
    const auto found = payload.is_object() ? payload.find(name) : payload.end();
    return found != payload.end() && found->is_string() ? os::win32::to_wide(found->get<std::string>()) : L"";
}

} // namespace

WinAppShell::WinAppShell(UiThread& ui, SetupHook setup, WindowEventHandler window_events, PageCallHandler page_calls,
                         std::unique_ptr<WebEngine> engine, LogSink log)
    : m_ui(ui), m_setup(std::move(setup)), m_window_events(std::move(window_events)), m_log(std::move(log)),
      m_engine(std::move(engine)), m_notice(
                                       ui, [this] { exit(0); },
                                       [this] {
                                           if (pages_again()) {
                                               m_notice_wanted = true;
                                           }
                                       }),
      m_ui_thread_id(GetCurrentThreadId())
{
    m_calls.set_handler(std::move(page_calls));
    if (m_engine) {
        m_engine->report_to(m_log);
        m_engine->on_given_up([this](PagesGone why) { pages_given_up(why); });
        m_engine->on_recovered([this] {
            m_pages_given_up = false;
            m_notice_wanted = false;
        });
    }
}

WinAppShell::~WinAppShell()
{
    // Nobody asks this shell to quit or waits for the loop any more, running page calls end, and
    // only then do the views go, before the windows they live in.
    m_quit_window.reset();
    m_ui.close();
    m_calls.shut_down();
    m_engine.reset();
    m_tray.reset();
    m_windows.clear();
}

Result<void> WinAppShell::add_window(const WindowConfig& config)
{
    auto window = HostWindow::create(
        config,
        [this](const WindowEvent& event) {
            if (event.kind == WindowEventKind::FocusLost && event.label == window_label::tray_menu &&
                !popup_hides_on_focus_loss()) {
                return;
            }
            if (m_window_events) {
                m_window_events(event);
            }
        },
        m_engine ? Backdrop::Desktop : Backdrop::Opaque);
    if (!window) {
        return std::unexpected(window.error());
    }
    HostWindow& host = **window;
    m_windows.emplace(std::string(config.label), std::move(*window));
    if (m_engine) {
        m_engine->add_view(host, std::string(config.page), m_ui, m_calls);
    }
    return {};
}

void WinAppShell::start_pages()
{
    if (m_engine) {
        m_engine->start();
    }
}

bool WinAppShell::instead_of_window(std::string_view label)
{
    if (label != window_label::toast) {
        m_ui.post([this] {
            m_notice.request(m_engine && m_pages_gone == PagesGone::WindowsFailed ? RuntimeNotice::Kind::WindowsFailed
                                                                                  : RuntimeNotice::Kind::NoRuntime);
        });
    }
    return false;
}

void WinAppShell::pages_given_up(PagesGone why)
{
    m_pages_given_up = true;
    m_pages_gone = why;
    bool told = false;
    for (auto& [label, window] : m_windows) {
        // A window left without its page is no use to anyone: hidden, and the message shown.
        const bool wanted = window->drop_waiting_show() || window->visible();
        window->hide();
        if (wanted && label != window_label::toast) {
            instead_of_window(label);
            told = true;
        }
    }
    if (std::exchange(m_notice_wanted, false) && !told) {
        instead_of_window(window_label::setup);
    }
}

bool WinAppShell::pages_again()
{
    return m_ui.call(
        [this] {
            if (!m_engine || !m_engine->try_again()) {
                return false;
            }
            m_pages_given_up = false;
            return true;
        },
        false);
}

void WinAppShell::second_launch()
{
    if (!shows_pages() && pages_again()) {
        m_notice_wanted = true;
    }
}

bool WinAppShell::toast_card_decision(Decision decision)
{
    const std::scoped_lock lock(m_toast_decision_mutex);
    bool allowed = false;
    if (decision == Decision::Afresh || !m_toast_decision) {
        allowed = toast_card_allowed();
    } else {
        allowed = *m_toast_decision;
    }
    m_toast_decision = decision == Decision::Final ? std::nullopt : std::optional<bool>(allowed);
    return allowed;
}

bool WinAppShell::toast_card_allowed()
{
    if (!shows_pages()) {
        return false;
    }
    // The windows are all made while building; afterwards the map only is read.
    const auto toast = m_windows.find(window_label::toast);
    if (toast == m_windows.end() || !toast->second->content_is_ready()) {
        return false; // its page is not there yet
    }
    QUERY_USER_NOTIFICATION_STATE state{};
    return SUCCEEDED(SHQueryUserNotificationState(&state)) && state == QUNS_ACCEPTS_NOTIFICATIONS;
}

bool WinAppShell::popup_hides_on_focus_loss()
{
    switch (m_popup_focus.focus_lost(TrayMoment::current())) {
    case TrayPopupFocus::FocusLoss::Hide:
        return true;
    case TrayPopupFocus::FocusLoss::Keep:
        // Not from inside the deactivation itself: the popup takes the focus back once it is over.
        m_ui.post([this] { refocus_popup(); });
        return false;
    case TrayPopupFocus::FocusLoss::Hold:
        if (m_tray) {
            m_tray->call_later(GetDoubleClickTime(), [this] {
                if (m_popup_focus.hold_ended()) {
                    popup_lost_focus();
                }
            });
            return false;
        }
        (void)m_popup_focus.hold_ended();
        return true;
    }
    return true;
}

void WinAppShell::popup_lost_focus()
{
    if (m_window_events) {
        m_window_events(WindowEvent{std::string(window_label::tray_menu), WindowEventKind::FocusLost});
    }
}

HostWindow* WinAppShell::popup()
{
    const auto found = m_windows.find(window_label::tray_menu);
    return found != m_windows.end() ? found->second.get() : nullptr;
}

void WinAppShell::refocus_popup()
{
    if (HostWindow* window = popup(); window != nullptr && window->visible()) {
        window->focus();
    }
}

void WinAppShell::on_tray_event(const TrayHandler& handler, const TrayEvent& event)
{
    const auto verdict = m_popup_focus.icon_event(event, TrayMoment::current());
    if (verdict.hide_held) {
        // After this message is answered: Wine's hide of a window waits for the X server, and
        // the taskbar that sent it waits for the answer.
        m_ui.post([this] { popup_lost_focus(); });
    }
    if (verdict.refocus) {
        refocus_popup();
    }
    if (!verdict.pass) {
        return;
    }
    HostWindow* window = popup();
    const bool was_open = window != nullptr && window->visible();
    handler(event);
    if (!was_open && window != nullptr && window->visible()) {
        m_popup_focus.opened(TrayMoment::current());
    }
}

void WinAppShell::first_run_ended()
{
    m_ui.post([this] {
        if (!m_tray || !m_tray->added()) {
            return;
        }
        if (const auto notice = icon_notice_now(*m_tray)) {
            // A notification of the icon's own, which Windows shows even while the icon sits in
            // the overflow; selecting it opens the taskbar's settings. The user has just finished
            // the setup, so it does not wait for a new account's quiet time to end.
            m_tray->show_balloon(
                notice->title, notice->body,
                [] { ShellExecuteW(nullptr, L"open", taskbar_settings_page, nullptr, nullptr, SW_SHOWNORMAL); },
                TrayIcon::QuietTime::Ignore);
        }
    });
}

void WinAppShell::give_focus_back_to_tray()
{
    m_ui.post([this] {
        if (m_tray) {
            m_tray->give_focus_back();
        }
    });
}

// f runs only when the label is found, and its answer becomes the result. False can thus mean an
// unknown label, a failed operation or a queue that no longer takes work. Capturing by reference
// relies on the caller waiting inside call.
template <class F> bool WinAppShell::with_window(std::string_view label, F&& f)
{
    return m_ui.call(
        [&]() -> bool {
            const auto found = m_windows.find(label);
            return found != m_windows.end() && f(*found->second);
        },
        false);
}

HWND WinAppShell::handle_of(std::string_view label)
{
    HWND handle = nullptr;
    // The answer can be ignored: handle stays null unless the lookup reached a window.
    with_window(label, [&](HostWindow& window) {
        handle = window.handle();
        return true;
    });
    return handle;
}

bool WinAppShell::window_exists(std::string_view label)
{
    return with_window(label, [](HostWindow&) { return true; });
}

std::optional<Size> WinAppShell::outer_size(std::string_view label)
{
    std::optional<Size> size;
    with_window(label, [&](HostWindow& window) {
        size = window.outer_size();
        return size.has_value();
    });
    return size;
}

bool WinAppShell::move_window(std::string_view label, Point top_left)
{
    return with_window(label, [&](HostWindow& window) { return window.move(top_left); });
}

bool WinAppShell::show_window(std::string_view label)
{
    if (!shows_pages() && (label == window_label::toast || !pages_again())) {
        return instead_of_window(label);
    }
    if (label == window_label::toast && !toast_card_decision(Decision::Final)) {
        return false; // the balloon has said it
    }
    return with_window(label, [](HostWindow& window) { return window.show(); });
}

bool WinAppShell::hide_window(std::string_view label)
{
    return with_window(label, [](HostWindow& window) { return window.hide(); });
}

bool WinAppShell::center_window(std::string_view label)
{
    return with_window(label, [](HostWindow& window) { return window.centre(); });
}

bool WinAppShell::focus_window(std::string_view label)
{
    if (!shows_pages() && (label == window_label::toast || !pages_again())) {
        return instead_of_window(label);
    }
    return with_window(label, [](HostWindow& window) { return window.focus(); });
}

std::optional<bool> WinAppShell::is_visible(std::string_view label)
{
    std::optional<bool> visible;
    // The lambda reports true even for a hidden window; the state travels in visible. An empty
    // result means there is no such window, false means it is hidden.
    with_window(label, [&](HostWindow& window) {
        visible = window.visible();
        return true;
    });
    return visible;
}

bool WinAppShell::set_focusable(std::string_view label, bool focusable)
{
    return with_window(label, [&](HostWindow& window) { return window.set_focusable(focusable); });
}

bool WinAppShell::show_topmost_without_activating(std::string_view label)
{
    if (label != window_label::toast) {
        HWND handle = handle_of(label);
        return handle != nullptr && windows_shell::show_topmost_without_activating(handle);
    }
    // A card refused here is refused to the shell's show that the core tries next, too.
    if (!toast_card_decision(Decision::Kept)) {
        return false; // the balloon announces the download instead
    }
    HostWindow* toast = nullptr;
    with_window(label, [&](HostWindow& window) {
        toast = &window;
        return true;
    });
    if (toast == nullptr) {
        return false;
    }
    // The window in front now gets the foreground back should a click on the card activate it.
    toast->note_foreground(GetForegroundWindow());
    const bool shown = windows_shell::show_topmost_without_activating(toast->handle());
    if (shown) {
        (void)toast_card_decision(Decision::Final);
    }
    return shown;
}

bool WinAppShell::native_hide(std::string_view label)
{
    HWND handle = handle_of(label);
    return handle != nullptr && windows_shell::native_hide(handle);
}

bool WinAppShell::clear_border_colour(std::string_view label)
{
    HWND handle = handle_of(label);
    return handle != nullptr && windows_shell::clear_border_colour(handle);
}

std::optional<Monitor> WinAppShell::monitor_at(Point point)
{
    return windows_shell::monitor_at(point);
}

std::optional<Monitor> WinAppShell::primary_monitor()
{
    return windows_shell::primary_monitor();
}

void WinAppShell::emit(std::string_view event, const Json& payload)
{
    // Queued behind earlier window operations, so the order of a caller's requests holds.
    if (shows_pages()) {
        m_ui.post([this, json = shell_common::encode_event(event, payload)] { m_engine->emit(json); });
    }
    // A presentation starts with its event: whether the card or the balloon says it is decided
    // here, once, and the card's shows that follow keep to it.
    if (event == "toast" && !toast_card_decision(Decision::Afresh)) {
        m_ui.post([this, title = text_member(payload, "title"), body = text_member(payload, "body")] {
            if (m_tray) {
                m_tray->show_balloon(title, body);
            }
        });
    }
}

void WinAppShell::exit(int code)
{
    m_exit_code.store(code);
    m_exit_requested = true;
    // Probes in flight on the page-call threads give up now: the exit hook and the threads'
    // end wait for nothing the companion does.
    os::request_termination();
    // Wakes the loop, whichever thread asks.
    PostThreadMessageW(m_ui_thread_id, WM_QUIT, 0, 0);
}

Result<std::filesystem::path> WinAppShell::resource_dir()
{
    return windows_shell::resource_dir();
}

Result<std::filesystem::path> WinAppShell::app_data_dir()
{
    return windows_shell::app_data_dir();
}

bool WinAppShell::copy_to_clipboard(std::string_view text)
{
    // The setup window owns the data: the clipboard refuses data without an owner.
    return with_window(window_label::setup,
                       [text](HostWindow& window) { return put_text_on_clipboard(window.handle(), text); });
}

std::string WinAppShell::web_engine_version()
{
    return m_engine != nullptr ? m_engine->runtime_version() : std::string();
}

Result<void> WinAppShell::create_tray_icon(TrayHandler handler)
{
    return m_ui.call(
        [&]() -> Result<void> {
            auto clicks = [this, handler = std::move(handler)](const TrayEvent& event) {
                on_tray_event(handler, event);
            };
            auto gave_up = [this](const std::string& reason) {
                std::cerr << "error while building Corvane: " << reason << '\n';
                if (m_log) {
                    m_log(log_event::tray_failed(reason));
                }
                exit(1);
            };
            auto tray = TrayIcon::create(
                std::move(clicks), [this] { exit(0); }, std::move(gave_up));
            if (!tray) {
                return std::unexpected(tray.error());
            }
            m_tray = std::move(*tray);
            if (m_log) {
                m_tray->report_to(m_log);
            }
            // An elevated hub still hears that Explorer restarted, so its icon comes back.
            ChangeWindowMessageFilterEx(m_tray->window(), RegisterWindowMessageW(L"TaskbarCreated"), MSGFLT_ALLOW,
                                        nullptr);
            return {};
        },
        Result<void>(fail("the hub is ending")));
}

// Windows calls this on a thread of its own, so it does no more than exit, which sets two atomics
// and posts a message. For Ctrl+C, TRUE keeps the default handler from ending the process at once.
BOOL WINAPI WinAppShell::on_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (WinAppShell* shell = console_target.load()) {
            shell->exit(0);
            return TRUE;
        }
    }
    return FALSE;
}

int WinAppShell::run(ExitHook on_exit)
{
    // Whatever the hub starts (the web runtime's processes, which outlive it for a moment, and
    // the browsers and folders it opens) inherits its working folder: the data folder, so that
    // none of them holds the install folder, which an uninstall then removes.
    if (auto data = app_data_dir()) {
        std::error_code error;
        std::filesystem::create_directories(*data, error);
        SetCurrentDirectoryW(data->c_str());
    }
    // Ctrl+C in a console that started the hub takes the same way out as quit, so the companion
    // is stopped.
    console_target = this;
    SetConsoleCtrlHandler(&WinAppShell::on_console_event, TRUE);
    // The start-up hook blocks the UI thread while it probes the companion: a close request or
    // the session's end is heard meanwhile by a window of another thread.
    if (auto quit_window = QuitWindow::create([this] { exit(0); })) {
        m_quit_window = std::move(*quit_window);
    } else {
        std::cerr << "brenvik-hub: " << quit_window.error().message << '\n';
    }
    bool started = true;
    if (m_setup) {
        started = m_setup().has_value();
    }
    if (started && !m_exit_requested) {
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    os::request_termination();
    if (on_exit) {
        on_exit();
    }
    if (m_quit_window) {
        m_quit_window->hub_ended();
    }
    m_ui.close();
    SetConsoleCtrlHandler(&WinAppShell::on_console_event, FALSE);
    console_target = nullptr;
    return started ? m_exit_code.load() : 1;
}

} // namespace brenvik_hub::windows_shell
