#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace brenvik_hub {

class Shell;

// The hub data folder (holding companion.log and the marker files), created with its parents on
// every resolution.
[[nodiscard]] Result<std::filesystem::path> hub_data_dir(Shell& shell);

} // namespace brenvik_hub
