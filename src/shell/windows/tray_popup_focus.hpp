#pragma once

#include "core/shell.hpp"

#include <windows.h>

#include <optional>

namespace brenvik_hub::windows_shell {

// The moment a tray message or a focus loss arrives, as the decisions below need it.
struct TrayMoment {
    ULONGLONG now = 0;          // milliseconds, GetTickCount64
    ULONGLONG double_click = 0; // the user's double-click time
    bool taskbar_in_front = false;
    [[nodiscard]] static TrayMoment current();
};

// Clicks on the icon and the popup's focus, told apart as Windows sends them. A press on the
// taskbar activates it before the icon hears of the press, so the popup loses the focus first:
// - a click on the icon while the popup is open: the focus loss hides it, and the release of the
//   press that came with that loss (within the double-click time of it, with the taskbar or its
//   overflow area in front) only confirms the hide: the popup stays closed rather than opening
//   again;
// - a double click (press, release, second press as WM_LBUTTONDBLCLK, release): the first
//   release opens the popup, and the second press's focus loss and the last release leave it
//   open. A focus loss soon after the popup opened, to the taskbar, is therefore held until the
//   icon says what the press was: the double click keeps the popup (and gives it the focus
//   back), a plain press or the end of the double-click time hides it.
// Lives on the UI thread; pure decisions, the caller acts on them.
class TrayPopupFocus {
public:
    struct Verdict {
        bool pass = true;       // hand the event to the click handler
        bool hide_held = false; // the held focus loss was no double click: hide the popup now
        bool refocus = false;   // the popup stays open: give it the focus back
    };
    enum class FocusLoss { Hide, Keep, Hold };

    // A release on the icon opened the popup.
    void opened(const TrayMoment& at);
    [[nodiscard]] Verdict icon_event(const TrayEvent& event, const TrayMoment& at);
    // The popup lost the focus. Hold: wait for the icon's message, at most the double-click time,
    // then call hold_ended.
    [[nodiscard]] FocusLoss focus_lost(const TrayMoment& at);
    // The held focus loss's time is up: true when it still waits, and the popup is to hide.
    [[nodiscard]] bool hold_ended();

private:
    enum class Press { None, Single, Double };

    Press m_press = Press::None;
    ULONGLONG m_pressed_at = 0;
    std::optional<ULONGLONG> m_opened_at;
    std::optional<ULONGLONG> m_hidden_at;
    // The press under way is the one that hid the popup: its release only confirms the hide.
    bool m_release_confirms_hide = false;
    bool m_holding = false;
};

// The taskbar of any monitor, or the notification area's overflow (Windows 10 and 11).
[[nodiscard]] bool is_taskbar_window(HWND window);

} // namespace brenvik_hub::windows_shell
