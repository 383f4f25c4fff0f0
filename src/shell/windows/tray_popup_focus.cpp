#include "shell/windows/tray_popup_focus.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace brenvik_hub::windows_shell {

bool is_taskbar_window(HWND window)
{
    static constexpr std::array<std::wstring_view, 4> classes{L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd",
                                                              L"NotifyIconOverflowWindow",
                                                              L"TopLevelWindowForOverflowXamlIsland"};
    HWND root = window != nullptr ? GetAncestor(window, GA_ROOTOWNER) : nullptr;
    for (HWND candidate : {window, root}) {
        std::array<wchar_t, 64> name{};
        const int length =
            candidate != nullptr ? GetClassNameW(candidate, name.data(), static_cast<int>(name.size())) : 0;
        for (const auto known : classes) {
            if (length > 0 && std::wstring_view(name.data(), static_cast<std::size_t>(length)) == known) {
                return true;
            }
        }
    }
    return false;
}

TrayMoment TrayMoment::current()
{
    return TrayMoment{GetTickCount64(), GetDoubleClickTime(), is_taskbar_window(GetForegroundWindow())};
}

void TrayPopupFocus::opened(const TrayMoment& at)
{
    m_opened_at = at.now;
    m_hidden_at.reset();
}

TrayPopupFocus::Verdict TrayPopupFocus::icon_event(const TrayEvent& event, const TrayMoment& at)
{
    Verdict verdict;
    if (event.kind == TrayEventKind::DoubleClick) {
        // The second press of a double click: whatever its focus loss did is undone.
        m_press = Press::Double;
        m_pressed_at = at.now;
        m_holding = false;
        verdict.pass = false;
        verdict.refocus = true;
        return verdict;
    }
    if (event.kind != TrayEventKind::Click) {
        return verdict;
    }
    if (event.state == ButtonState::Down) {
        m_press = Press::Single;
        m_pressed_at = at.now;
        m_release_confirms_hide = false;
        if (std::exchange(m_holding, false)) {
            // A press of its own, not a double click's: its focus loss hides the popup.
            verdict.hide_held = true;
            m_release_confirms_hide = true;
        } else if (m_hidden_at && at.now - *m_hidden_at <= at.double_click && at.taskbar_in_front) {
            m_release_confirms_hide = true; // the press whose activation of the taskbar hid it
        }
        return verdict;
    }
    const Press press = std::exchange(m_press, Press::None);
    if (press == Press::Double) {
        verdict.pass = false; // the release that ends the double click
        verdict.refocus = true;
        return verdict;
    }
    // Only the next release counts, however long the button was held. A release without a press
    // (a taskbar that reports none) counts within the double-click time of the hide.
    const bool confirms = std::exchange(m_release_confirms_hide, false);
    const auto hidden_at = std::exchange(m_hidden_at, std::nullopt);
    if (confirms ||
        (press == Press::None && hidden_at && at.now - *hidden_at <= at.double_click && at.taskbar_in_front)) {
        verdict.pass = false;
    }
    return verdict;
}

TrayPopupFocus::FocusLoss TrayPopupFocus::focus_lost(const TrayMoment& at)
{
    if (m_press == Press::Double && at.now - m_pressed_at <= at.double_click) {
        return FocusLoss::Keep;
    }
    if (m_press == Press::None && !m_holding && m_opened_at && at.now - *m_opened_at <= at.double_click &&
        at.taskbar_in_front) {
        m_holding = true;
        return FocusLoss::Hold;
    }
    if (m_press == Press::Single && at.now - m_pressed_at <= at.double_click && at.taskbar_in_front) {
        m_release_confirms_hide = true; // the icon heard of the press first
    }
    m_holding = false;
    m_hidden_at = at.now;
    return FocusLoss::Hide;
}

bool TrayPopupFocus::hold_ended()
{
    return std::exchange(m_holding, false);
}

} // namespace brenvik_hub::windows_shell
