#include "shell/windows/tray_icon.hpp"

#include "os/os_error.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>

namespace brenvik_hub::windows_shell {

namespace {

constexpr UINT icon_id = 1;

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

TrayIcon::TrayIcon(HICON icon, TrayHandler clicks, std::function<void()> ended)
    : m_icon(icon), m_clicks(std::move(clicks)), m_ended(std::move(ended))
{
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(HICON icon, TrayHandler clicks, std::function<void()> ended)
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
    std::unique_ptr<TrayIcon> tray(new TrayIcon(icon, std::move(clicks), std::move(ended)));
    // A hidden top-level window, not a message-only one: only top-level windows hear that
    // Explorer has restarted.
    tray->m_window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    if (tray->m_window == nullptr) {
        return fail("cannot create the tray icon's window: " + os::last_os_error().text());
    }
    SetWindowLongPtrW(tray->m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
    tray->m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    if (!tray->add()) {
        return fail("cannot add the tray icon: " + os::last_os_error().text());
    }
    return tray;
}

TrayIcon::~TrayIcon()
{
    if (m_window != nullptr) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = m_window;
        data.uID = icon_id;
        Shell_NotifyIconW(NIM_DELETE, &data);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

bool TrayIcon::add()
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_window;
    data.uID = icon_id;
    // No NIF_TIP: with version 4 and without NIF_SHOWTIP the icon shows no tooltip at all.
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = callback_message;
    data.hIcon = m_icon;
    if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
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

LRESULT TrayIcon::handle_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == callback_message) {
        if (const auto decoded = decode(LOWORD(lparam)); decoded && m_clicks) {
            m_clicks(TrayEvent{decoded->kind, decoded->button, decoded->state,
                               static_cast<double>(GET_X_LPARAM(wparam)), static_cast<double>(GET_Y_LPARAM(wparam))});
        }
        return 0;
    }
    if ((message == WM_CLOSE || (message == WM_ENDSESSION && wparam != FALSE)) && m_ended) {
        m_ended();
        return 0;
    }
    if (message == m_taskbar_created && m_taskbar_created != 0) {
        (void)add(); // a failure leaves the hub without an icon until the next restart of Explorer
        return 0;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

} // namespace brenvik_hub::windows_shell
