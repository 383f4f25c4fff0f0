#include "shell/windows/tray_icon.hpp"

#include "core/identity.hpp"
#include "core/log/events.hpp"
#include "os/os_error.hpp"
#include "os/win32/text.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace brenvik_hub::windows_shell {

namespace {

constexpr UINT icon_id = 1;
constexpr UINT_PTR retry_timer = 1;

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

TrayIcon::TrayIcon(TrayHandler clicks, std::function<void()> ended, std::function<void(const std::string&)> gave_up)
    : m_clicks(std::move(clicks)), m_ended(std::move(ended)), m_gave_up(std::move(gave_up))
{
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayHandler clicks, std::function<void()> ended,
                                                   std::function<void(const std::string&)> gave_up)
{
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &TrayIcon::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = TrayIcon::window_class;
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered) {
        return fail("cannot register the tray icon's window class: " + os::last_os_error().text());
    }
    std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(clicks), std::move(ended), std::move(gave_up)));
    // A hidden top-level window, not a message-only one: only top-level windows hear that
    // Explorer has restarted.
    tray->m_window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    if (tray->m_window == nullptr) {
        return fail("cannot create the tray icon's window: " + os::last_os_error().text());
    }
    SetWindowLongPtrW(tray->m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
    tray->m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    tray->m_attempts_left = add_attempts;
    tray->add_or_retry();
    return tray;
}

void TrayIcon::add_or_retry()
{
    if (add()) {
        KillTimer(m_window, retry_timer);
        if (std::exchange(m_refused, false)) {
            report(log_event::tray_added_after(add_attempts - m_attempts_left + 1));
        }
        m_attempts_left = 0;
        return;
    }
    const auto reason = os::last_os_error();
    if (--m_attempts_left > 0) {
        if (!std::exchange(m_refused, true)) {
            report(log_event::tray_refused(reason.text(), m_attempts_left,
                                           std::chrono::milliseconds(add_retry_milliseconds)));
        }
        SetTimer(m_window, retry_timer, add_retry_milliseconds, nullptr);
        return;
    }
    KillTimer(m_window, retry_timer);
    if (m_gave_up) {
        m_gave_up("cannot add the tray icon: " + reason.text());
    }
}

TrayIcon::~TrayIcon()
{
    if (m_window != nullptr) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = m_window;
        data.uID = icon_id;
        Shell_NotifyIconW(NIM_DELETE, &data);
        KillTimer(m_window, retry_timer);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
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
        return false;
    }
    // Version 4: the point of the event arrives with it, and the low word names the event.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
}

bool TrayIcon::show_balloon(std::wstring_view title, std::wstring_view body)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_window;
    data.uID = icon_id;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
    // Longer texts are cut to what the structure holds.
    std::copy_n(title.begin(), std::min(title.size(), std::size(data.szInfoTitle) - 1), data.szInfoTitle);
    std::copy_n(body.begin(), std::min(body.size(), std::size(data.szInfo) - 1), data.szInfo);
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

LRESULT CALLBACK TrayIcon::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
    auto* tray = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tray == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return tray->handle_message(message, wparam, lparam);
}

void TrayIcon::on_icon_event(UINT event, WPARAM anchor)
{
    if (!m_clicks) {
        return;
    }
    const auto x = static_cast<double>(GET_X_LPARAM(anchor));
    const auto y = static_cast<double>(GET_Y_LPARAM(anchor));
    // Space or Enter on the icon selected from the keyboard (Win+B, arrows), or its context-menu
    // key (Shift+F10, the menu key): one released left click at the icon's anchor.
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
        m_clicks(TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up, x, y});
        return;
    }
    if (const auto decoded = decode(event)) {
        m_clicks(TrayEvent{decoded->kind, decoded->button, decoded->state, x, y});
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
    if ((message == WM_CLOSE || (message == WM_ENDSESSION && wparam != FALSE)) && m_ended) {
        m_ended();
        return 0;
    }
    if (message == m_taskbar_created && m_taskbar_created != 0) {
        // A taskbar that comes up while the first tries still run takes the icon at once.
        if (m_attempts_left > 0) {
            add_or_retry();
        } else {
            // A failure leaves the hub without an icon until the next restart of Explorer.
            report(add() ? log_event::tray_added_again() : log_event::tray_not_added_again(os::last_os_error().text()));
        }
        return 0;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

} // namespace brenvik_hub::windows_shell
