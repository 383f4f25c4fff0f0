#pragma once

#include "core/result.hpp"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace brenvik_hub::windows_shell {

// A hidden top-level window on a thread of its own that hears the requests to end the hub while
// the UI thread cannot: the start-up hook probes the companion on the UI thread, and a companion
// that drips its answer holds it there for seconds, while the installer waits for the hub and
// Windows gives a program at log-off only a few seconds. A `WM_CLOSE` (the installer, taskkill
// without /F) or a `WM_ENDSESSION` that ends the session calls `quit` from this thread at once;
// the quit's termination request wakes the probes in flight. At the session's end the window
// answers only once the hub has ended (or after a few seconds), since Windows may end the
// process as soon as every window has answered. Top-level, not message-only: only top-level
// windows hear that the session ends.
class QuitWindow {
public:
    static constexpr const wchar_t* window_class = L"CorvaneStableQuit";
    // How long the session's end waits for the hub's own end.
    static constexpr DWORD session_end_wait_milliseconds = 4000;

    // quit: callable from any thread.
    [[nodiscard]] static Result<std::unique_ptr<QuitWindow>> create(std::function<void()> quit);
    QuitWindow(const QuitWindow&) = delete;
    QuitWindow& operator=(const QuitWindow&) = delete;
    QuitWindow(QuitWindow&&) = delete;
    QuitWindow& operator=(QuitWindow&&) = delete;
    ~QuitWindow();

    // The hub has ended its work (its companion stopped): a session's end may go on.
    void hub_ended() noexcept;

private:
    explicit QuitWindow(std::function<void()> quit);
    void run(HANDLE created);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::function<void()> m_quit;
    HANDLE m_ended = nullptr;
    HWND m_window = nullptr;
    // Why the window could not be made, told by its thread.
    std::string m_failure;
    DWORD m_thread_id = 0;
    std::thread m_thread;
};

} // namespace brenvik_hub::windows_shell
