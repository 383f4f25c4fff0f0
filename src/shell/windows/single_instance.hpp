#pragma once

#include "core/shell.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {

// One hub per user session, keyed by the identifier: the first copy holds a named mutex and a
// message-only window; a later copy finds that window and hands it its arguments and working
// folder (WM_COPYDATA), then ends. The first copy's handler runs on its UI thread. The later copy
// names a message-only window of its own in the hand-over; the first copy's answer (what to
// print, the exit code and, when it is ending, its process id) comes back to that window, from
// whichever thread answers, and the later copy pumps its messages until it has arrived.
class SingleInstance {
public:
    explicit SingleInstance(const std::string& identifier);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    SingleInstance(SingleInstance&&) = delete;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance();

    // True when another copy runs; then hand_over sends it this copy's launch.
    [[nodiscard]] bool another_runs() const noexcept { return m_another; }
    // Sends the arguments and folder to the running copy and waits for its answer (and, when it
    // is ending, for its end); false when it could not be reached or did not answer.
    [[nodiscard]] bool hand_over(const std::vector<std::string>& arguments, const std::string& folder);
    // After hand_over: the running copy's answer.
    [[nodiscard]] const LaunchAnswer& answer() const noexcept { return m_answer; }
    // In the first copy: starts answering later launches (on the calling, UI thread).
    void listen(SecondLaunchHandler handler);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK answer_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::wstring m_window_name;
    HANDLE m_mutex = nullptr;
    bool m_another = false;
    HWND m_window = nullptr;
    SecondLaunchHandler m_handler;
    LaunchAnswer m_answer;
    bool m_answered = false;
    DWORD m_running_pid = 0;
};

} // namespace brenvik_hub::windows_shell
