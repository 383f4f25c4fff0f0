#pragma once

#include "core/result.hpp"

#include <span>
#include <string>
#include <string_view>

namespace brenvik_hub {

// What a launch asks for. A plain launch (with or without --hidden) starts the hub; the others
// are requests that a running hub answers, or that this copy answers alone when none runs.
enum class Request { Launch, Status, Quit, StartCompanion, StopCompanion, Setup, Diagnostics, Version, Help };

struct CommandLine {
    Request request = Request::Launch;
    bool json = false;   // --status --json: the status record instead of the state line
    bool hidden = false; // --hidden: no setup window at this start
};

// Reads the hub's own arguments (without the program name). An unknown option, a second
// request or --json without --status is an error whose message (in the hub's texts, `cli.error.*`)
// names the argument; the caller then prints usage_text() on standard error, exits 2 and starts
// nothing.
[[nodiscard]] Result<CommandLine> parse_command_line(std::span<const std::string> arguments);

// The options, one a line, for --help and after an unknown option, in the hub's texts
// (`cli.usage.*`); the option names stay as they are typed.
[[nodiscard]] std::string usage_text();

// Requests a running hub answers over the single-instance channel.
[[nodiscard]] bool is_handed_over_request(Request request);

} // namespace brenvik_hub
