#include "shell/windows/native_window.hpp"

#include <dwmapi.h>

namespace brenvik_hub::windows_shell {

namespace {

// Windows 11's border-colour attribute and its "no colour" value; older SDK headers lack both.
constexpr DWORD border_colour_attribute = 34;
constexpr COLORREF no_colour = 0xFFFFFFFE;

} // namespace

// Both are asked from other threads (the watcher, the toast timer) for a window of the UI
// thread. The asynchronous forms only post the request: a synchronous one would wait for the UI
// thread, which at quit may itself be waiting for the asking thread to end.
bool show_topmost_without_activating(HWND window)
{
    return SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS) != FALSE;
}

bool native_hide(HWND window)
{
    if (IsWindow(window) == FALSE) {
        return false;
    }
    return ShowWindowAsync(window, SW_HIDE) != FALSE;
}

bool clear_border_colour(HWND window)
{
    const COLORREF colour = no_colour;
    return SUCCEEDED(DwmSetWindowAttribute(window, border_colour_attribute, &colour, sizeof(colour)));
}

} // namespace brenvik_hub::windows_shell
