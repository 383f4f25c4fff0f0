#pragma once

#include "os/autostart.hpp"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace brenvik_hub::os::win32 {

inline constexpr std::wstring_view run_key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view approval_key_path =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Where the facility finds the machine-wide and the per-user keys, and the user's profile
// folder. Tests point the keys at keys of their own so that the real Run keys are never touched.
struct RegistryRoots {
    HKEY machine = HKEY_LOCAL_MACHINE;
    HKEY user = HKEY_CURRENT_USER;
    // An executable inside this folder belongs to this user alone: it registers under the user's
    // key only, elevated or not. Empty: no executable counts as inside.
    std::filesystem::path user_profile;
};

// The current user's profile folder; empty when the system does not say.
[[nodiscard]] std::filesystem::path current_user_profile();

// The Run-key facility under the given roots; the handles must outlive it.
[[nodiscard]] std::unique_ptr<AutostartFacility> make_run_key_autostart(AutostartSettings settings,
                                                                        RegistryRoots roots);

} // namespace brenvik_hub::os::win32
