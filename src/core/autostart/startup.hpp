#pragma once

#include "os/autostart.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub {

class Hub;

inline constexpr std::string_view autostart_marker_name = "autostart-disabled";
inline constexpr std::string_view autostart_marker_content = "The user turned off Start with Windows.\n";

// At every start: remove entries of other copies of the hub, then enable start at log-on unless
// the user turned it off. Silent.
void autostart_at_startup(Hub& hub);

// The start-at-log-on facility for the running executable under the product's name, started
// with `arguments`. Both shells hand this to the core.
[[nodiscard]] std::unique_ptr<os::AutostartFacility> autostart_for_this_program(std::vector<std::string> arguments);

} // namespace brenvik_hub
