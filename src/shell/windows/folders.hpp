#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace brenvik_hub::windows_shell {

// The per-user data folder: com.corvane.stable in the roaming application-data folder
// (%APPDATA%). Resolving does not create it; hub_data_dir does.
[[nodiscard]] Result<std::filesystem::path> app_data_dir();

// The web view's own data (its profile, the guide's local storage): WebView2 in
// com.corvane.stable in the local application-data folder (%LOCALAPPDATA%), never beside the
// executable, whose folder may be read-only.
[[nodiscard]] Result<std::filesystem::path> web_view_data_dir();

// The folder of the running executable; an installed hub keeps `companion` and `extension` there.
[[nodiscard]] Result<std::filesystem::path> resource_dir();

} // namespace brenvik_hub::windows_shell
