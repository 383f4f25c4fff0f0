#pragma once

#include "core/companion/status.hpp"
#include "core/result.hpp"

#include <filesystem>

namespace brenvik_hub {

class Hub;

// The runtime's file name inside the companion folder on this platform ("node" or "node.exe").
[[nodiscard]] std::filesystem::path companion_runtime_name();

// Starts the companion unless something already answers or the own process still lives.
[[nodiscard]] Result<CompanionStatus> start_companion(Hub& hub);

// Full path of companion.log in the hub data folder (the file need not exist).
[[nodiscard]] Result<std::filesystem::path> companion_log_path(Hub& hub);

// Opens companion.log in the platform's text viewer.
[[nodiscard]] Result<void> open_log(Hub& hub);

} // namespace brenvik_hub
