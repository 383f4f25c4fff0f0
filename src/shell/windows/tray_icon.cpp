#include "shell/windows/tray_icon.hpp"

#include "core/identity.hpp"
#include "core/log/events.hpp"
#include "os/os_error.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/hidden_window.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace brenvik_hub::windows_shell {

namespace {

constexpr UINT_PTR retry_timer = 1;
constexpr UINT_PTR later_timer = 2;

NOTIFYICONDATAW icon_data(HWND window)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = TrayIcon::icon_id;
    return data;
}

struct Decoded {
    TrayEventKind kind;
    MouseButton button;
    ButtonState state;
};

// With version 4 of the icon protocol the low word of lparam names the mouse event.
std::optional<Decoded> decode(UINT event)
{
    switch (event) {
    case WM_LBUTTONDOWN:
        return Decoded{TrayEventKind::Click, MouseButton::Left, ButtonState::Down};
    case WM_LBUTTONUP:
        return Decoded{TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
    case WM_RBUTTONDOWN:
        return Decoded{TrayEventKind::Click, MouseButton::Right, ButtonState::Down};
    case WM_RBUTTONUP:
        return Decoded{TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
    case WM_MBUTTONDOWN:
        return Decoded{TrayEventKind::Click, MouseButton::Middle, ButtonState::Down};
    case WM_MBUTTONUP:
        return Decoded{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
    case WM_LBUTTONDBLCLK:
        return Decoded{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
    case WM_MOUSEMOVE:
        return Decoded{TrayEventKind::Move, MouseButton::Left, ButtonState::Up};
    default:
        return std::nullopt;
    }
}

} // namespace

TrayIcon::TrayIcon(TrayHandler clicks, std::function<void()> ended, std::function<void(const std::string&)> gave_up,
                   AddRetry retry)
    : m_clicks(std::move(clicks)), m_ended(std::move(ended)), m_gave_up(std::move(gave_up)), m_retry(retry)
{
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayHandler clicks, std::function<void()> ended,
                                                   std::function<void(const std::string&)> gave_up, AddRetry retry)
{
    std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(clicks), std::move(ended), std::move(gave_up), retry));
    // A hidden top-level window, not a message-only one: only top-level windows hear that
    // Explorer has restarted.
    auto window = make_hidden_window(window_class, &TrayIcon::procedure, tray.get(), HiddenWindowKind::TopLevel,
                                     "the tray icon's window");
    if (!window) {
        return std::unexpected(window.error());
    }
    tray->m_window = *window;
    tray->m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    tray->m_attempts_left = tray->m_retry.attempts;
    tray->add_or_retry();
    return tray;
}

void TrayIcon::add_or_retry()
{
    if (add()) {
        KillTimer(m_window, retry_timer);
        const bool refused = std::exchange(m_refused, false);
        if (m_restarted) {
            report(log_event::tray_added_again());
        } else if (refused) {
            report(log_event::tray_added_after(m_retry.attempts - m_attempts_left + 1));
        }
        m_attempts_left = 0;
        return;
    }
    const auto reason = os::last_os_error();
    if (--m_attempts_left > 0) {
        if (!std::exchange(m_refused, true)) {
            report(log_event::tray_refused(reason.text(), m_attempts_left, std::chrono::milliseconds(m_retry.milliseconds)));
        }
        SetTimer(m_window, retry_timer, m_retry.milliseconds, nullptr);
        return;
    }
    m_attempts_left = 0;
    m_refused = false;
    KillTimer(m_window, retry_timer);
    if (m_restarted) {
        // The hub runs on without its icon; the next restart of Explorer tries again.
        report(log_event::tray_not_added_again(reason.text()));
        return;
    }
    if (m_gave_up) {
        m_gave_up("cannot add the tray icon: " + reason.text());
    }
}

TrayIcon::~TrayIcon()
{
    if (m_window != nullptr) {
        NOTIFYICONDATAW data = icon_data(m_window);
        Shell_NotifyIconW(NIM_DELETE, &data);
        KillTimer(m_window, retry_timer);
        KillTimer(m_window, later_timer);
        destroy_hidden_window(m_window);
    }
    if (m_icon != nullptr) {
        DestroyIcon(m_icon);
    }
}

NOTIFYICONDATAW TrayIcon::registration(HWND window, HICON icon)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = icon_id;
    // With version 4 and without NIF_SHOWTIP the standard tooltip stays hidden: the tip only
    // names the icon for screen readers, and nothing visible comes with it.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = callback_message;
    data.hIcon = icon;
    const std::wstring name = os::win32::to_wide(identity::product_name);
    std::copy_n(name.begin(), std::min(name.size(), std::size(data.szTip) - 1), data.szTip);
    return data;
}

bool TrayIcon::add()
{
    // Sized for the scale of this moment: after a change of scale, Explorer's restart brings the
    // icon back sharp, not scaled from the size it had at start-up.
    HICON icon = nullptr;
    if (FAILED(LoadIconMetric(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_resource), LIM_SMALL, &icon))) {
        icon = nullptr;
    }
    if (icon != nullptr) {
        if (m_icon != nullptr) {
            DestroyIcon(m_icon);
        }
        m_icon = icon;
    }
    NOTIFYICONDATAW data = registration(m_window, m_icon);
    // A busy taskbar may time out on the request and add the icon all the same: one that is
    // there takes the change.
    if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE && Shell_NotifyIconW(NIM_MODIFY, &data) == FALSE) {
        m_added = false;
        return false;
    }
    // Version 4: the point of the event arrives with it, and the low word names the event.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    m_added = true;
    return true;
}

bool TrayIcon::show_balloon(std::wstring_view title, std::wstring_view body, std::function<void()> clicked,
                            QuietTime quiet)
{
    NOTIFYICONDATAW data = icon_data(m_window);
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO | (quiet == QuietTime::Respect ? NIIF_RESPECT_QUIET_TIME : 0U);
    // Longer texts are cut to what the structure holds.
    std::copy_n(title.begin(), std::min(title.size(), std::size(data.szInfoTitle) - 1), data.szInfoTitle);
    std::copy_n(body.begin(), std::min(body.size(), std::size(data.szInfo) - 1), data.szInfo);
    // A balloon replaces the one before it, and with it what its click was to do.
    m_balloon_clicked = std::move(clicked);
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

std::optional<RECT> TrayIcon::place() const
{
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof(identifier);
    identifier.hWnd = m_window;
    identifier.uID = icon_id;
    RECT area{};
    // S_FALSE is an icon the notification area does not show; its rectangle means nothing.
    if (Shell_NotifyIconGetRect(&identifier, &area) != S_OK || area.right <= area.left || area.bottom <= area.top) {
        return std::nullopt;
    }
    return area;
}

void TrayIcon::give_focus_back()
{
    if (!m_last_click_by_key || !m_added) {
        return;
    }
    m_last_click_by_key = false;
    NOTIFYICONDATAW data = icon_data(m_window);
    Shell_NotifyIconW(NIM_SETFOCUS, &data);
}

void TrayIcon::call_later(UINT milliseconds, std::function<void()> call)
{
    m_later = std::move(call);
    SetTimer(m_window, later_timer, milliseconds, nullptr);
}

LRESULT CALLBACK TrayIcon::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* tray = owner_of<TrayIcon>(window);
    if (tray == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return tray->handle_message(message, wparam, lparam);
}

POINT TrayIcon::keyboard_anchor(std::optional<POINT> given) const
{
    if (const auto area = place()) {
        return POINT{area->left + (area->right - area->left) / 2, area->top + (area->bottom - area->top) / 2};
    }
    if (given) {
        return *given;
    }
    if (m_last_anchor) {
        return *m_last_anchor;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    return cursor;
}

void TrayIcon::on_icon_event(UINT event, WPARAM anchor)
{
    if (event == NIN_BALLOONUSERCLICK) {
        if (auto clicked = std::exchange(m_balloon_clicked, nullptr)) {
            clicked();
        }
        return;
    }
    if (event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE) {
        m_balloon_clicked = nullptr;
        return;
    }
    if (!m_clicks) {
        return;
    }
    const POINT given{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)};
    // Space or Enter on the icon selected from the keyboard (Win+B, arrows), or its context-menu
    // key (Shift+F10, the menu key): one released left click at the icon's place.
    bool key_selection = false;
    if (event == NIN_KEYSELECT) {
        // Enter sends the selection twice on some versions: the second one within the
        // double-click time is the same key press.
        const LONG now = GetMessageTime();
        key_selection = !m_last_key_selection || static_cast<DWORD>(now - *m_last_key_selection) > GetDoubleClickTime();
        m_last_key_selection = now;
    } else if (event == WM_CONTEXTMENU) {
        // A right click sends its release and then the context-menu message: that is one click.
        key_selection = !m_right_release_seen;
        m_right_release_seen = false;
    } else if (event == WM_RBUTTONUP) {
        m_right_release_seen = true;
    } else if (event == WM_RBUTTONDOWN) {
        m_right_release_seen = false;
    }
    if (key_selection) {
        // A key selection's point is the icon's corner; the context-menu key's carries none at
        // all. The icon's place, where the notification area can tell it, serves both.
        const POINT at = keyboard_anchor(event == NIN_KEYSELECT ? std::optional<POINT>(given) : std::nullopt);
        m_last_click_by_key = true;
        m_clicks(TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up, static_cast<double>(at.x),
                           static_cast<double>(at.y)});
        return;
    }
    if (const auto decoded = decode(event)) {
        if (event != WM_MOUSEMOVE) {
            m_last_anchor = given;
        }
        if (decoded->kind == TrayEventKind::Click) {
            m_last_click_by_key = false;
        }
        m_clicks(TrayEvent{decoded->kind, decoded->button, decoded->state, static_cast<double>(given.x),
                           static_cast<double>(given.y)});
    }
}

LRESULT TrayIcon::handle_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == callback_message) {
        on_icon_event(LOWORD(lparam), wparam);
        return 0;
    }
    if (message == WM_TIMER && wparam == retry_timer) {
        add_or_retry();
        return 0;
    }
    if (message == WM_TIMER && wparam == later_timer) {
        KillTimer(m_window, later_timer);
        if (auto later = std::exchange(m_later, nullptr)) {
            later();
        }
        return 0;
    }
    if ((message == WM_CLOSE || (message == WM_ENDSESSION && wparam != FALSE)) && m_ended) {
        m_ended();
        return 0;
    }
    if (message == m_taskbar_created && m_taskbar_created != 0) {
        // The taskbar is new and holds no icon: offered again, with the same tries as at start-up
        // (a taskbar still starting refuses it as at log-on). A taskbar that comes up while the
        // first tries still run takes the icon at once.
        m_added = false;
        if (m_attempts_left == 0) {
            m_restarted = true;
            m_attempts_left = m_retry.attempts;
        }
        add_or_retry();
        return 0;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

} // namespace brenvik_hub::windows_shell
