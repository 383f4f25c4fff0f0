#pragma once

#include "os/autostart.hpp"

#include <windows.h>

#include <memory>
#include <string_view>

namespace brenvik_hub::os::win32 {

inline constexpr std::wstring_view run_key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view approval_key_path =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Where the facility finds the machine-wide and the per-user keys. Tests point both at keys of
// their own so that the real Run keys are never touched.
struct RegistryRoots {
    HKEY machine = HKEY_LOCAL_MACHINE;
    HKEY user = HKEY_CURRENT_USER;
};

// The Run-key facility under the given roots; the handles must outlive it.
[[nodiscard]] std::unique_ptr<AutostartFacility> make_run_key_autostart(AutostartSettings settings,
                                                                        RegistryRoots roots);

} // namespace brenvik_hub::os::win32
