#pragma once

// The values behind a web view's settings object, with the defaults the runtime documents.

#include <array>
#include <cstddef>
#include <string>

namespace brenvik_double {

// Named as the settings' properties are, which is also how the state lists them.
enum class Setting : std::size_t {
    IsScriptEnabled,
    IsWebMessageEnabled,
    AreDefaultScriptDialogsEnabled,
    IsStatusBarEnabled,
    AreDevToolsEnabled,
    AreDefaultContextMenusEnabled,
    AreHostObjectsAllowed,
    IsZoomControlEnabled,
    IsBuiltInErrorPageEnabled,
    AreBrowserAcceleratorKeysEnabled,
    IsPasswordAutosaveEnabled,
    IsGeneralAutofillEnabled,
    IsPinchZoomEnabled,
    IsSwipeNavigationEnabled,
};

struct SettingDefault {
    const char* name;
    bool value;
};

// In the order of Setting.
inline constexpr std::array setting_defaults{
    SettingDefault{"IsScriptEnabled", true},
    SettingDefault{"IsWebMessageEnabled", true},
    SettingDefault{"AreDefaultScriptDialogsEnabled", true},
    SettingDefault{"IsStatusBarEnabled", true},
    SettingDefault{"AreDevToolsEnabled", true},
    SettingDefault{"AreDefaultContextMenusEnabled", true},
    SettingDefault{"AreHostObjectsAllowed", true},
    SettingDefault{"IsZoomControlEnabled", true},
    SettingDefault{"IsBuiltInErrorPageEnabled", true},
    SettingDefault{"AreBrowserAcceleratorKeysEnabled", true},
    SettingDefault{"IsPasswordAutosaveEnabled", false},
    SettingDefault{"IsGeneralAutofillEnabled", true},
    SettingDefault{"IsPinchZoomEnabled", true},
    SettingDefault{"IsSwipeNavigationEnabled", true},
};

struct SettingsValues {
    SettingsValues()
    {
        for (std::size_t i = 0; i < setting_defaults.size(); ++i) {
            flags[i] = setting_defaults[i].value;
        }
    }

    [[nodiscard]] bool get(Setting setting) const { return flags[static_cast<std::size_t>(setting)]; }
    void set(Setting setting, bool value) { flags[static_cast<std::size_t>(setting)] = value; }

    std::array<bool, setting_defaults.size()> flags{};
    std::wstring user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) WebView2Double/120.0.0.0";
};

} // namespace brenvik_double
