/*
 * Decides whether to tell the user where the hub's icon is, and builds the text of that notice.
 * icon_notice_now gathers the facts from the running system: the taskbar kind from the Windows
 * build, the icon's place and the rectangles of the visible taskbars. It hands them to
 * icon_notice, which makes no system calls and decides from its arguments alone. An empty result
 * means that no notice is due.
 */
#include "shell/windows/icon_notice.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace brenvik_hub::windows_shell {

namespace {

constexpr const wchar_t* notice_title = L"Corvane Stable is in the notification area";
// The words Windows uses: the taskbar's "Show hidden icons" button (^) and the setting's name.
constexpr const wchar_t* notice_start = L"Select Show hidden icons (^) on the taskbar to find it. To keep it in "
                                        L"sight, turn it on in Settings > Personalization > Taskbar > ";

bool build_at_least(DWORD build)
{
    // The manifest declares Windows 10 and 11, so the system answers with its true version.
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = 10;
    wanted.dwBuildNumber = build;
    DWORDLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_BUILDNUMBER, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_BUILDNUMBER, condition) != FALSE;
}

TaskbarKind this_taskbar()
{
    // The higher build goes first: 22631, say, passes both tests and would otherwise count as
    // Windows11First.
    if (build_at_least(22621)) {
        return TaskbarKind::Windows11;
    }
    return build_at_least(22000) ? TaskbarKind::Windows11First : TaskbarKind::Windows10;
}

BOOL CALLBACK add_taskbar(HWND window, LPARAM found)
{
    static constexpr std::array<std::wstring_view, 2> classes{L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd"};
    std::array<wchar_t, 64> name{};
    const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
    // A failed call gives length 0, so the name is empty and matches neither class.
    const std::wstring_view class_name(name.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    RECT area{};
    if (IsWindowVisible(window) != FALSE && std::ranges::find(classes, class_name) != classes.end() &&
        GetWindowRect(window, &area) != FALSE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumWindows carries the caller's list as an integer
        reinterpret_cast<std::vector<RECT>*>(found)->push_back(area);
    }
    // TRUE keeps the enumeration going, so taskbars on further monitors are found too.
    return TRUE;
}

bool inside(const RECT& inner, const RECT& outer)
{
    // Shared edges count as inside. With a bar from top 1040 to bottom 1080, an icon from 1040 to
    // 1080 passes, while one from 990 to 1030 fails on its top edge.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

std::optional<IconNotice> icon_notice(TaskbarKind taskbar, std::optional<RECT> icon, std::span<const RECT> taskbars)
{
    switch (taskbar) {
    case TaskbarKind::Windows11:
        return IconNotice{notice_title, std::wstring(notice_start) + L"Other system tray icons."};
    case TaskbarKind::Windows11First:
        return IconNotice{notice_title, std::wstring(notice_start) + L"Taskbar corner overflow."};
    case TaskbarKind::Windows10:
        break;
    }
    // No icon place, or an empty list of taskbars, gives false and so leads to the notice.
    const bool on_a_taskbar =
        icon && std::ranges::any_of(taskbars, [&](const RECT& bar) { return inside(*icon, bar); });
    if (on_a_taskbar) {
        return std::nullopt;
    }
    return IconNotice{notice_title, std::wstring(notice_start) + L"Select which icons appear on the taskbar."};
}

std::optional<IconNotice> icon_notice_now(const TrayIcon& tray)
{
    std::vector<RECT> taskbars;
    // EnumWindows returns only after its last callback, so the pointer to this local list stays
    // valid throughout and the list is complete on the next line.
    EnumWindows(&add_taskbar, reinterpret_cast<LPARAM>(&taskbars));
    return icon_notice(this_taskbar(), tray.place(), taskbars);
}

} // namespace brenvik_hub::windows_shell
