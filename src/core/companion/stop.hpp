#pragma once

#include "core/companion/status.hpp"

namespace brenvik_hub {

class Hub;

// Ends the hub's own companion and its whole process tree; an external companion is never
// touched. Never fails.
CompanionStatus stop_companion(Hub& hub);

} // namespace brenvik_hub
