#pragma once

#include "os/environment.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace brenvik_hub::os {

// Which table of install folders the core applies to find a browser on this platform.
enum class InstallLayout { Windows, Linux };

[[nodiscard]] InstallLayout install_layout() noexcept;

// The platform's registration of installed programs, consulted after the install folders: the
// App Paths keys on Windows (names holds the executable file name, e.g. "chrome.exe"), the search
// path on Linux (names are program names, e.g. "google-chrome-stable", looked up in the PATH that
// environment gives). Names are tried in order; the first that leads to an existing regular file
// wins. Never fails: every error is a miss.
[[nodiscard]] std::optional<std::filesystem::path> registered_program(std::span<const std::string_view> names,
                                                                      const EnvironmentReader& environment);

} // namespace brenvik_hub::os
