#pragma once

#include "os/environment.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub {

// Where each catalogue browser installs, per platform, in the order detection tests them. Both
// tables are plain data so that either can be checked on any machine.

// Windows: the program folders and the per-user folder from "ProgramFiles",
// "ProgramFiles(x86)" and "LOCALAPPDATA", each joined with the row's relative path by one
// backslash. An unset variable contributes nothing. UTF-8 text.
[[nodiscard]] std::vector<std::string> windows_install_candidates(std::string_view id,
                                                                  const os::EnvironmentReader& environment);

// Linux: the vendors' package folders and the Snap and Flatpak exports, with fixed system folders
// under root ("/" on a real machine) and the per-user Flatpak exports under $XDG_DATA_HOME or
// $HOME/.local/share.
[[nodiscard]] std::vector<std::filesystem::path> linux_install_candidates(std::string_view id,
                                                                          const os::EnvironmentReader& environment,
                                                                          const std::filesystem::path& root);

// Linux: the program names each browser's packages put on PATH, in the order they are tried.
[[nodiscard]] std::span<const std::string_view> linux_program_names(std::string_view id) noexcept;

} // namespace brenvik_hub
