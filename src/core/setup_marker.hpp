#pragma once

#include <string_view>

namespace brenvik_hub {

class Shell;

inline constexpr std::string_view setup_marker_name = "setup-complete";
inline constexpr std::string_view setup_marker_content = "The browser setup screen has been shown.\n";

// True while nothing named setup-complete exists in the hub data folder; false when that folder
// cannot be resolved, so such a hub never shows the setup window by itself.
[[nodiscard]] bool is_first_run(Shell& shell);

// Writes the marker; failures are silent. The write that ends the first run tells the shell.
void mark_setup_complete(Shell& shell);

} // namespace brenvik_hub
