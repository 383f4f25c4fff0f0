#include "shell/windows/quit_window.hpp"

#include "os/os_error.hpp"
#include "os/thread_name.hpp"

#include <string>

namespace brenvik_hub::windows_shell {

QuitWindow::QuitWindow(std::function<void()> quit)
    : m_quit(std::move(quit)), m_ended(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

Result<std::unique_ptr<QuitWindow>> QuitWindow::create(std::function<void()> quit)
{
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &QuitWindow::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = QuitWindow::window_class;
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered) {
        return fail("cannot register the quit window's class: " + os::last_os_error().text());
    }
    std::unique_ptr<QuitWindow> made(new QuitWindow(std::move(quit)));
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (made->m_ended == nullptr || created == nullptr) {
        const auto reason = os::last_os_error();
        if (created != nullptr) {
            CloseHandle(created);
        }
        return fail("cannot create the quit window's events: " + reason.text());
    }
    QuitWindow* window = made.get();
    window->m_thread = std::thread([window, created] { window->run(created); });
    WaitForSingleObject(created, INFINITE);
    CloseHandle(created);
    if (window->m_window == nullptr) {
        return fail("cannot create the quit window: " + os::last_os_error().text());
    }
    return made;
}

void QuitWindow::run(HANDLE created)
{
    os::name_this_thread("quit-window");
    m_thread_id = GetCurrentThreadId();
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (m_window != nullptr) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The setup program asks a hub that runs elevated to quit from medium integrity; UIPI
        // would drop its WM_CLOSE. This window does nothing but quit on it.
        ChangeWindowMessageFilterEx(m_window, WM_CLOSE, MSGFLT_ALLOW, nullptr);
    }
    SetEvent(created);
    if (m_window == nullptr) {
        return;
    }
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
}

QuitWindow::~QuitWindow()
{
    hub_ended();
    if (m_thread.joinable()) {
        if (m_window != nullptr) {
            PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
        }
        m_thread.join();
    }
    if (m_ended != nullptr) {
        CloseHandle(m_ended);
    }
}

void QuitWindow::hub_ended() noexcept
{
    if (m_ended != nullptr) {
        SetEvent(m_ended);
    }
}

LRESULT CALLBACK QuitWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
    auto* owner = reinterpret_cast<QuitWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner != nullptr && message == WM_CLOSE) {
        owner->m_quit();
        return 0;
    }
    if (owner != nullptr && message == WM_ENDSESSION && wparam != FALSE) {
        owner->m_quit();
        WaitForSingleObject(owner->m_ended, session_end_wait_milliseconds);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace brenvik_hub::windows_shell
