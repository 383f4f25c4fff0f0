#pragma once

#include "shell/windows/tray_icon.hpp"

#include <windows.h>

#include <optional>
#include <span>
#include <string>

namespace brenvik_hub::windows_shell {

// Which taskbar the hub's icon lives in, as far as the words of its settings go.
enum class TaskbarKind {
    Windows10,
    // Windows 11 before 22H2 (builds 22000 to 22620): "Taskbar corner overflow".
    Windows11First,
    // Windows 11 22H2 and later (build 22621 on): "Other system tray icons".
    Windows11,
};

// Where the icon is and how to keep it in sight, told once at the end of the first run.
struct IconNotice {
    std::wstring title;
    std::wstring body;
};

// The settings page a click on the notice opens: Personalization, Taskbar.
inline constexpr const wchar_t* taskbar_settings_page = L"ms-settings:taskbar";

// Windows 11 puts every new icon into the hidden overflow, and no interface promotes one, so
// there the notice is always given. Windows 10 shows new icons on the taskbar: the notice is
// given only when the icon's place (as the notification area reports it; none when it cannot
// say) is not on a visible taskbar.
[[nodiscard]] std::optional<IconNotice> icon_notice(TaskbarKind taskbar, std::optional<RECT> icon,
                                                    std::span<const RECT> taskbars);

// The same for this machine's taskbars and the hub's icon.
[[nodiscard]] std::optional<IconNotice> icon_notice_now(const TrayIcon& tray);

} // namespace brenvik_hub::windows_shell
