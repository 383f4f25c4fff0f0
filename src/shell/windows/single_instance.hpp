#pragma once

#include "core/shell.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {

// One hub per user session, keyed by the identifier: the first copy holds a named mutex and a
// message-only window; a later copy finds that window and hands it its arguments and working
// folder (WM_COPYDATA), then ends. The first copy's handler runs on its UI thread.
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
    // Sends the arguments and folder to the running copy; false when it could not be reached.
    [[nodiscard]] bool hand_over(const std::vector<std::string>& arguments, const std::string& folder) const;
    // In the first copy: starts answering later launches (on the calling, UI thread).
    void listen(SecondLaunchHandler handler);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::wstring m_window_name;
    HANDLE m_mutex = nullptr;
    bool m_another = false;
    HWND m_window = nullptr;
    SecondLaunchHandler m_handler;
};

} // namespace brenvik_hub::windows_shell
