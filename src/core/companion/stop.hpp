#pragma once

#include "core/companion/status.hpp"

#include <chrono>

namespace brenvik_hub {

class Hub;

// How long a stop waits for the terminated companion to end.
inline constexpr std::chrono::milliseconds companion_end_limit = std::chrono::seconds(5);

// Ends the hub's own companion and its whole process tree; an external companion is never
// touched. Never fails.
CompanionStatus stop_companion(Hub& hub);

// The same stop without the status afterwards, for the paths that discard it (quit, the exit
// hook): the status costs a probe, up to the probe's whole deadline against a listener that
// stalls, and the hub is ending.
void end_own_companion(Hub& hub);

} // namespace brenvik_hub
