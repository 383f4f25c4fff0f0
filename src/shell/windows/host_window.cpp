#include "shell/windows/host_window.hpp"

#include "core/placement.hpp"
#include "os/os_error.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/monitors.hpp"

#include <shellscalingapi.h>

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

namespace brenvik_hub::windows_shell {

namespace {

constexpr const wchar_t* class_name = L"CorvaneStableWindow";

// The pages' base colour, shown until a page paints where the desktop does not show through.
constexpr COLORREF base_colour = RGB(0x07, 0x11, 0x0f);

Result<void> register_class(WNDPROC procedure)
{
    static std::once_flag once;
    static DWORD error = 0;
    std::call_once(once, [procedure] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = CreateSolidBrush(base_colour);
        // The icon resource of the executable, when it has one.
        window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
        window_class.lpszClassName = class_name;
        if (RegisterClassExW(&window_class) == 0) {
            error = GetLastError();
        }
    });
    if (error != 0) {
        return fail("cannot register the hub's window class: " + os::OsError{static_cast<long>(error)}.text());
    }
    return {};
}

int scaled(int logical, double scale)
{
    return static_cast<int>(std::lround(logical * scale));
}

} // namespace

HostWindow::HostWindow(std::string label, bool activate_on_show, Events events)
    : m_label(std::move(label)), m_activate_on_show(activate_on_show), m_events(std::move(events))
{
}

Result<std::unique_ptr<HostWindow>> HostWindow::create(const WindowConfig& config, Events events, Backdrop backdrop)
{
    if (auto registered = register_class(&HostWindow::procedure); !registered) {
        return std::unexpected(registered.error());
    }
    std::unique_ptr<HostWindow> host(
        new HostWindow(std::string(config.label), config.focused_when_created, std::move(events)));

    const double scale = primary_monitor().value_or(Monitor{}).scale;
    DWORD extended = 0;
    if (!config.in_taskbar) {
        extended |= WS_EX_TOOLWINDOW;
    }
    if (config.always_on_top) {
        extended |= WS_EX_TOPMOST;
    }
    if (backdrop == Backdrop::Desktop) {
        // No surface of its own: what the web view leaves transparent shows the desktop.
        extended |= WS_EX_NOREDIRECTIONBITMAP;
    }
    // Frameless and not resizable: the page draws its own panel and title bar.
    const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    const std::wstring title = os::win32::to_wide(config.title);
    HWND window = CreateWindowExW(extended, class_name, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  scaled(config.width, scale), scaled(config.height, scale), nullptr, nullptr,
                                  GetModuleHandleW(nullptr), host.get());
    if (window == nullptr) {
        return fail("cannot create the " + std::string(config.label) + " window: " + os::last_os_error().text());
    }
    host->m_window = window;
    host->m_logical_size = Size{config.width, config.height};
    host->m_centred = config.centred;
    if (config.centred) {
        host->centre();
    }
    return host;
}

HostWindow::~HostWindow()
{
    if (m_window != nullptr) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

std::optional<Size> HostWindow::outer_size() const
{
    RECT area{};
    if (GetWindowRect(m_window, &area) == FALSE) {
        return std::nullopt;
    }
    return Size{static_cast<std::int32_t>(area.right - area.left), static_cast<std::int32_t>(area.bottom - area.top)};
}

bool HostWindow::move(Point top_left)
{
    RECT now{};
    if (GetWindowRect(m_window, &now) == FALSE) {
        return false;
    }
    const int width = now.right - now.left;
    const int height = now.bottom - now.top;
    const RECT target{top_left.x, top_left.y, top_left.x + width, top_left.y + height};
    HMONITOR monitor = MonitorFromRect(&target, MONITOR_DEFAULTTONEAREST);
    const UINT window_dpi = GetDpiForWindow(m_window);
    UINT dpi = 0;
    UINT dpi_y = 0;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || window_dpi == 0 || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, &dpi_y)) ||
        dpi == 0 || dpi == window_dpi || GetMonitorInfoW(monitor, &info) == FALSE) {
        return SetWindowPos(m_window, nullptr, top_left.x, top_left.y, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
    }
    // Onto a monitor of another scale (the main display changed since the window was sized): the
    // size for that scale and the place in one step, the edges nearest the monitor's edges kept
    // where the hub put them. Moved with its old size, the window would be resized by the scale
    // change after it was placed, and hang off the screen's edge or away from the icon.
    const int new_width = MulDiv(width, static_cast<int>(dpi), static_cast<int>(window_dpi));
    const int new_height = MulDiv(height, static_cast<int>(dpi), static_cast<int>(window_dpi));
    const RECT& screen = info.rcMonitor;
    int x = top_left.x;
    int y = top_left.y;
    if (top_left.x - screen.left > screen.right - target.right) {
        x = target.right - new_width;
    }
    if (top_left.y - screen.top > screen.bottom - target.bottom) {
        y = target.bottom - new_height;
    }
    m_placing = true;
    const bool placed =
        SetWindowPos(m_window, nullptr, x, y, new_width, new_height, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
    m_placing = false;
    return placed;
}

bool HostWindow::show()
{
    if (!content_is_ready()) {
        if (m_waiting == Waiting::Nothing) {
            m_waiting = Waiting::Show;
        }
        return false;
    }
    if (!m_activate_on_show || !focusable()) {
        note_foreground(GetForegroundWindow());
    }
    ShowWindow(m_window, m_activate_on_show ? SW_SHOW : SW_SHOWNA);
    return IsWindowVisible(m_window) != FALSE;
}

bool HostWindow::hide()
{
    m_waiting = Waiting::Nothing;
    // Hiding the foreground window hands the foreground to another program; this process keeps
    // the right to take it back, so a window it shows next (the setup window opened from the
    // popup) comes to the front rather than behind that program.
    if (GetForegroundWindow() == m_window) {
        AllowSetForegroundWindow(GetCurrentProcessId());
    }
    ShowWindow(m_window, SW_HIDE);
    return IsWindowVisible(m_window) == FALSE;
}

void HostWindow::content_ready()
{
    m_ready = true;
    switch (std::exchange(m_waiting, Waiting::Nothing)) {
    case Waiting::Show:
        show();
        break;
    case Waiting::Focus:
        focus();
        break;
    case Waiting::Nothing:
        break;
    }
}

bool HostWindow::centre()
{
    const auto area = work_area_near(m_window);
    if (!area) {
        return false;
    }
    // The full size at the window's scale, cut to the work area where it is taller (716 px at
    // 150 % is more than a 1080 px screen leaves above its taskbar): the title bar stays on the
    // screen and the page scrolls inside.
    const Rect placed = fit_in_work_area(scaled_size(), *area);
    return SetWindowPos(m_window, nullptr, placed.x, placed.y, placed.width, placed.height,
                        SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

Size HostWindow::scaled_size() const
{
    const UINT dpi = GetDpiForWindow(m_window);
    const double scale = (dpi > 0 ? static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI : 1.0) * m_text_scale;
    return Size{scaled(m_logical_size.width, scale), scaled(m_logical_size.height, scale)};
}

void HostWindow::content_scale(double scale)
{
    // Over the scale of the monitor the window is on now, not the window's own: moved onto a
    // monitor of another scale, the view may tell its new scale before the window hears of the
    // move, and the text size has not changed.
    UINT dpi = 0;
    UINT dpi_y = 0;
    HMONITOR monitor = MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, &dpi_y)) || dpi == 0) {
        dpi = GetDpiForWindow(m_window);
    }
    if (!(scale > 0) || dpi == 0) {
        return;
    }
    const double text_scale = scale * USER_DEFAULT_SCREEN_DPI / static_cast<double>(dpi);
    // Only a change of the text size resizes: a change of the monitor's scale is the
    // WM_DPICHANGED's, and a window the user moved stays where it is.
    if (std::abs(text_scale - m_text_scale) < 0.005) {
        return;
    }
    m_text_scale = text_scale;
    if (m_centred) {
        centre();
        return;
    }
    RECT now{};
    if (GetWindowRect(m_window, &now) == FALSE) {
        return;
    }
    const Size size = scaled_size();
    if (size.width == now.right - now.left && size.height == now.bottom - now.top) {
        return;
    }
    SetWindowPos(m_window, nullptr, now.right - size.width, now.bottom - size.height, size.width, size.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HostWindow::focus()
{
    if (!content_is_ready()) {
        m_waiting = Waiting::Focus;
        return false;
    }
    if (IsWindowVisible(m_window) == FALSE) {
        ShowWindow(m_window, SW_SHOW);
    }
    BringWindowToTop(m_window);
    return SetForegroundWindow(m_window) != FALSE;
}

bool HostWindow::visible() const
{
    return IsWindowVisible(m_window) != FALSE;
}

bool HostWindow::set_focusable(bool focusable)
{
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE));
    const DWORD wanted = focusable ? (extended & ~static_cast<DWORD>(WS_EX_NOACTIVATE)) : (extended | WS_EX_NOACTIVATE);
    if (wanted != extended) {
        SetLastError(0);
        if (SetWindowLongPtrW(m_window, GWL_EXSTYLE, static_cast<LONG_PTR>(wanted)) == 0 && GetLastError() != 0) {
            return false;
        }
    }
    return true;
}

bool HostWindow::focusable() const
{
    return (static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE)) & WS_EX_NOACTIVATE) == 0;
}

bool HostWindow::loses_focus_to(HWND other) const
{
    // The web view's windows live inside the host window; the focus moving into them stays in it.
    return other == nullptr ||
           (other != m_window && IsChild(m_window, other) == FALSE && GetAncestor(other, GA_ROOT) != m_window &&
            GetAncestor(other, GA_ROOTOWNER) != m_window);
}

LRESULT CALLBACK HostWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCREATE carries its record as an integer
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* created = static_cast<HostWindow*>(creation->lpCreateParams);
        // Messages arrive before CreateWindowExW returns; they need the handle already.
        created->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
    auto* host = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return host->handle_message(message, wparam, lparam);
}

LRESULT HostWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        // Alt+F4 and the system's close command ask; the hub decides (it hides).
        if (m_events) {
            m_events(WindowEvent{m_label, WindowEventKind::CloseRequested});
        }
        return 0;
    case WM_MOUSEACTIVATE:
        // A click into a window that may not take the focus (the toast), web view included,
        // leaves the focus where it is.
        if (!focusable()) {
            return MA_NOACTIVATE;
        }
        break;
    case WM_SIZE:
        if (m_content != nullptr) {
            m_content->resized();
        }
        break;
    case WM_MOVE:
        if (m_content != nullptr) {
            m_content->moved();
        }
        break;
    case WM_WINDOWPOSCHANGED: {
        // The default handling reports the new size and place first (WM_SIZE, WM_MOVE).
        const LRESULT result = DefWindowProcW(m_window, message, wparam, lparam);
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_WINDOWPOSCHANGED carries its record as an integer
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lparam);
        if (m_content != nullptr && position != nullptr) {
            if ((position->flags & SWP_SHOWWINDOW) != 0) {
                m_content->shown();
            } else if ((position->flags & SWP_HIDEWINDOW) != 0) {
                m_content->hidden();
            }
        }
        return result;
    }
    case WM_DPICHANGED: {
        // Moved onto a monitor of another scale: take the size and place the system suggests,
        // so the window keeps its logical size there. Not when the hub's own placement caused
        // it: that already gave the window its size for the monitor, and the suggestion would
        // move it away from where it was put.
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_DPICHANGED carries its rectangle as an integer
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        if (suggested != nullptr && !m_placing) {
            SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_ACTIVATE carries the other window as an integer
            if (m_events && loses_focus_to(reinterpret_cast<HWND>(lparam))) {
                m_events(WindowEvent{m_label, WindowEventKind::FocusLost});
            }
        } else if (!focusable()) {
            // A window that may not take the focus (the toast) hands it straight back: its web
            // view's own child window may answer a click's WM_MOUSEACTIVATE itself and activate
            // it all the same. The click still reaches the page. The window deactivated comes
            // with the message only when it belongs to this thread; otherwise the window that was
            // in front when this one was shown takes the foreground back.
            // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_ACTIVATE carries the other window as an integer
            auto previous = reinterpret_cast<HWND>(lparam);
            if (previous == nullptr || previous == m_window || IsWindow(previous) == FALSE) {
                previous = m_foreground_at_show.load();
            }
            if (previous != nullptr && previous != m_window && IsWindow(previous) != FALSE) {
                SetForegroundWindow(previous);
            }
            return 0;
        } else if (m_content != nullptr) {
            // The content takes the focus itself; the default handling would give it to the
            // frame window instead.
            m_content->activated();
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

} // namespace brenvik_hub::windows_shell
