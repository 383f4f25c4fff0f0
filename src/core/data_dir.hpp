#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <string_view>

namespace brenvik_hub {

class Shell;

// The hub data folder (holding companion.log and the marker files), created with its parents on
// every resolution.
[[nodiscard]] Result<std::filesystem::path> hub_data_dir(Shell& shell);

// The companion's output in the hub data folder, which the download-start watcher follows.
inline constexpr std::string_view companion_log_name = "companion.log";

} // namespace brenvik_hub
