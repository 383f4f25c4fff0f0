// The first run's word on where the tray icon is: always on Windows 11, which hides every new
// icon in the overflow, in the words of that version's settings; on Windows 10 only when the
// icon is not on a visible taskbar; and short enough for the notification area to show whole.

#include "shell/windows/icon_notice.hpp"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

TEST(IconNotice, IsGivenWhereTheIconMayBeOutOfSightInWindowsOwnWords)
{
    const RECT taskbar{0, 1040, 1920, 1080};
    const RECT second_taskbar{1920, 1040, 3840, 1080};
    const RECT on_taskbar{1700, 1048, 1724, 1072};
    const RECT on_second{3700, 1048, 3724, 1072};
    const RECT in_overflow{1650, 900, 1674, 924};
    struct Case {
        const char* name;
        TaskbarKind kind;
        std::optional<RECT> icon;
        std::vector<RECT> taskbars;
        const wchar_t* setting; // null: no notice
    };
    const std::vector<Case> cases{
        {"Windows 11, icon hidden", TaskbarKind::Windows11, in_overflow, {taskbar}, L"Other system tray icons."},
        {"Windows 11, even where the icon seems on the taskbar",
         TaskbarKind::Windows11,
         on_taskbar,
         {taskbar},
         L"Other system tray icons."},
        {"Windows 11 before 22H2", TaskbarKind::Windows11First, std::nullopt, {taskbar}, L"Taskbar corner overflow."},
        {"Windows 10, icon on the taskbar", TaskbarKind::Windows10, on_taskbar, {taskbar}, nullptr},
        {"Windows 10, icon on a second monitor's taskbar",
         TaskbarKind::Windows10,
         on_second,
         {taskbar, second_taskbar},
         nullptr},
        {"Windows 10, icon in the overflow",
         TaskbarKind::Windows10,
         in_overflow,
         {taskbar},
         L"Select which icons appear on the taskbar."},
        {"Windows 10, the notification area cannot say",
         TaskbarKind::Windows10,
         std::nullopt,
         {taskbar},
         L"Select which icons appear on the taskbar."},
        {"Windows 10 without a visible taskbar",
         TaskbarKind::Windows10,
         on_taskbar,
         {},
         L"Select which icons appear on the taskbar."},
    };
    NOTIFYICONDATAW limits{};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const auto notice = icon_notice(each.kind, each.icon, each.taskbars);
        ASSERT_EQ(notice.has_value(), each.setting != nullptr);
        if (!notice) {
            continue;
        }
        EXPECT_EQ(notice->title, L"Corvane Stable is in the notification area");
        EXPECT_NE(notice->body.find(L"Show hidden icons"), std::wstring::npos);
        EXPECT_TRUE(notice->body.ends_with(std::wstring(L"Settings > Personalization > Taskbar > ") + each.setting));
        EXPECT_LT(notice->title.size(), std::size(limits.szInfoTitle));
        EXPECT_LT(notice->body.size(), std::size(limits.szInfo));
    }
}

} // namespace
} // namespace brenvik_hub::windows_shell
