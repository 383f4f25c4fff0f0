/*
 * Runs a hidden window and its message loop on a separate thread, turning a close or session-end
 * message into a call of m_quit. create() blocks until run() has either made the window or
 * recorded why not, so a returned object is already listening. The manual-reset event m_ended
 * joins the two sides: hub_ended() sets it, and the session-end branch of the procedure waits on
 * it.
 */
#include "shell/windows/quit_window.hpp"

#include "os/os_error.hpp"
#include "os/thread_name.hpp"
#include "shell/windows/hidden_window.hpp"

#include <string>

namespace brenvik_hub::windows_shell {

QuitWindow::QuitWindow(std::function<void()> quit)
    : m_quit(std::move(quit)), m_ended(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

Result<std::unique_ptr<QuitWindow>> QuitWindow::create(std::function<void()> quit)
{
    std::unique_ptr<QuitWindow> made(new QuitWindow(std::move(quit)));
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Only created needs closing here; m_ended is closed by the destructor when made goes out of
    // scope.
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
        return fail(window->m_failure);
    }
    return made;
}

void QuitWindow::run(HANDLE created)
{
    os::name_this_thread("quit-window");
    m_thread_id = GetCurrentThreadId();
    if (auto window = make_hidden_window(window_class, &QuitWindow::procedure, this, HiddenWindowKind::TopLevel,
                                         "the quit window")) {
        m_window = *window;
        // The setup program asks a hub that runs elevated to quit from medium integrity; UIPI
        // would drop its WM_CLOSE. This window does nothing but quit on it.
        ChangeWindowMessageFilterEx(m_window, WM_CLOSE, MSGFLT_ALLOW, nullptr);
    } else {
        m_failure = window.error().message;
    }
    // Set on failure too, or create() would wait forever. The thread id, window and failure text
    // are written before it, so the creating thread may read them afterwards.
    SetEvent(created);
    if (m_window == nullptr) {
        return;
    }
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    // Done here because Windows lets only the thread that made a window destroy it.
    destroy_hidden_window(m_window);
}

QuitWindow::~QuitWindow()
{
    // Comes before the join: a procedure still waiting at the session's end would otherwise hold
    // it for up to 4 seconds.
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
    auto* owner = owner_of<QuitWindow>(window);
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
