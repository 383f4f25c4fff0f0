#pragma once

#include "core/result.hpp"

#include <windows.h>

#include <string_view>

namespace brenvik_hub::windows_shell {

// Where a hidden window lives: among the top-level windows, which alone hear broadcasts (Explorer's
// restart, the session's end), or as a message-only window for timers and posted work.
enum class HiddenWindowKind { TopLevel, MessageOnly };

// Registers the window class `class_name` with `procedure` the first time it is asked for, makes
// a hidden window of it on the calling thread and keeps `owner` in its GWLP_USERDATA, where
// `owner_of` finds it. `what` names the window in the error ("the tray icon's window").
[[nodiscard]] Result<HWND> make_hidden_window(const wchar_t* class_name, WNDPROC procedure, void* owner,
                                              HiddenWindowKind kind, std::string_view what);

// The owner kept by make_hidden_window; null before it is set and after destroy_hidden_window.
template <class Owner> [[nodiscard]] Owner* owner_of(HWND window)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
    return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Forgets the owner, so that the messages of the window's last moments reach nobody, and
// destroys the window. Call on the window's thread.
void destroy_hidden_window(HWND window) noexcept;

} // namespace brenvik_hub::windows_shell
