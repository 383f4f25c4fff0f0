#pragma once

#include <string_view>

namespace brenvik_hub {

class Hub;

inline constexpr std::string_view autostart_marker_name = "autostart-disabled";
inline constexpr std::string_view autostart_marker_content = "The user turned off Start with Windows.\n";

// At every start: remove entries of other copies of the hub, then enable start at log-on unless
// the user turned it off. Silent.
void autostart_at_startup(Hub& hub);

} // namespace brenvik_hub
