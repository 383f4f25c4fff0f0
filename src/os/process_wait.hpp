#pragma once

#include <chrono>
#include <cstdint>

namespace brenvik_hub::os {

// Waits until the process with this id has ended, or the time is up; true when it has ended
// (or no such process exists). For a second copy waiting for the hub it asked to quit.
[[nodiscard]] bool wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit);

} // namespace brenvik_hub::os
