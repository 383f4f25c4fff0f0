#pragma once

#include "core/result.hpp"

#include <string>

namespace brenvik_hub {

class Hub;

// What someone helping the user needs, as plain text: the hub and its build, the system and web
// engine, the companion's status record and who holds its port, the extension's hello, the
// browsers found, the autostart state, the last 40 lines of hub.log and the last 20 of
// companion.log with every URL cut to its host. No path beyond the profile shortened.
[[nodiscard]] std::string diagnostics_text(Hub& hub);

// The same text put on the clipboard ("Copy diagnostics").
[[nodiscard]] Result<void> copy_diagnostics(Hub& hub);

} // namespace brenvik_hub
