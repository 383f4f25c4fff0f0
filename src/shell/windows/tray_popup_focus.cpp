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

void TrayPopupFocus::note_hide_by_focus_loss()
{
    m_hidden_at = GetTickCount64();
}

bool TrayPopupFocus::confirms_hide(const TrayEvent& event)
{
    if (event.kind != TrayEventKind::Click || event.state != ButtonState::Up) {
        return false;
    }
    // Only the next release counts, whatever it finds.
    const auto hidden_at = std::exchange(m_hidden_at, std::nullopt);
    return hidden_at && GetTickCount64() - *hidden_at <= GetDoubleClickTime() &&
           is_taskbar_window(GetForegroundWindow());
}

} // namespace brenvik_hub::windows_shell
