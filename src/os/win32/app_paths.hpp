#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvik_hub::os::win32 {

// One place where programs register their executable: a root and the App Paths key under it.
struct AppPathsLocation {
    HKEY root = nullptr;
    std::wstring_view key;
};

inline constexpr std::wstring_view app_paths_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
inline constexpr std::wstring_view app_paths_key_32 =
    L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// The current user's registrations win over the machine's; the second key names the 32-bit
// view's place itself, so no view flag is needed.
[[nodiscard]] inline std::array<AppPathsLocation, 4> app_paths_locations()
{
    return {{{HKEY_CURRENT_USER, app_paths_key},
             {HKEY_CURRENT_USER, app_paths_key_32},
             {HKEY_LOCAL_MACHINE, app_paths_key},
             {HKEY_LOCAL_MACHINE, app_paths_key_32}}};
}

// The registered path's text as a file name: white space (Unicode's) trimmed from both ends, then
// every leading and trailing double quote stripped. Arguments after a quoted path stay, so such
// a value names no file.
[[nodiscard]] std::wstring registered_path_text(std::wstring_view text);

// The first location whose key <location>\<executable> has a default value of a string type
// naming an existing regular file.
[[nodiscard]] std::optional<std::filesystem::path> find_registered_program(std::span<const AppPathsLocation> locations,
                                                                           std::wstring_view executable);

} // namespace brenvik_hub::os::win32
