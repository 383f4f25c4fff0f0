#pragma once

#include "core/shell.hpp"

#include <windows.h>

#include <optional>

namespace brenvik_hub::windows_shell {

// A click on the icon while the popup is open: Windows activates the taskbar on the press, the
// popup loses the focus and hides, and the release would find it hidden and open it again. A
// hide by focus loss is remembered; the next release on the icon within the double-click time,
// with the taskbar or its overflow area in the foreground, only confirms it. Lives on the UI
// thread.
class TrayPopupFocus {
public:
    void note_hide_by_focus_loss();
    // True when the event is that release: the caller drops it.
    [[nodiscard]] bool confirms_hide(const TrayEvent& event);

private:
    std::optional<ULONGLONG> m_hidden_at;
};

// The taskbar of any monitor, or the notification area's overflow (Windows 10 and 11).
[[nodiscard]] bool is_taskbar_window(HWND window);

} // namespace brenvik_hub::windows_shell
