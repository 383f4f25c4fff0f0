#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace brenvik_hub::linux_shell {

// The folder of the running executable; it holds `companion` and `extension`.
[[nodiscard]] Result<std::filesystem::path> executable_dir();

// "page-modules" in the executable's folder: the hub's module for the web engine's page process.
[[nodiscard]] Result<std::filesystem::path> page_modules_dir();

// $XDG_DATA_HOME/com.corvane.stable (by default ~/.local/share/com.corvane.stable).
[[nodiscard]] Result<std::filesystem::path> user_data_dir();

// $XDG_CACHE_HOME/com.corvane.stable, for the web engine's caches.
[[nodiscard]] std::filesystem::path user_cache_dir();

} // namespace brenvik_hub::linux_shell
