#pragma once

#include "core/command_line/options.hpp"
#include "core/companion/status.hpp"
#include "core/shell.hpp"

#include <cstdint>

namespace brenvik_hub {

class Hub;

// "running, companion 1.4.0", "stopped", "error: <message>".
[[nodiscard]] std::string state_line(const CompanionStatus& status);

// 0 running or external, 3 stopped or starting, 1 error.
[[nodiscard]] int exit_code_for(CompanionState state);

// The running hub's answer to a request, through the same command bodies the pages call.
// Runs off the UI thread: the bodies wait for window work there.
[[nodiscard]] LaunchAnswer answer_in_hub(Hub& hub, const CommandLine& line);

// The answer when no hub runs: --status from a probe of this copy's own, --quit and
// --stop-companion with nothing to do. Requests that need a hub (--diagnostics) say so.
[[nodiscard]] LaunchAnswer answer_without_hub(const CommandLine& line, std::uint16_t port);

// An answer that prints message on standard error and exits with code.
[[nodiscard]] LaunchAnswer answer_error(std::string_view message, int code);

// Whether a launch that found no hub goes on to start one (a plain launch, --setup,
// --start-companion) rather than answering alone.
[[nodiscard]] bool starts_hub(Request request);

} // namespace brenvik_hub
